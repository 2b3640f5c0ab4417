// The multiboot image backup and restore against the simulated box: the box's tar, the real FTP
// server, the archive writer and reader, Info-ZIP unzip as a second reader.
#include "install_fixture.h"

#include "archive/ArchiveFormat.h"
#include "core/TextHelpers.h"

#include <QRandomGenerator>
#include <QTimer>
#include <cstring>
#include <functional>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

using namespace bl;
using namespace bl::test;

namespace {

// The last line of a backup's error while nothing on the box changed.
const QString kImagesUnchanged =
    "The images on the hard disk were not changed; no backup archive was written.";

class Backup : public InstallBox {
protected:
    // A hard disk with two images; image 0 gets files of several kinds and modes.
    void startWithImages(SimBox::Options options = SimBox::Options(), Medium where = Medium::Hdd) {
        startBox(options);
        MultibootSetup setup;
        setup.images = {"Alpha", "Beta"};
        setup.defaultEntry = 1;
        box->setupMultiboot(where, setup);
        const QString img0 = qs(box->mediumDir(where)) + "/image/0";
        writeHostFile(img0 + "/bin/tool", "#!/bin/sh\necho tool\n", 0755);
        writeHostFile(img0 + "/var/etc/private", "secret\n", 0600);
        writeHostFile(img0 + "/var/empty", "", 0644);
        QByteArray blob(100000, '\0');
        QRandomGenerator(3).fillRange(reinterpret_cast<quint32 *>(blob.data()), blob.size() / 4);
        writeHostFile(img0 + "/lib/blob.bin", blob, 0644);
        QDir().mkpath(img0 + "/dev");
        ASSERT_EQ(::symlink("/bin/busybox", QFile::encodeName(img0 + "/bin/sh").constData()), 0);
        ASSERT_EQ(::symlink("../lib/blob.bin", QFile::encodeName(img0 + "/var/blob").constData()),
                  0);
        ::chmod(QFile::encodeName(img0 + "/dev").constData(), 01777);
        search();
        ASSERT_EQ(state->ImageNames(), QStringList({"Alpha", "Beta"}));
    }
    void selectImage(int row) { LB_img.setCurrentRow(row); }
    QString archivePath(const QString &name) const { return work.filePath(name); }
    bool onBox(const std::string &path) const { return box->exists(path); }

    // Backs image 0 up into arcName, as a person does who confirms and names the archive; gives
    // the archive's path.
    QString backUpImageZero(const QString &arcName) {
        selectImage(0);
        const QString arc = archivePath(arcName);
        prompts.answers = {MsgResult::Ok};
        prompts.fileAnswers = {arc};
        click([&] { backup->SBbackupClick(); });
        return arc;
    }

    // The backup failed with one error of three lines, the first of them the heading: gives its
    // lines. Call it inside ASSERT_NO_FATAL_FAILURE.
    void backupFailedWithThreeLines(QStringList &lines) {
        EXPECT_FALSE(backup->LastSucceeded);
        ASSERT_EQ(prompts.exceptions.size(), 1) << str(prompts.texts().join("|"));
        lines = prompts.exceptions[0].split('\r');
        ASSERT_EQ(lines.size(), 3) << str(prompts.exceptions[0]);
        EXPECT_EQ(lines[0], "error while backup");
    }

    // Nothing of the backup stays open: the session is closed and the wait dialog hidden.
    void expectSessionClosedAndWaitHidden() {
        EXPECT_FALSE(session->IsOpen());
        EXPECT_FALSE(wait.isVisible());
    }

    // Backs image 0 up into arcName; the backup must fail with the box's reason in its message,
    // without text 225, an archive or the tar file on the box.
    void backupOfImageZeroFails(const QString &arcName, const char *reason) {
        const QString arc = backUpImageZero(arcName);

        EXPECT_FALSE(backup->LastSucceeded);
        EXPECT_FALSE(prompts.texts().contains("T225")) << str(prompts.texts().join("|"));
        ASSERT_EQ(prompts.exceptions.size(), 1) << str(prompts.texts().join("|"));
        EXPECT_TRUE(prompts.exceptions.at(0).contains(reason)) << str(prompts.exceptions.at(0));
        EXPECT_FALSE(QFileInfo::exists(arc));
        EXPECT_FALSE(onBox("/hdd/img"));
    }

