// The member list of a restored tar, read on the PC: archives written by GNU tar and by
// Python's tarfile (GNU, ustar and pax formats), damaged ones, and members that would leave the
// new image folder.
#include "multiboot/ImageBackupTar.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTemporaryFile>
#include <functional>
#include <gtest/gtest.h>

#include <unistd.h>

using namespace bl;

namespace {

// The ASSERT macros need a function that returns void, and on failure they leave only this
// function. The caller goes on, so a failed tool shows up there as a missing or incomplete archive
// too.
void run(const QString &program, const QStringList &args, const QString &dir = QString()) {
    QProcess p;
    // With standard error merged into standard output, readAll() below puts the tool's own error
    // text into the failure message.
    p.setProcessChannelMode(QProcess::MergedChannels);
    if (!dir.isEmpty())
        p.setWorkingDirectory(dir);
    p.start(program, args);
    ASSERT_TRUE(p.waitForFinished(30000));
    ASSERT_EQ(p.exitCode(), 0) << p.readAll().toStdString();
}

class TarCheck : public ::testing::Test {
protected:
    QTemporaryDir dir;

    // A tar made by Python's tarfile from "kind|name|data" members (f file, d folder, s symbolic
    // link, h hard link) in the given format (GNU_FORMAT, USTAR_FORMAT, PAX_FORMAT).
    QString python(const QStringList &members, const QString &format = "GNU_FORMAT") {
        // The counter gives py1.tar, py2.tar and so on, so a test that builds several archives
        // does not overwrite an earlier one.
        const QString out = dir.filePath(QStringLiteral("py%1.tar").arg(++made_));
        // Each member is split at its first two bars only, so the data may itself contain a bar.
        // Under "python3 -c" the script's argv[1] is the output file and the members start at
        // argv[2]. Names go into TarInfo as they are, which lets the tests write absolute and
        // climbing paths.
        const QString script = "import tarfile, io, sys\n"
                               "t = tarfile.open(sys.argv[1], 'w', format=tarfile." +
                               format +
                               ")\n"
                               "for spec in sys.argv[2:]:\n"
                               "    kind, name, data = spec.split('|', 2)\n"
                               "    i = tarfile.TarInfo(name)\n"
                               "    if kind == 'f':\n"
                               "        i.size = len(data.encode())\n"
                               "        t.addfile(i, io.BytesIO(data.encode()))\n"
                               "    elif kind == 'd':\n"
                               "        i.type = tarfile.DIRTYPE; t.addfile(i)\n"
                               "    elif kind == 's':\n"
                               "        i.type = tarfile.SYMTYPE; i.linkname = data; t.addfile(i)\n"
                               "    elif kind == 'h':\n"
                               "        i.type = tarfile.LNKTYPE; i.linkname = data; t.addfile(i)\n"
                               "t.close()\n";
        run("/usr/bin/python3", QStringList{"-c", script, out} + members);
        return out;
    }
    QStringList names(const TarListing &l) {
        QStringList r;
        for (const TarMember &m : l.members)
            r << m.name;
        return r;
    }
    int made_ = 0;
};

TEST_F(TarCheck, GnuTarTreeWithLongNamesLinksAndModesIsSafe) {
    const QString root = dir.filePath("tree");
    // The path below ./bin is 60 + 1 + 60 = 121 characters and the file name adds another 90. That
    // is more than the 100 bytes of a header's name field, so GNU tar has to store the name in an
    // extra long-name member.
    const QString deep = QString("d").repeated(60) + "/" + QString("e").repeated(60);
    ASSERT_TRUE(QDir().mkpath(root + "/bin/" + deep));
    QFile f(root + "/bin/" + deep + "/" + QString("f").repeated(90));
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("long");
    f.close();
    QFile b(root + "/bin/busybox");
    ASSERT_TRUE(b.open(QIODevice::WriteOnly));
    b.write(QByteArray(3000, 'b'));
    b.close();
    // A link with an absolute target is normal in an image and must stay allowed; it is refused
    // only when a later member is reached through it.
    ASSERT_EQ(::symlink("/bin/busybox", QFile::encodeName(root + "/bin/sh").constData()), 0);
    ASSERT_EQ(::symlink("busybox", QFile::encodeName(root + "/bin/ls").constData()), 0);
    // Two names for one file: tar stores the one it meets first as a file and the other as a hard
    // link to it.
    ASSERT_EQ(::link(QFile::encodeName(root + "/bin/busybox").constData(),
                     QFile::encodeName(root + "/bin/hard").constData()),
              0);
    const QString tar = dir.filePath("gnu.tar");
    run("tar", {"-cf", tar, "."}, root);

    const TarListing l = ListTar(tar);
    EXPECT_TRUE(l.error.isEmpty()) << l.error.toStdString();
    EXPECT_TRUE(names(l).contains("./bin/" + deep + "/" + QString("f").repeated(90)));
    EXPECT_TRUE(names(l).contains("./bin/sh"));
    // nullopt means that nothing was found to refuse; otherwise the value holds the reason as
    // text.
    EXPECT_EQ(UnsafeTarMember(l), std::nullopt);
    bool hard = false;
    for (const TarMember &m : l.members) {
        if (m.name == "./bin/sh") {
            EXPECT_EQ(m.type, '2');
            EXPECT_EQ(m.linkName, "/bin/busybox");
        }
        // Which name becomes the link depends on the order in which tar reads the folder, so
        // either target is accepted.
        hard = hard ||
               (m.type == '1' && (m.linkName == "./bin/busybox" || m.linkName == "./bin/hard"));
    }
    EXPECT_TRUE(hard);
}

TEST_F(TarCheck, UstarPrefixAndPaxPathsAreRead) {
    // At 2 + 120 + 5 = 127 characters the path does not fit the name field, so each format takes
    // its own way: ustar splits it at the slash into prefix and name, pax writes a path record,
    // and GNU adds a long-name member.
    const QString longPath = "./" + QString("p").repeated(120) + "/file";
    for (const QString format : {"USTAR_FORMAT", "PAX_FORMAT", "GNU_FORMAT"}) {
        const TarListing l = ListTar(python({"f|" + longPath + "|x", "f|./b|y"}, format));
        EXPECT_TRUE(l.error.isEmpty()) << format.toStdString() << l.error.toStdString();
        EXPECT_EQ(names(l), QStringList({longPath, "./b"})) << format.toStdString();
    }
    // A pax path that climbs out is seen through the pax header, not the short name.
    const TarListing pax =
        ListTar(python({"f|./" + QString("q").repeated(110) + "/../../x|z"}, "PAX_FORMAT"));
    // The header's own name field is cut to 100 bytes, "./" and 98 times q, and so shows nothing
    // of the climb.
    EXPECT_TRUE(UnsafeTarMember(pax).has_value());
}

// Each case is appended to the same two harmless members, and the reason is looked for as a part
// of the message.
TEST_F(TarCheck, MembersThatLeaveTheFolderAreRefused) {
    struct Case {
        QStringList members;
        const char *reason; // empty: safe
    };
    // The file ./etc/version also serves as the target of the hard link in the case that has to
    // pass.
    const QStringList base = {"d|./|", "f|./etc/version|v"};
    // Any ".." component is refused, even in ./a/../b, which would stay inside the folder, while
    // the dots in ./a..b are just part of a name. The names lnk and ./lnk count as the same path.
    // Writing over a link is refused like writing through it, but links that merely point outside
    // are accepted.
    const Case cases[] = {
        {{}, ""},
        {{"f|../evil|x"}, "\"..\""},
        {{"f|./a/../../evil|x"}, "\"..\""},
        {{"f|./a/../b|x"}, "\"..\""},
        {{"f|/etc/passwd|x"}, "absolute"},
        {{"s|./lnk|/", "f|./lnk/etc/passwd|x"}, "symbolic link"},
        {{"s|./lnk|/", "d|./lnk/|"}, "symbolic link"},
        {{"s|./lnk|target", "f|./lnk|replaced"}, "symbolic link"},
        {{"s|lnk|/", "f|./lnk/x|x"}, "symbolic link"},
        {{"h|./h|/etc/shadow"}, "hard link"},
        {{"h|./h|../x"}, "hard link"},
        {{"s|./bin/sh|/bin/busybox", "s|./up|../outside", "h|./h|./etc/version"}, ""},
        {{"f|./a..b|dots in a name are fine"}, ""},
    };
    for (const Case &c : cases) {
        const std::optional<QString> why = UnsafeTarMember(ListTar(python(base + c.members)));
        if (*c.reason == '\0')
            EXPECT_EQ(why, std::nullopt)
                << c.members.join(" ").toStdString() << " " << why.value_or("").toStdString();
        else
            EXPECT_TRUE(why && why->contains(c.reason)) << c.members.join(" ").toStdString() << ": "
                                                        << why.value_or("(safe)").toStdString();
    }
}

// Listing and judging are checked apart: ListTar reports what it cannot read, and UnsafeTarMember
// must give a reason for every archive here, whether or not the listing had an error.
TEST_F(TarCheck, DamagedOrEmptyArchivesAreRefused) {
    // The layout that the cuts below rely on: the header of ./a at 0, its 2000 bytes padded to
    // 2048 from 512 on, and the header of ./b at 2560.
    const QString good = python({"f|./a|" + QString(2000, 'a'), "f|./b|b"});
    QFile in(good);
    ASSERT_TRUE(in.open(QIODevice::ReadOnly));
    const QByteArray bytes = in.readAll();
    const auto write = [&](const QString &name, const QByteArray &data) {
        QFile f(dir.filePath(name));
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(data);
        return dir.filePath(name);
    };
    QByteArray badSum = bytes;
    // Changes the first byte of the name and leaves the stored checksum alone, so the two no
    // longer agree.
    badSum[0] = 'X';
    QByteArray badSize = bytes;
    badSize.replace(124, 12, "zzzzzzzzzzz\0");
    // The cut at 700 falls inside the data of ./a. The cut at 512 * 6 = 3072 falls right after the
    // header of ./b, before its one byte of data. Two zero blocks alone are a well-formed archive
    // without members, so listing them gives no error, yet the archive is still refused; a file of
    // no bytes is already an error when listed.
    const struct {
        QString path;
        bool listError;
    } cases[] = {
        {write("cut.tar", bytes.left(700)), true},
        {write("noend.tar", bytes.left(512 * 6)), true},
        {write("sum.tar", badSum), true},
        {write("size.tar", badSize), true},
        {write("empty.tar", QByteArray(1024, '\0')), false},
        {write("zero.tar", QByteArray()), true},
        {dir.filePath("missing.tar"), true},
    };
    for (const auto &c : cases) {
        const TarListing l = ListTar(c.path);
        EXPECT_EQ(!l.error.isEmpty(), c.listError) << c.path.toStdString();
        EXPECT_TRUE(UnsafeTarMember(l).has_value()) << c.path.toStdString();
    }
    // The undamaged archive passes, so the refusals above come from the damage and not from the
    // way the archive was made.
    EXPECT_EQ(UnsafeTarMember(ListTar(good)), std::nullopt);
}

} // namespace

