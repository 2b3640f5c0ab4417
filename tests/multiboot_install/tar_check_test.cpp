// The member list of a restored tar, read on the PC: archives written by GNU tar and by
// Python's tarfile (GNU, ustar and pax formats), damaged ones, and members that would leave the
// new image folder.
#include "multiboot/ImageBackupTar.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <unistd.h>

using namespace bl;

namespace {

// Both output channels are merged so that a failing command's own error text lands in the
// assertion message. A failed ASSERT here returns from this helper alone: the calling test goes
// on, and then works with an archive that may be missing or incomplete.
void run(const QString &program, const QStringList &args, const QString &dir = QString()) {
    QProcess p;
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
        // The counter is raised before use, giving py1.tar, py2.tar and so on, so several archives
        // made in one test do not overwrite one another.
        const QString out = dir.filePath(QStringLiteral("py%1.tar").arg(++made_));
        // With -c, sys.argv[0] is "-c", so the output path is argv[1] and the members start at
        // argv[2]. The split stops after two bars, so the data part may itself contain a bar.
        // Names go into the header as given, which is what lets "../evil" or "/etc/passwd" reach
        // the archive.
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
    // The deep file's member name is 6 + 121 + 1 + 90 = 218 characters ("./bin/", the two folders,
    // a slash, the f's). That is more than the 100 bytes of the header's name field, so tar must
    // store it by other means and the reader must put it together again.
    const QString root = dir.filePath("tree");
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
    // An absolute link target is normal in an image's root file system. The link must be listed
    // with that target and still not make the archive unsafe.
    ASSERT_EQ(::symlink("/bin/busybox", QFile::encodeName(root + "/bin/sh").constData()), 0);
    ASSERT_EQ(::symlink("busybox", QFile::encodeName(root + "/bin/ls").constData()), 0);
    ASSERT_EQ(::link(QFile::encodeName(root + "/bin/busybox").constData(),
                     QFile::encodeName(root + "/bin/hard").constData()),
              0);
    const QString tar = dir.filePath("gnu.tar");
    run("tar", {"-cf", tar, "."}, root);

    const TarListing l = ListTar(tar);
    EXPECT_TRUE(l.error.isEmpty()) << l.error.toStdString();
    EXPECT_TRUE(names(l).contains("./bin/" + deep + "/" + QString("f").repeated(90)));
    EXPECT_TRUE(names(l).contains("./bin/sh"));
    // No value means that no member was objected to; a value holds the reason.
    EXPECT_EQ(UnsafeTarMember(l), std::nullopt);
    bool hard = false;
    for (const TarMember &m : l.members) {
        if (m.name == "./bin/sh") {
            EXPECT_EQ(m.type, '2');
            EXPECT_EQ(m.linkName, "/bin/busybox");
        }
        // Tar stores the first of two hard-linked names it meets as the file and the second as the
        // link. The folder's reading order is not fixed, so either name may be the link's target.
        hard = hard ||
               (m.type == '1' && (m.linkName == "./bin/busybox" || m.linkName == "./bin/hard"));
    }
    EXPECT_TRUE(hard);
}

TEST_F(TarCheck, UstarPrefixAndPaxPathsAreRead) {
    // The path has 2 + 120 + 5 = 127 characters. Ustar splits it at a slash into the prefix
    // "./ppp..." (122) and the name "file"; the other two formats put the long path in an extra
    // record. The short "./b" after it shows that a long name does not carry over to the next
    // member.
    const QString longPath = "./" + QString("p").repeated(120) + "/file";
    for (const QString format : {"USTAR_FORMAT", "PAX_FORMAT", "GNU_FORMAT"}) {
        const TarListing l = ListTar(python({"f|" + longPath + "|x", "f|./b|y"}, format));
        EXPECT_TRUE(l.error.isEmpty()) << format.toStdString() << l.error.toStdString();
        EXPECT_EQ(names(l), QStringList({longPath, "./b"})) << format.toStdString();
    }
    // A pax path that climbs out is seen through the pax header, not the short name.
    const TarListing pax =
        ListTar(python({"f|./" + QString("q").repeated(110) + "/../../x|z"}, "PAX_FORMAT"));
    // The path has 120 characters. The plain header holds its first 100, "./" and 98 q's, without
    // any "..", so a reader that ignored the pax record would find nothing wrong.
    EXPECT_TRUE(UnsafeTarMember(pax).has_value());
}

// Each case is appended to two harmless members, so the empty first case proves that the base
// alone passes. Any ".." component is refused, even in "./a/../b", which would stay inside. A
// symbolic link may point outside as long as no later member has its name or goes through it, and
// "lnk" and "./lnk" count as the same name. Hard links need a target inside the folder.
TEST_F(TarCheck, MembersThatLeaveTheFolderAreRefused) {
    struct Case {
        QStringList members;
        const char *reason; // empty: safe
    };
    const QStringList base = {"d|./|", "f|./etc/version|v"};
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
        // An empty reason means the archive must pass; otherwise the text must contain the given
        // words, so a refusal on other grounds fails the case.
        if (*c.reason == '\0')
            EXPECT_EQ(why, std::nullopt)
                << c.members.join(" ").toStdString() << " " << why.value_or("").toStdString();
        else
            EXPECT_TRUE(why && why->contains(c.reason)) << c.members.join(" ").toStdString() << ": "
                                                        << why.value_or("(safe)").toStdString();
    }
}

TEST_F(TarCheck, DamagedOrEmptyArchivesAreRefused) {
    // In 512-byte blocks: one header and four data blocks for the 2000 bytes of ./a, then one
    // header and one data block for ./b, then zero blocks as the end mark. The cuts below rely on
    // this layout.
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
    // The first byte belongs to the member name and is covered by the header's checksum, which is
    // left as it was and so no longer matches.
    badSum[0] = 'X';
    QByteArray badSize = bytes;
    badSize.replace(124, 12, "zzzzzzzzzzz\0");
    // The field listError tells whether ListTar itself must report a problem. Cutting at 700 bytes
    // ends inside the data of ./a; cutting at six blocks ends right after the header of ./b. Two
    // zero blocks are a proper end mark with no members: the listing succeeds, yet the archive is
    // still refused.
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
        // A failed listing must also count as unsafe, so a caller that asks just this function
        // cannot take an unreadable archive for a good one.
        EXPECT_TRUE(UnsafeTarMember(l).has_value()) << c.path.toStdString();
    }
    // The undamaged source archive passes, so the refusals above come from the damage.
    EXPECT_EQ(UnsafeTarMember(ListTar(good)), std::nullopt);
}

} // namespace