    // A tar made by Python's tarfile from (name, kind, content or link target) members, wrapped
    // in a multiboot backup archive by the program's archive writer.
    QString craftedArchive(const QString &file, const QString &imageName,
                           const QStringList &members) {
        const QString tarPath = work.filePath("crafted/imgbkp");
        QDir().mkpath(QFileInfo(tarPath).absolutePath());
        QFile::remove(tarPath);
        QString script = "import tarfile, io, sys\n"
                         "t = tarfile.open(sys.argv[1], 'w', format=tarfile.GNU_FORMAT)\n"
                         "for spec in sys.argv[2:]:\n"
                         "    kind, name, data = spec.split('|', 2)\n"
                         "    i = tarfile.TarInfo(name)\n"
                         "    if kind == 'f':\n"
                         "        i.size = len(data.encode())\n"
                         "        t.addfile(i, io.BytesIO(data.encode()))\n"
                         "    elif kind == 'F':\n"
                         "        b = open(data, 'rb').read(); i.size = len(b)\n"
                         "        t.addfile(i, io.BytesIO(b))\n"
                         "    elif kind == 'd':\n"
                         "        i.type = tarfile.DIRTYPE; i.mode = 0o755; t.addfile(i)\n"
                         "    elif kind == 's':\n"
                         "        i.type = tarfile.SYMTYPE; i.linkname = data; t.addfile(i)\n"
                         "    elif kind == 'h':\n"
                         "        i.type = tarfile.LNKTYPE; i.linkname = data; t.addfile(i)\n"
                         // A FIFO whose size field announces the headers and data of the
                         // members 'kind:name:data' (s link, f file) that follow it.
                         "    elif kind == 'p':\n"
                         "        hidden = b''\n"
                         "        for part in data.split(';'):\n"
                         "            k, n, d = part.split(':', 2)\n"
                         "            j = tarfile.TarInfo(n)\n"
                         "            if k == 's':\n"
                         "                j.type = tarfile.SYMTYPE; j.linkname = d\n"
                         "                hidden += j.tobuf(tarfile.GNU_FORMAT)\n"
                         "            else:\n"
                         "                b = d.encode(); j.size = len(b)\n"
                         "                hidden += j.tobuf(tarfile.GNU_FORMAT)\n"
                         "                hidden += b + bytes(-len(b) % 512)\n"
                         "        i.type = tarfile.FIFOTYPE; i.size = len(hidden)\n"
                         "        t.addfile(i, io.BytesIO(hidden))\n"
                         "t.close()\n";
        runTool("/usr/bin/python3", QStringList{"-c", script, tarPath} + members);
        zip.Overwrite = true;
        zip.SetSignature(archive::kMultibootBackupSignature);
        zip.SetImageName(imageName.toLatin1().toStdString());
        zip.ImageSize = static_cast<std::int32_t>(QFileInfo(tarPath).size());
        const QString out = work.filePath(file);
        EXPECT_TRUE(zip.Compress(out.toStdString(), {tarPath.toStdString()}, ""));
        return out;
    }
    QStringList imageFolders(Medium m) const {
        return QDir(qs(box->mediumDir(m)) + "/image").entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    }
};

TEST_F(Backup, BackupThenRestoreGivesTheSameTree) {
    startWithImages();
    selectImage(0);
    const QString arc = archivePath("alpha.blz");
    prompts.answers = {MsgResult::Ok};
    prompts.fileAnswers = {arc};
    click([&] { backup->SBbackupClick(); });

    ASSERT_TRUE(prompts.exceptions.isEmpty()) << str(prompts.exceptions.join("|"));
    ASSERT_TRUE(backup->LastSucceeded) << str(prompts.texts().join("|"));
    EXPECT_EQ(prompts.lastText(), "T225");
    EXPECT_EQ(proposedArchives, QStringList({QDir(backup->ProgramDir).filePath("Alpha")}));
    // The question names the only medium known and the image's size from du.
    ASSERT_GE(prompts.messages.size(), 2u);
    EXPECT_TRUE(prompts.messages[0].text.startsWith("T219 \"Alpha\"\r\rT220: "))
        << str(prompts.messages[0].text);
    EXPECT_TRUE(prompts.messages[0].text.contains(" Kb\r\rT221 hard disk: 39062"))
        << str(prompts.messages[0].text);
    EXPECT_FALSE(onBox("/hdd/img"));

    // The archive: a multiboot backup with the image's name and the tar's size, which Info-ZIP
    // reads without complaint.
    ProcessResult test = runProcess({"/usr/bin/unzip", "-t", arc.toStdString()});
    EXPECT_EQ(test.exitCode, 0) << test.out << test.err;
    EXPECT_NE(test.out.find("No errors detected"), std::string::npos) << test.out;
    const auto header = archive::ReadArchiveHeader(arc.toStdString());
    ASSERT_TRUE(header.has_value());
    EXPECT_EQ(header->signature, "BRIMMERLODE MBKP");
    EXPECT_EQ(header->imageName, "Alpha");
    EXPECT_GT(header->firstEntrySize, 100000);
    EXPECT_EQ(header->imageSize, header->firstEntrySize);

    // The restore: dropped on the install sheet, it becomes image 2.
    prompts.clear();
    prompts.answers = {MsgResult::Yes, MsgResult::Ok};
    drop(arc);
    ASSERT_TRUE(prompts.exceptions.isEmpty()) << str(prompts.exceptions.join("|"));
    ASSERT_TRUE(backup->LastSucceeded) << str(prompts.texts().join("|"));
    EXPECT_EQ(prompts.lastText(), "T240");
    EXPECT_EQ(prompts.messages[0].text,
              "T230 \"Alpha\"?\rT231 " + QString::number(header->firstEntrySize / 1024) + " Kb");
    const QString hdd = qs(box->mediumDir(Medium::Hdd));
    EXPECT_EQ(TreeListing(hdd + "/image/2"), TreeListing(hdd + "/image/0"));
    EXPECT_GT(TreeListing(hdd + "/image/0").size(), 10);
    EXPECT_FALSE(onBox("/hdd/img.tar"));
    const BootMenu menu = menuOn(Medium::Hdd);
    EXPECT_EQ(menu.images, QStringList({"Alpha", "Beta", "Alpha"}));
    EXPECT_EQ(menu.defaultEntry, 3);
    EXPECT_EQ(state->EntryCount, 4);
    EXPECT_EQ(ST_immagini.text(), "T74 4");
}

TEST_F(Backup, RestoreCutOffDuringTarDoesNotBlockTheNextOne) {
    startWithImages();
    selectImage(0);
    const QString arc = archivePath("alpha.blz");
    prompts.answers = {MsgResult::Ok};
    prompts.fileAnswers = {arc};
    click([&] { backup->SBbackupClick(); });
    ASSERT_TRUE(backup->LastSucceeded) << str(prompts.texts().join("|"));

    // The box goes down while its tar unpacks: the new folder and the tar file stay. The box's
    // tar says it has started and then waits for ever, this once, so the restart always lands
    // inside it, however fast or slow the machine is.
    const std::string profile = box->readFile("/etc/profile");
    box->writeFile("/etc/profile",
                   profile + "\ntar() { echo started > /tmp/tar-started; read -r x; }\n");
    bool cut = false;
    QTimer watch;
    QObject::connect(&watch, &QTimer::timeout, [this, &cut] {
        if (!cut && box->exists("/tmp/tar-started")) {
            cut = true;
            box->reboot();
        }
    });
    watch.start(20);
    prompts.clear();
    prompts.answers = {MsgResult::Yes, MsgResult::Ok};
    drop(arc);
    ASSERT_TRUE(cut) << str(prompts.texts().join("|"));
    EXPECT_FALSE(backup->LastSucceeded);
    ASSERT_EQ(prompts.exceptions.size(), 1) << str(prompts.texts().join("|"));
    ASSERT_TRUE(onBox("/hdd/image/2")) << "the cut-off restore left its folder";
    EXPECT_TRUE(prompts.exceptions[0].endsWith(
        "Anything the restore left there is removed by the next install or restore."))
        << str(prompts.exceptions[0]);
    ASSERT_TRUE(onBox("/hdd/img.tar"));
    EXPECT_EQ(menuOn(Medium::Hdd).images, QStringList({"Alpha", "Beta"}));
    ASSERT_TRUE(box->waitForBoot(2));
    watch.stop();
    box->writeFile("/etc/profile", profile);

    // The retry removes both, says so, and restores into folder 2.
    prompts.clear();
    prompts.answers = {MsgResult::Yes, MsgResult::Ok};
    drop(arc);
    ASSERT_TRUE(prompts.exceptions.isEmpty()) << str(prompts.exceptions.join("|"));
    ASSERT_TRUE(backup->LastSucceeded) << str(prompts.texts().join("|"));
    const QString report = prompts.lastText();
    EXPECT_TRUE(report.startsWith("T240\r")) << str(report);
    EXPECT_TRUE(report.contains("/hdd/image/2")) << str(report);
    EXPECT_TRUE(report.contains("/hdd/img.tar")) << str(report);
    const QString hdd = qs(box->mediumDir(Medium::Hdd));
    EXPECT_EQ(TreeListing(hdd + "/image/2"), TreeListing(hdd + "/image/0"));
    EXPECT_FALSE(onBox("/hdd/img.tar"));
    EXPECT_EQ(imageFolders(Medium::Hdd), QStringList({"0", "1", "2"}));
    EXPECT_EQ(menuOn(Medium::Hdd).images, QStringList({"Alpha", "Beta", "Alpha"}));
}

TEST_F(Backup, RestoreRefusesMembersThatLeaveTheFolder) {
    startWithImages();
    const std::string menuBefore = mediumFile(Medium::Hdd, "tools/lcdmenu.conf");
    const QStringList ok = {"d|./|", "f|./etc/version|fine"};
    const std::vector<QStringList> bad = {
        {"f|../evil|outside"},          {"f|/hdd/evil|absolute"},
        {"f|./etc/../../evil|outside"}, {"s|./lnk|/hdd", "f|./lnk/evil|through the link"},
        {"h|./passwd|/etc/passwd"},     {"h|./up|../evil"},
    };
    int n = 0;
    for (const QStringList &members : bad) {
        SCOPED_TRACE(str(members.join(" ")));
        prompts.clear();
        const QString file = QStringLiteral("evil%1.blz").arg(++n);
        const QString arc = craftedArchive(file, "Evil", ok + members);
        prompts.answers = {MsgResult::Yes, MsgResult::Ok};
        drop(arc);
        EXPECT_TRUE(prompts.exceptions.isEmpty()) << str(prompts.exceptions.join("|"));
        EXPECT_FALSE(backup->LastSucceeded);
        ASSERT_EQ(errorTexts().size(), 1) << str(prompts.texts().join("|"));
        EXPECT_TRUE(errorTexts().at(0).startsWith(DQ + file + DQ + " T29\r"))
            << str(errorTexts().at(0));
        EXPECT_FALSE(onBox("/hdd/img.tar"));
        EXPECT_FALSE(onBox("/hdd/evil"));
        EXPECT_FALSE(onBox("/hdd/image/evil"));
        EXPECT_EQ(imageFolders(Medium::Hdd), QStringList({"0", "1"}));
    }
    EXPECT_EQ(mediumFile(Medium::Hdd, "tools/lcdmenu.conf"), menuBefore);

    // The same archive without the bad members restores.
    prompts.clear();
    prompts.answers = {MsgResult::Yes, MsgResult::Ok};
    drop(craftedArchive("good.blz", "Good", ok + QStringList{"s|./bin/sh|/bin/busybox"}));
    ASSERT_TRUE(backup->LastSucceeded) << str(prompts.texts().join("|"));
    EXPECT_EQ(mediumFile(Medium::Hdd, "image/2/etc/version"), "fine");
    EXPECT_EQ(menuOn(Medium::Hdd).images, QStringList({"Alpha", "Beta", "Good"}));
}

TEST_F(Backup, RestoreRefusesMembersHiddenBehindAFifo) {
    startWithImages();
    const std::string menuBefore = mediumFile(Medium::Hdd, "tools/lcdmenu.conf");
    // The box's tar gives a FIFO no data and reads what its size field covers as headers.
    const struct {
        const char *name;
        QString fifo;
    } cases[] = {
        {"a link to /var/etc and a file through it", "p|./fifo|s:./lnk:/var/etc;f:./lnk/x:evil"},
        {"an absolute path", "p|./fifo|f:/var/etc/x:evil"},
        {"a path that climbs out", "p|./fifo|f:../../../var/etc/x:evil"},
    };
    int n = 0;
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        prompts.clear();
        const QString file = QStringLiteral("fifo%1.blz").arg(++n);
        const std::size_t commandsBefore = box->commandLines().size();
        const QString arc = craftedArchive(file, "Fifo", {"d|./|", "f|./etc/version|v", c.fifo});
        prompts.answers = {MsgResult::Yes, MsgResult::Ok};
        drop(arc);
        EXPECT_FALSE(backup->LastSucceeded);
        EXPECT_EQ(errorTexts().size(), 1) << str(prompts.texts().join("|"));
        EXPECT_EQ(errorTexts().value(0), DQ + file + DQ +
                                             " T29\rthe tar file gives data to a member that holds "
                                             "none: ./fifo");
        EXPECT_FALSE(box->exists("/var/etc/x"));
        EXPECT_FALSE(box->exists("/var/etc/lnk"));
        EXPECT_FALSE(onBox("/hdd/img.tar"));
        EXPECT_EQ(imageFolders(Medium::Hdd), QStringList({"0", "1"}));
        const std::vector<std::string> lines = box->commandLines();
        for (std::size_t i = commandsBefore; i < lines.size(); ++i)
            EXPECT_EQ(lines[i].find("tar "), std::string::npos) << lines[i];
    }
    EXPECT_EQ(mediumFile(Medium::Hdd, "tools/lcdmenu.conf"), menuBefore);
}