namespace {

// Raw tar blocks, for archives that no tar program writes.
QByteArray octalField(qint64 value, int width) {
    // Fills the field with width - 1 octal digits and a closing zero byte: 0644 at width 8 gives
    // "0000644" and the zero. A value with more digits is not cut; it would make the field longer
    // and shift the rest of the header.
    return QByteArray::number(value, 8).rightJustified(width - 1, '0') + '\0';
}

// A header block: the fields given, a ustar magic, zero numbers, the checksum computed after
// `tweak` has changed what it wants.
QByteArray header(const QByteArray &name, char type, qint64 size, const QByteArray &link = {},
                  const std::function<void(QByteArray &)> &tweak = {}) {
    // Every replace() below must put in as many bytes as it takes out, or the later fields move
    // and the block is no longer 512 bytes long.
    QByteArray h(512, '\0');
    // The name may have at most 100 bytes, since the mode field written next starts at 100. A name
    // of exactly 100 bytes has no closing zero, which the format allows.
    h.replace(0, name.size(), name);
    h.replace(100, 8, octalField(0644, 8));
    h.replace(108, 8, octalField(0, 8));
    h.replace(116, 8, octalField(0, 8));
    h.replace(124, 12, octalField(size, 12));
    h.replace(136, 12, octalField(1700000000, 12));
    h[156] = type;
    h.replace(157, link.size(), link);
    // The length is given because the text contains a zero byte. The literal is split because
    // "\000" in one piece would be read as a single octal escape.
    h.replace(257, 8,
              QByteArray("ustar\0"
                         "00",
                         8));
    // Running before the sum is taken, the change leaves a header with a valid checksum, so a
    // refusal comes from the changed field itself.
    if (tweak)
        tweak(h);
    // The format defines the sum with the checksum field read as eight spaces, so they have to be
    // in place before the loop.
    h.replace(148, 8, QByteArray(8, ' '));
    int sum = 0;
    // The bytes are added as unsigned values; where char is signed, a byte such as 0x80 would
    // otherwise lower the sum.
    for (char c : h)
        sum += static_cast<unsigned char>(c);
    // Six octal digits, a zero byte and a space, the usual form of this field.
    h.replace(148, 8, QByteArray::number(sum, 8).rightJustified(6, '0') + QByteArray("\0 ", 2));
    return h;
}

// Fills up to the next multiple of 512: 700 bytes get 324 zeros. The outer remainder keeps data
// that already ends on a block boundary, or is empty, from getting a whole extra block.
QByteArray padded(const QByteArray &data) {
    return data + QByteArray((512 - data.size() % 512) % 512, '\0');
}
QByteArray file(const QByteArray &name, const QByteArray &data) {
    return header(name, '0', data.size()) + padded(data);
}
// A member of a type without data whose size field announces `data`, which follows it.
QByteArray withData(const QByteArray &name, char type, const QByteArray &data,
                    const QByteArray &link = {}) {
    return header(name, type, data.size(), link) + padded(data);
}
// A GNU extension member that applies to the member after it: type L carries its long name, type K
// its long link target. Callers add the closing zero byte themselves, which lets some cases leave
// it out.
QByteArray extension(char type, const QByteArray &data) {
    return header("././@LongLink", type, data.size()) + padded(data);
}
// Type x applies to the next member only, type g to all that follow.
QByteArray pax(char type, const QByteArray &records) {
    return header("././@PaxHeader", type, records.size()) + padded(records);
}
// The length at the front of a pax record counts its own digits, so it is searched for upwards.
// For mtime=1 the body has 9 bytes: 10 fails, since 2 digits + 9 make 11, and 11 fits, giving "11
// mtime=1" and the newline.
QByteArray record(const QByteArray &key, const QByteArray &value) {
    const QByteArray body = " " + key + "=" + value + "\n";
    qsizetype length = body.size() + 1;
    while (QByteArray::number(length).size() + body.size() != length)
        ++length;
    return QByteArray::number(length) + body;
}
// Two zero blocks, the regular end of a tar. It has to stand before listBytes and the tests, which
// use it.
const QByteArray kEnd(1024, '\0');

// close() writes the buffered bytes out before ListTar opens the file by name. The file is deleted
// when f goes out of scope, so the listing has to be finished by then.
TarListing listBytes(const QByteArray &tar) {
    QTemporaryFile f;
    EXPECT_TRUE(f.open());
    f.write(tar);
    f.close();
    return ListTar(f.fileName());
}

} // namespace