TEST_F(Backup, ProposedArchiveStaysInTheProgramFolderWhateverTheImageName) {
    startBox();
    MultibootSetup setup;
    setup.images = {"/etc/cron.d/x", "../../../root/x"};
    box->setupMultiboot(Medium::Hdd, setup);
    search();
    ASSERT_EQ(state->ImageNames(), QStringList({"/etc/cron.d/x", "../../../root/x"}));
    for (int row : {0, 1}) {
        selectImage(row);
        prompts.answers = {MsgResult::Ok}; // the target question; the save dialog is cancelled
        click([&] { backup->SBbackupClick(); });
        EXPECT_FALSE(backup->LastSucceeded);
    }
    EXPECT_EQ(proposedArchives,
              QStringList({QDir(backup->ProgramDir).filePath("_etc_cron.d_x"),
                           QDir(backup->ProgramDir).filePath(".._.._.._root_x")}));
    EXPECT_FALSE(onBox("/hdd/img"));
}

TEST_F(Backup, RestoredNamePassesTheChecksOfATypedName) {
    startWithImages();
    // Filtered like a typed name: underscores and colons become blanks.
    prompts.answers = {MsgResult::Yes, MsgResult::Ok};
    drop(craftedArchive("named.blz", "my_image:2", {"f|./etc/version|v"}));
    ASSERT_TRUE(backup->LastSucceeded) << str(prompts.texts().join("|"));
    EXPECT_EQ(menuOn(Medium::Hdd).images, QStringList({"Alpha", "Beta", "my image 2"}));

    // Names the boot menu cannot hold are refused before anything is asked.
    for (const QString &name : {QString("XFree86"), QString("a=b"), QString("line\nbreak")}) {
        prompts.clear();
        drop(craftedArchive("bad.blz", name, {"f|./etc/version|v"}));
        EXPECT_FALSE(backup->LastSucceeded);
        ASSERT_EQ(prompts.messages.size(), 1u) << str(name);
        EXPECT_EQ(prompts.messages[0].kind, MsgKind::Error);
        EXPECT_TRUE(prompts.messages[0].text.startsWith("\"bad.blz\" T29\r"));
    }
    EXPECT_EQ(imageFolders(Medium::Hdd), QStringList({"0", "1", "2"}));
}

TEST_F(Backup, RestoreOfADamagedArchiveIsRefused) {
    startWithImages();
    const QString arc = craftedArchive("cut.blz", "Cut", {"f|./etc/version|v"});
    // The entry without the end of its data: the archive reader fails.
    QByteArray bytes = readHostFile(arc);
    writeHostFile(arc, bytes.left(bytes.size() - 600));
    prompts.answers = {MsgResult::Yes, MsgResult::Ok};
    drop(arc);
    EXPECT_FALSE(backup->LastSucceeded);
    EXPECT_TRUE(errorTexts().contains("\"cut.blz\" T29")) << str(prompts.texts().join("|"));
    EXPECT_FALSE(onBox("/hdd/img.tar"));
    EXPECT_EQ(imageFolders(Medium::Hdd), QStringList({"0", "1"}));
}

// Only the tar, and no more of it than the archive records: an extra entry that shrinks to
// nothing cannot fill the temporary folder.
TEST_F(Backup, RestoreExtractsNothingBesideTheTar) {
    startWithImages();
    const QString arc = craftedArchive("extra.blz", "Extra", {"f|./etc/version|v"});
    const QString junk = work.filePath("crafted/junk");
    writeHostFile(junk, QByteArray(16 << 20, '\0'));
    const QString tar = work.filePath("crafted/imgbkp");
    EXPECT_TRUE(zip.Compress(arc.toStdString(), {tar.toStdString(), junk.toStdString()}, ""));
    ASSERT_LT(QFileInfo(arc).size(), 1 << 20);
    prompts.answers = {MsgResult::Yes, MsgResult::Ok};
    drop(arc);
    EXPECT_FALSE(backup->LastSucceeded);
    EXPECT_TRUE(errorTexts().contains("\"extra.blz\" T29")) << str(prompts.texts().join("|"));
    EXPECT_TRUE(archiveMessages.join("|").contains("Entry junk is too large ! Its size is "
                                                   "16777216 bytes"))
        << str(archiveMessages.join("|"));
    EXPECT_FALSE(onBox("/hdd/img.tar"));
    EXPECT_EQ(imageFolders(Medium::Hdd), QStringList({"0", "1"}));
}