// Readers disagree where a tar is irregular; a member hidden there would be unpacked by the
// box's tar and never seen here. Each archive below hides one or reads otherwise in one reader.
TEST(TarCheckRaw, ArchivesThatTarReadersReadDifferentlyAreRefused) {
    // Together these two write to /var/etc/x on unpacking: the first makes ./lnk a link to
    // /var/etc, the second puts a file through it.
    const QByteArray link = header("./lnk", '2', 0, "/var/etc");
    const QByteArray through = file("./lnk/x", "evil");
    // The reason is a part of the expected message, so each case shows that its own check refused
    // the archive. Where a member name is included, it also shows which member was blamed.
    const struct {
        const char *name;
        QByteArray tar;
        const char *reason;
    } cases[] = {
        {"fifo hiding a link and a file through it",
         file("./ok", "ok") + withData("./fifo", '6', link + through) + kEnd,
         "gives data to a member that holds none: ./fifo"},
        {"fifo hiding an absolute path", withData("./fifo", '6', file("/var/etc/x", "evil")) + kEnd,
         "holds none"},
        {"fifo hiding a climbing path",
         withData("./fifo", '6', file("../../../var/etc/x", "evil")) + kEnd, "holds none"},
        {"character device with data", withData("./c", '3', file("/x", "e")) + kEnd, "holds none"},
        {"block device with data", withData("./b", '4', file("/x", "e")) + kEnd, "holds none"},
        {"folder with data", withData("./d/", '5', file("/x", "e")) + kEnd, "holds none"},
        {"symbolic link with data", withData("./s", '2', file("/x", "e"), "t") + kEnd,
         "holds none"},
        // The old BusyBox tar unpacks a hard link's data as a file.
        {"hard link with data", withData("./h", '1', file("/x", "e"), "./ok") + kEnd, "holds none"},
        {"file named as a folder with data", withData("./d/", '0', file("/x", "e")) + kEnd,
         "holds none"},
        {"member behind a single zero block",
         file("./a", "a") + QByteArray(512, '\0') + file("/var/etc/x", "e") + kEnd,
         "has data after its end"},
        {"header without a name but with a prefix",
         header("", '0', 1, {}, [](QByteArray &h) { h.replace(345, 13, "../../var/etc"); }) +
             padded("e") + kEnd,
         "without a name"},
        {"base-256 size",
         header("./a", '0', 0, {},
                [](QByteArray &h) {
                    // The base-256 form: the high bit of the first byte marks a binary number and
                    // the last byte makes it 1. The size matches the one byte that follows, so it
                    // is the form that is refused here, not a wrong value.
                    h.replace(124, 12, QByteArray(12, '\0'));
                    h[124] = char(0x80);
                    h[135] = 1;
                }) +
             padded("e") + kEnd,
         "damaged size field"},
        {"size running into the next field",
         header("./a", '0', 0, {}, [](QByteArray &h) { h.replace(124, 12, "000000000001"); }) +
             padded("e") + kEnd,
         "damaged size field"},
        {"damaged mode field",
         header("./a", '0', 1, {},
                [](QByteArray &h) { h.replace(100, 8, QByteArray("zzzzzzz\0", 8)); }) +
             padded("e") + kEnd,
         "damaged header"},
        {"GNU sparse file", withData("./s", 'S', "data") + kEnd, "unknown type (0x53): ./s"},
        {"Solaris extended header", withData("./x", 'X', "data") + kEnd, "unknown type"},
        {"volume label", withData("label", 'V', "") + kEnd, "unknown type"},
        {"pax size that differs from the header's",
         pax('x', record("size", "0")) + file("./a", "evil") + kEnd, "changes a size: ./a"},
        {"pax sparse file",
         pax('x', record("GNU.sparse.major", "1") + record("GNU.sparse.minor", "0")) +
             file("./a", "a") + kEnd,
         "sparse file"},
        {"global header with a path", pax('g', record("path", "x")) + file("./a", "a") + kEnd,
         "global header"},
        {"malformed pax record", pax('x', "12 path=x\n") + file("./a", "a") + kEnd,
         "damaged extended header"},
        {"two pax headers",
         pax('x', record("mtime", "1")) + pax('x', record("mtime", "2")) + file("./a", "a") + kEnd,
         "two extended headers"},
        {"two long names",
         extension('L', QByteArray("./a\0", 4)) + extension('L', QByteArray("./b\0", 4)) +
             file("./a", "a") + kEnd,
         "two long names"},
        {"long name running into its padding",
         header("././@LongLink", 'L', 3) + padded("./a/../../x") + file("./a", "a") + kEnd,
         "damaged extended header"},
        {"long name at the end", file("./a", "a") + extension('L', "./b") + kEnd,
         "ends right after an extended header"},
        // Readers that skip the pax header take the short name.
        {"climbing short name under a pax path",
         pax('x', record("path", "./fine")) + file("../../../var/etc/x", "e") + kEnd,
         "\"..\": ../../../var/etc/x"},
        {"climbing ustar prefix",
         header("x", '0', 1, {}, [](QByteArray &h) { h.replace(345, 6, "../../"); }) + padded("e") +
             kEnd,
         "\"..\""},
        // Old BusyBox tars take a long link for the name of a member without a long name.
        {"long link taken for a name",
         extension('K', QByteArray("/var/etc/x\0", 11)) + file("./a", "e") + kEnd,
         "absolute member path /var/etc/x"},
        {"hard link to a symbolic link",
         header("./lnk", '2', 0, "/etc/passwd") + header("./h", '1', 0, "./lnk") + kEnd,
         "hard link through a symbolic link: ./h"},
        {"hard link through a linked folder",
         header("./d", '2', 0, "/etc") + header("./h", '1', 0, "d/passwd") + kEnd,
         "hard link through a symbolic link"},
        {"member through a link under its long name",
         extension('L', QByteArray("./lnk\0", 6)) + header("./other", '2', 0, "/var/etc") +
             file("./lnk/x", "e") + kEnd,
         "through a symbolic link: ./lnk/x"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const std::optional<QString> why = UnsafeTarMember(listBytes(c.tar));
        EXPECT_TRUE(why && why->contains(QLatin1String(c.reason)))
            << why.value_or("(taken for safe)").toStdString();
    }
    // A message quotes a long name only in part.
    const std::optional<QString> why = UnsafeTarMember(listBytes(
        extension('L', "./" + QByteArray(300, 'n') + "/../../x") + file("./a", "a") + kEnd));
    // The quoted path is cut after 100 characters, the "./" and 98 times n, and three dots follow.
    EXPECT_EQ(why.value_or(""), "member path with \"..\": ./" + QString(98, 'n') + "...");
}

// The counterpart of the refusals above: every type is accepted as long as members without data
// announce none. The zeros after the end marker are accepted too, as only other bytes there count
// as data.
TEST(TarCheckRaw, RegularMembersOfEveryTypeAreListedWhereTheyStand) {
    const QByteArray tar =
        header("./", '5', 0) + header("./dev/fifo", '6', 0) + header("./dev/null", '3', 0) +
        header("./dev/hda", '4', 0) + file("./bin/busybox", QByteArray(700, 'b')) +
        header("./bin/sh", '2', 0, "/bin/busybox") + header("./bin/ls", '1', 0, "./bin/busybox") +
        header("./old", '\0', 3) + padded("old") + header("./cont", '7', 0) +
        pax('x', record("path", "./" + QByteArray(120, 'p')) + record("mtime", "1.5")) +
        header(QByteArray(100, 'p'), '0', 1) + padded("p") +
        // Numbers in the other forms every reader takes: empty and base-256.
        header("./t", '0', 0, {},
               [](QByteArray &h) {
                   // An owner field of zero bytes only, without a digit, is accepted, and so is a
                   // base-256 time. The same form in the size field is refused.
                   h.replace(108, 8, QByteArray(8, '\0'));
                   h.replace(136, 12, QByteArray(12, '\0'));
                   h[136] = char(0x80);
                   h[147] = 1;
               }) +
        kEnd + QByteArray(8192, '\0');
    const TarListing l = listBytes(tar);
    ASSERT_TRUE(l.error.isEmpty()) << l.error.toStdString();
    EXPECT_EQ(UnsafeTarMember(l), std::nullopt);
    // The offset is where the member's own header block starts, not its data.
    struct Expected {
        QString name;
        char type;
        qint64 offset, size;
    };
    // Each offset is the previous one plus a header and the padded data: busybox at 2048 takes 512
    // + 1024, so sh stands at 3584. The pax header at 6144 and its one block of records are not
    // listed, which puts their member at 7168. The old type byte zero is reported as '0'.
    const Expected expected[] = {
        {"./", '5', 0, 0},
        {"./dev/fifo", '6', 512, 0},
        {"./dev/null", '3', 1024, 0},
        {"./dev/hda", '4', 1536, 0},
        {"./bin/busybox", '0', 2048, 700},
        {"./bin/sh", '2', 3584, 0},
        {"./bin/ls", '1', 4096, 0},
        {"./old", '0', 4608, 3},
        {"./cont", '7', 5632, 0},
        {"./" + QString(120, 'p'), '0', 7168, 1},
        {"./t", '0', 8192, 0},
    };
    // Stops the test on a different count, since the loop and the fixed indexes below would
    // otherwise read past the end of the list.
    ASSERT_EQ(l.members.size(), std::size(expected));
    for (std::size_t i = 0; i < std::size(expected); ++i) {
        SCOPED_TRACE(expected[i].name.toStdString());
        EXPECT_EQ(l.members[i].name, expected[i].name);
        EXPECT_EQ(l.members[i].type, expected[i].type);
        EXPECT_EQ(l.members[i].offset, expected[i].offset);
        EXPECT_EQ(l.members[i].size, expected[i].size);
    }
    // The pax member's short name is kept as a second reading.
    EXPECT_EQ(l.members[9].otherNames, QStringList{QString(100, 'p')});
    EXPECT_EQ(l.members[6].linkName, "./bin/busybox");
}