TEST_F(Backup, TooLittleRoomAndCancelledDialogLeaveNothing) {
    SimBox::Options options;
    options.hddFreeKb = 50;
    startWithImages(options);
    selectImage(0);
    click([&] { backup->SBbackupClick(); });
    ASSERT_EQ(errorTexts().size(), 1) << str(prompts.texts().join("|"));
    EXPECT_TRUE(errorTexts().at(0).startsWith("T213\rT214 ")) << str(errorTexts().at(0));
    EXPECT_FALSE(onBox("/hdd/img"));
    EXPECT_FALSE(backup->LastSucceeded);

    box.reset();
    startWithImages();
    selectImage(1);
    prompts.clear();
    prompts.answers = {MsgResult::Ok};
    prompts.fileAnswers = {}; // the save dialog is cancelled
    click([&] { backup->SBbackupClick(); });
    EXPECT_FALSE(backup->LastSucceeded);
    EXPECT_FALSE(onBox("/hdd/img"));
    EXPECT_TRUE(sent("tar ").isEmpty());
    EXPECT_FALSE(session->IsOpen());
}

// df answers, but with a free space that is no number of KB the program can take: the backup
// says why it cannot go on instead of doing nothing at all.
TEST_F(Backup, UnreadableFreeSpaceIsReported) {
    const struct {
        const char *name;
        std::function<void(SimBox &)> plant;
    } cases[] = {
        {"negative",
         [](SimBox &b) {
             std::string media = b.readFile("/etc/simbox/media");
             const size_t at = media.find("HDD_FREE_KB=");
             ASSERT_NE(at, std::string::npos);
             media.replace(at, media.find('\n', at) - at, "HDD_FREE_KB=-5");
             b.writeFile("/etc/simbox/media", media);
         }},
        {"beyond 64 bits",
         [](SimBox &b) {
             // A df of its own: the simulated one cannot print such a number.
             b.writeFile(
                 "/bin/df",
                 "#!/bin/sh\n"
                 "echo 'Filesystem           1k-blocks      Used Available Use% Mounted on'\n"
                 "echo '/dev/ide/host0/bus0/target0/lun0/part1 184467440737095516160 "
                 "0 184467440737095516160   0% /hdd'\n",
                 0755);
         }},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        startWithImages();
        c.plant(*box);
        selectImage(0);
        prompts.clear();
        click([&] { backup->SBbackupClick(); });
        ASSERT_EQ(errorTexts().size(), 1) << str(prompts.texts().join("|"));
        EXPECT_EQ(errorTexts().at(0), ImageBackup::NoFreeSpaceText);
        EXPECT_FALSE(prompts.beeps.empty());
        EXPECT_FALSE(backup->LastSucceeded);
        EXPECT_TRUE(sent("tar ").isEmpty());
        EXPECT_FALSE(onBox("/hdd/img"));
        EXPECT_FALSE(session->IsOpen());
        box.reset();
    }
}

TEST_F(Backup, TarFailureIsAnErrorAndNoArchiveIsWritten) {
    startWithImages();
    // The tar file's path is taken by a folder: tar cannot write it.
    box->writeFile("/hdd/img/blocker", "x");
    backupOfImageZeroFails("never.blz", "could not pack the whole image");
    expectSessionClosedAndWaitHidden();
}

// The box's tar exits 0 after skipping a member or running out of room: its own messages, not
// its status, tell that the tar file is not the whole image.
TEST_F(Backup, TarThatSkipsALongPathIsNoSuccess) {
    startWithImages();
    const QString img0 = qs(box->mediumDir(Medium::Hdd)) + "/image/0";
    // "./" + 121 characters: longer than the old tar's name field.
    writeHostFile(img0 + "/" + QString(60, 'd') + "/" + QString(60, 'f'), "lost\n", 0644);
    backupOfImageZeroFails("long.blz", "Names longer than 100 chars");
}

// The box's tar prints a line for every line end it reads, and the old telnet server relays it
// in pieces of its own: an error line cut anywhere across two packets is the same error.
TEST_F(Backup, TarErrorLineCutAcrossTwoPacketsStillFailsTheBackup) {
    startWithImages();
    const QString img0 = qs(box->mediumDir(Medium::Hdd)) + "/image/0";
    writeHostFile(img0 + "/" + QString(60, 'd') + "/" + QString(60, 'f'), "lost\n", 0644);
    const std::string error = "tar: Names longer than 100 chars not supported.\r\n";
    // Inside "tar: " and right after it, inside the text, and at its end (before CR, before LF).
    std::vector<int> cuts;
    for (int at = 1; at <= 8; ++at)
        cuts.push_back(at);
    for (int at : {12, 18, 25, 33, 40, 46, 47, 48})
        cuts.push_back(at);
    for (int at : cuts) {
        SCOPED_TRACE(at);
        ASSERT_LT(at, static_cast<int>(error.size()));
        const int before = box->cutsMade();
        box->cutTelnetOutput("tar: Names longer", at);
        prompts.clear();
        backupOfImageZeroFails("long-" + QString::number(at) + ".blz",
                               "Names longer than 100 chars not supported.");
        EXPECT_GT(box->cutsMade(), before) << "the box sent the line uncut";
    }
}

// No tar stores a socket: its notice is no failure, and the rest of the image is backed up.
TEST_F(Backup, ImageFolderWithASocketBacksUp) {
    startWithImages();
    const QString sock = qs(box->mediumDir(Medium::Hdd)) + "/image/0/var/run.sock";
    const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    ASSERT_GE(fd, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    const QByteArray name = QFile::encodeName(sock);
    ASSERT_LT(static_cast<size_t>(name.size()), sizeof addr.sun_path);
    std::memcpy(addr.sun_path, name.constData(), name.size());
    ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr *>(&addr), sizeof addr), 0);
    ::close(fd);

    // Once as the box sends it, once with the notice cut where its first part reads like an
    // error of its own.
    for (int at : {0, 20}) {
        SCOPED_TRACE(at);
        box->cutTelnetOutput(at ? "tar: ./var/run.sock" : "", at);
        prompts.clear();
        lines.clear();
        const QString arc = backUpImageZero("with-socket-" + QString::number(at) + ".blz");

        EXPECT_TRUE(transcriptHas("tar: ./var/run.sock: socket ignored")) << str(lines.join("|"));
        ASSERT_TRUE(prompts.exceptions.isEmpty()) << str(prompts.exceptions.join("|"));
        EXPECT_TRUE(backup->LastSucceeded);
        EXPECT_TRUE(prompts.texts().contains("T225")) << str(prompts.texts().join("|"));
        EXPECT_TRUE(QFileInfo::exists(arc));
        EXPECT_FALSE(onBox("/hdd/img"));
    }
    EXPECT_GE(box->cutsMade(), 1);
}

TEST_F(Backup, NearlyFullMediumIsNoSuccess) {
    startWithImages();
    const QString img0 = qs(box->mediumDir(Medium::Hdd)) + "/image/0";
    // A sparse file: du counts next to nothing of it, tar writes all of its 8 MB.
    {
        QFile sparse(img0 + "/var/sparse");
        ASSERT_TRUE(sparse.open(QIODevice::WriteOnly));
        ASSERT_TRUE(sparse.resize(8 * 1024 * 1024));
    }
    // The hard disk has room for the image as du counts it, not for its tar.
    QProcess duRun;
    duRun.start("/usr/bin/du", {"-sk", img0});
    ASSERT_TRUE(duRun.waitForFinished(30000));
    const QString du =
        QString::fromUtf8(duRun.readAllStandardOutput()).split('\t').value(0).trimmed();
    const long long duKb = du.toLongLong();
    ASSERT_GT(duKb, 0) << str(du);
    box->writeFile("/etc/simbox/media",
                   "HDD=1\nHDD_SIZE_KB=39062500\nHDD_FREE_KB=" + std::to_string(duKb + 64) +
                       "\nUSB_SIZE_KB=1002880\nUSB_FREE_KB=\n");
    backupOfImageZeroFails("full.blz", "No space left on device");
}

TEST_F(Backup, RestoreThatTarCannotCompleteIsNotAddedToTheBootMenu) {
    startWithImages();
    // "./etc" is a file, so "./etc/version" cannot be made: the box's tar says so and exits 0.
    const QString arc =
        craftedArchive("part.blz", "Partly", {"f|./etc|a file", "f|./etc/version|v", "f|./z|z"});
    const int entries = state->EntryCount;
    prompts.answers = {MsgResult::Yes, MsgResult::Ok};
    click([&] { backup->Multiboot_Restore(arc); });

    EXPECT_FALSE(backup->LastSucceeded);
    EXPECT_FALSE(prompts.texts().contains("T240")) << str(prompts.texts().join("|"));
    ASSERT_EQ(prompts.exceptions.size(), 1) << str(prompts.texts().join("|"));
    EXPECT_TRUE(prompts.exceptions.at(0).contains("could not unpack the whole image"))
        << str(prompts.exceptions.at(0));
    EXPECT_EQ(state->EntryCount, entries);
    EXPECT_EQ(state->ImageNames(), QStringList({"Alpha", "Beta"}));
    EXPECT_EQ(imageFolders(Medium::Hdd), QStringList({"0", "1"}));
    EXPECT_EQ(menuOn(Medium::Hdd).images, QStringList({"Alpha", "Beta"}));
    EXPECT_FALSE(onBox("/hdd/img.tar"));
}

TEST_F(Backup, FtpDroppedDuringTheDownloadIsAnErrorLineAndNoArchive) {
    startWithImages();
    box->writeFile("/hdd/image/0/big", std::string(400000, 'b'));
    box->dropFtpAfterBytes(200000);
    const QString arc = backUpImageZero("dropped.blz");

    QStringList lines;
    ASSERT_NO_FATAL_FAILURE(backupFailedWithThreeLines(lines));
    EXPECT_TRUE(lines[1].contains("FTP")) << str(lines[1]);
    EXPECT_EQ(lines[2], kImagesUnchanged);
    EXPECT_FALSE(QFileInfo::exists(arc));
    expectSessionClosedAndWaitHidden();
}

TEST_F(Backup, DownloadStopsAtTheSizeTheBoxAnnouncedForTheTar) {
    startWithImages();
    // The box's FTP server sends far more than SIZE said the tar holds.
    box->setFault("ftp_send_extra_bytes", std::to_string(64LL * 1024 * 1024));
    const QString arc = backUpImageZero("overlong.blz");

    QStringList lines;
    ASSERT_NO_FATAL_FAILURE(backupFailedWithThreeLines(lines));
    EXPECT_TRUE(lines[1].startsWith("/hdd/img is larger than ")) << str(lines[1]);
    EXPECT_FALSE(QFileInfo::exists(arc));
    EXPECT_FALSE(session->IsOpen());
}

TEST_F(Backup, MissingImageFolderIsNotMeasuredByItsNumber) {
    startWithImages();
    box->removeFile("/hdd/image/1");
    selectImage(1);
    click([&] { backup->SBbackupClick(); });
    EXPECT_FALSE(backup->LastSucceeded);
    ASSERT_EQ(prompts.exceptions.size(), 1) << str(prompts.texts().join("|"));
    EXPECT_TRUE(prompts.exceptions.at(0).contains("/hdd/image/1"));
    EXPECT_TRUE(prompts.messages.empty()) << str(prompts.texts().join("|"));
    EXPECT_TRUE(sent("tar ").isEmpty());
}

TEST_F(Backup, TarGoesToTheRoomierMediumAfterTheImageIsReckoned) {
    // Images on the hard disk: H 1,500 KB, U 1,200 KB, an archive of about 600 KB: the hard disk
    // keeps 900 after the reduction, so the tar goes to the USB stick.
    SimBox::Options options;
    options.usb = bl::test::UsbStick::Disc;
    options.hddFreeKb = 1500;
    options.usbFreeKb = 1200;
    startWithImages(options);
    QByteArray blob(600 * 1024, '\0');
    QRandomGenerator(5).fillRange(reinterpret_cast<quint32 *>(blob.data()), blob.size() / 4);
    writeHostFile(work.filePath("blob"), blob);
    const QStringList members = {"F|./data|" + work.filePath("blob")};
    const QString arc = craftedArchive("roomy.blz", "Roomy", members);
    const auto header = archive::ReadArchiveHeader(arc.toStdString());
    ASSERT_TRUE(header.has_value());
    const long long kb = header->firstEntrySize / 1024;
    ASSERT_GT(kb, 600);
    ASSERT_LT(kb, 900);

    prompts.answers = {MsgResult::Yes, MsgResult::Ok};
    // Called as the install sheet calls it (a drop needs 20,000 KB on the medium).
    click([&] { backup->Multiboot_Restore(arc); });
    ASSERT_TRUE(backup->LastSucceeded) << str(prompts.texts().join("|"));
    ASSERT_GE(prompts.messages.size(), 2u);
    EXPECT_EQ(prompts.messages[1].text, "T235 \"Roomy\"\r\rT236: " + QString::number(kb) +
                                            " Kb\r\rT221 hard disk: " + QString::number(1500 - kb) +
                                            " Kb\rT221 usb stick: 1200 Kb\r\rT222 usb stick");
    EXPECT_EQ(sent("tar "), QStringList({"tar -xvf \"/mnt/usb/img.tar\""}));
    EXPECT_FALSE(onBox("/mnt/usb/img.tar"));
    EXPECT_EQ(readHostFile(qs(box->mediumDir(Medium::Hdd)) + "/image/2/data"), blob);
}

TEST_F(Backup, BackupWithOnlyTheUsbStickPutsTheTarThere) {
    SimBox::Options options;
    options.hdd = false;
    options.usb = bl::test::UsbStick::Disc;
    startWithImages(options, Medium::UsbStick);
    ASSERT_EQ(state->MountPoint, "/mnt/usb");
    selectImage(0);
    const QString arc = archivePath("usb.blz");
    prompts.answers = {MsgResult::Ok};
    prompts.fileAnswers = {arc};
    click([&] { backup->SBbackupClick(); });
    ASSERT_TRUE(backup->LastSucceeded)
        << str(prompts.texts().join("|") + prompts.exceptions.join("|"));
    EXPECT_TRUE(prompts.messages[0].text.contains("\r\rT221 usb stick: "))
        << str(prompts.messages[0].text);
    EXPECT_FALSE(prompts.messages[0].text.contains("hard disk"));
    EXPECT_EQ(sent("tar "), QStringList({"tar -cvf /mnt/usb/img ."}));
    EXPECT_FALSE(onBox("/mnt/usb/img"));
}

// The report of a backup follows what happened, up to its last box command.
TEST_F(Backup, ArchiveThatCannotBeWrittenIsNamedAsTheReason) {
    startWithImages();
    const QString arc = backUpImageZero("no-such-folder/alpha.blz");

    EXPECT_FALSE(prompts.texts().contains("T225")) << str(prompts.texts().join("|"));
    EXPECT_FALSE(archiveMessages.isEmpty()) << "the archive writer says why itself";
    QStringList lines;
    ASSERT_NO_FATAL_FAILURE(backupFailedWithThreeLines(lines));
    EXPECT_EQ(lines[1], "The backup archive " + arc + " could not be written.");
    EXPECT_EQ(lines[2], kImagesUnchanged);
    EXPECT_FALSE(QFileInfo::exists(arc));
    EXPECT_FALSE(onBox("/hdd/img"));
}

TEST_F(Backup, BoxLostAfterTheArchiveIsWrittenSaysTheArchiveIsThere) {
    startWithImages();
    // The box restarts as the archive is finished: the tar file's removal can no longer run.
    bool restarted = false;
    zip.OnProgress = [&](archive::TArchiveComponent &, std::int16_t percent) {
        if (percent >= 100 && !restarted) {
            restarted = true;
            box->reboot();
            // Down before the program sends its next command.
            for (int i = 0; i < 500 && box->state() == "up"; ++i)
                ::usleep(10000);
        }
    };
    const QString arc = backUpImageZero("kept.blz");
    zip.OnProgress = nullptr;
    ASSERT_TRUE(restarted);

    EXPECT_FALSE(prompts.texts().contains("T225")) << "no success before the last command";
    QStringList lines;
    ASSERT_NO_FATAL_FAILURE(backupFailedWithThreeLines(lines));
    EXPECT_EQ(lines[2], "The backup archive " + arc +
                            " has been written and checked; the temporary file /hdd/img may "
                            "still be on the box (the next image restore removes it).");
    // What the report says: the archive is whole, and the tar file waits on the box.
    ProcessResult test = runProcess({"/usr/bin/unzip", "-t", arc.toStdString()});
    EXPECT_EQ(test.exitCode, 0) << test.out << test.err;
    ASSERT_TRUE(box->waitForBoot(2));
    EXPECT_TRUE(onBox("/hdd/img"));

    // ... and the next restore removes it, and says so.
    prompts.clear();
    prompts.answers = {MsgResult::Yes, MsgResult::Ok};
    click([&] { backup->Multiboot_Restore(arc); });
    ASSERT_TRUE(backup->LastSucceeded)
        << str(prompts.texts().join("|") + prompts.exceptions.join("|"));
    EXPECT_TRUE(prompts.lastText().startsWith("T240\r"));
    EXPECT_TRUE(prompts.lastText().contains("/hdd/img")) << str(prompts.lastText());
    EXPECT_FALSE(onBox("/hdd/img"));
}

} // namespace
