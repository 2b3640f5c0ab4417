// The full flash backup and its restore against the simulated box: the real pr and pw, archives
// checked by Info-ZIP's unzip, partitions compared byte for byte, and the failures that must not
// look like success.
#include "FlashBoxFixture.h"
#include "archive/ArchiveFormat.h"

#include <QCryptographicHash>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QThread>

using namespace bl;
using namespace bl::test;

namespace {

// The method unzip declared here hides FlashBox's archive component of the same name, so code in
// these tests has to write FlashBox::unzip to reach the component the restore extracts with.
class BackupRestoreBox : public FlashBox {
protected:
    // Runs the host's Info-ZIP program and not the section's own TUnZip, so an error shared by the
    // section's writer and reader cannot hide itself.
    ProcessResult unzip(const std::vector<std::string> &args) {
        std::vector<std::string> argv{"/usr/bin/unzip"};
        argv.insert(argv.end(), args.begin(), args.end());
        return runProcess(argv);
    }
    // With -p unzip writes the raw entry to standard output without file names or messages. The
    // conversion goes by the string's length, so zero bytes inside a partition image survive.
    QByteArray entry(const QString &archive, const char *name) {
        return bytes(unzip({"-p", str(archive), name}).out);
    }
    // A full backup archive made here from the given partition images (an entry is left out
    // when its bytes are null).
    QString makeArchive(const QString &name, const QByteArray &jimg, const QByteArray &cimg) {
        // Each archive name gets its own folder because the inputs must be called jimg and cimg
        // every time; in one shared folder a later archive would overwrite the parts of an earlier
        // one.
        const QString dir = work.filePath("parts-" + name);
        QDir().mkpath(dir);
        std::vector<std::string> files;
        // The test is isNull, not isEmpty: QByteArray() leaves the entry out, while QByteArray("")
        // is empty but not null and yields an entry of zero bytes. Both cases are used below.
        if (!jimg.isNull()) {
            writeFile(dir + "/jimg", jimg);
            files.push_back(str(dir + "/jimg"));
        }
        if (!cimg.isNull()) {
            writeFile(dir + "/cimg", cimg);
            files.push_back(str(dir + "/cimg"));
        }
        // A local component keeps the fixture's zip, with its error handler and settings, out of
        // the preparation of test archives.
        archive::TZip z;
        z.SetSignature(archive::kFullBackupSignature);
        z.SetImageName("");
        z.ImageSize = 0;
        const QString path = work.filePath(name);
        EXPECT_TRUE(z.Compress(str(path), files, ""));
        return path;
    }
    // The term i * 31 alone repeats every 256 bytes; i / 4099 shifts the sequence by one every
    // 4099 bytes, so misplaced blocks show up in a comparison. With seed 1, byte 0 is 1, byte 1 is
    // 32 and byte 4099 is 95 where it would otherwise be 94. Different seeds keep the two
    // partition images apart.
    static QByteArray pattern(qint64 size, char seed) {
        QByteArray b(size, Qt::Uninitialized);
        for (qint64 i = 0; i < size; ++i)
            b[i] = static_cast<char>((i * 31 + seed + i / 4099) & 0xff);
        return b;
    }
    // Covers the whole flash area, so equal hashes before and after mean that neither partition
    // was touched.
    QByteArray flashHash() const {
        return QCryptographicHash::hash(bytes(box->flashArea()), QCryptographicHash::Sha256);
    }
    void restoreFile(const QString &archive) {
        // The answer must be queued before the drop, since the confirmation is asked while the
        // drop is still running. The drop reaches Flash_Restore through the hook set in startBox,
        // and an exception from it ends up in the prompts.
        prompts.answers.push_back(MsgResult::Yes);
        drop(archive);
    }
    // Backs the flash up into the archive name (".blz" added); the backup ends within 30 s.
    void backUpWithin30s(const QString &name) {
        prompts.fileAnswers.push_back(work.filePath(name));
        QElapsedTimer clock;
        clock.start();
        guarded([&] { backup->SB_flashBackupClick(); });
        // The clock is read only after the click has returned, so this reports a slow backup but
        // does not interrupt one that hangs.
        EXPECT_LT(clock.elapsed(), 30000);
    }
    // The one error the operation reported, split at its line breaks. Call it inside
    // ASSERT_NO_FATAL_FAILURE.
    void theOneErrorLines(QStringList &lines) {
        // A failed ASSERT returns from this helper only and leaves lines unfilled; the caller
        // needs the wrapper to stop before it indexes the list. The separator is a bare carriage
        // return: "error while backup\rNo backup archive was written." gives two lines.
        ASSERT_EQ(prompts.exceptions.size(), 1) << str(prompts.texts().join("|"));
        lines = prompts.exceptions[0].split('\r');
    }
};

TEST_F(BackupRestoreBox, BackupVerifiedByUnzipAndRestoredByteForByte) {
    SimBox::Options options;
    // startBox replaces only a delay of 1000, so -1 reaches the simulated box unchanged.
    options.rebootDelayMs = -1; // the box stays down after the restore until it is looked at
    startBox(options);
    lastBackupDir = work.path() + "/";
    prompts.fileAnswers.push_back(work.filePath("box backup"));
    guarded([&] { backup->SB_flashBackupClick(); });
    EXPECT_TRUE(prompts.exceptions.isEmpty()) << str(prompts.exceptions.join("|"));
    ASSERT_EQ(prompts.messages.size(), 1u) << str(prompts.texts().join("|"));
    EXPECT_EQ(prompts.messages[0].kind, MsgKind::Information);
    EXPECT_EQ(prompts.messages[0].text, "T225");
    const QString archive = work.filePath("box backup.blz");
    EXPECT_EQ(backup->SaveDialog1FileName, archive);
    EXPECT_EQ(lastBackupDir, work.path() + "/");

    // Info-ZIP reads it; the header is the full backup's; the entries are the partitions.
    const ProcessResult test = unzip({"-t", str(archive)});
    EXPECT_EQ(test.exitCode, 0) << test.out << test.err;
    // Compares the order of the entries as well as their names; a third entry would also fail
    // here.
    EXPECT_EQ(unzip({"-Z1", str(archive)}).out, "cimg\njimg\n");
    const QByteArray file = readFile(archive);
    EXPECT_EQ(file.left(16), "BRIMMERLODE FBKP");
    // 16 bytes of signature and 36 zero bytes make up the 52-byte header, the same length the
    // damaged archives further down are computed from.
    EXPECT_EQ(file.mid(16, 36), QByteArray(36, '\0'));
    const QByteArray cimg = entry(archive, "cimg");
    const QByteArray jimg = entry(archive, "jimg");
    // Both entries are compared while the box is still unchanged; afterwards cimg and jimg serve
    // as the reference for the restore.
    EXPECT_EQ(cimg, bytes(box->cramfsPartition()));
    EXPECT_EQ(jimg, bytes(box->jffsPartition()));
    EXPECT_TRUE(box->listDir("/tmp").empty()) << "the backup leaves nothing in /tmp";
    EXPECT_TRUE(wait.isHidden());
    EXPECT_TRUE(windowEnabled());
    EXPECT_TRUE(tempDirGone());

    // The box changes: another image, other settings, an old marker in /tmp.
    const std::string satellites = box->readFile("/var/etc/satellites.xml");
    // Without these changes the comparisons after the restore would pass even if it wrote nothing.
    // The ASSERT_NE below proves that the 70000 bytes really altered the CRAMFS partition.
    box->writeFlash(0, std::string(70000, 'Z'));
    box->writeFile("/var/etc/satellites.xml", "<changed/>");
    box->writeFile("/tmp/goc", "left over from an interrupted backup");
    ASSERT_NE(bytes(box->cramfsPartition()), cimg);

    // Drops the messages of the backup, so that the count and the indexes below refer to the
    // restore alone.
    prompts.clear();
    restoreFile(archive);
    EXPECT_TRUE(prompts.exceptions.isEmpty()) << str(prompts.exceptions.join("|"));
    ASSERT_EQ(prompts.messages.size(), 2u) << str(prompts.texts().join("|"));
    EXPECT_EQ(prompts.messages[0].text, "T230 \"box backup.blz\"?");
    EXPECT_EQ(prompts.messages[1].text, "T240\r\rT249\rT250");
    EXPECT_EQ(bytes(box->cramfsPartition()), cimg);
    EXPECT_EQ(bytes(box->jffsPartition()), jimg);
    EXPECT_TRUE(box->flashViolations().empty());
    // Waits at most 500 times 20 ms, about 10 seconds, for the restart to get past its transient
    // state. If that runs out, the state check below fails and shows where the box stood.
    for (int i = 0; i < 500 && box->state() == "rebooting"; ++i)
        QThread::msleep(20);
    EXPECT_EQ(box->state(), "down") << "pw restarted the box";
    // The CRAMFS stage is the last one, so its closing marker as the final output shows that pw
    // ran through both stages.
    EXPECT_TRUE(restore->pwLines().ended("PwcW"));
    EXPECT_TRUE(wait.isHidden());
    EXPECT_TRUE(windowEnabled());
    EXPECT_TRUE(tempDirGone());
    // The restored JFFS partition brings the settings of the backup back at the boot.
    box->powerOn();
    // The boot made by startBox was the first, so the one after powerOn is number 2. The file is
    // read only after it, since the restored settings come back at the boot.
    ASSERT_TRUE(box->waitForBoot(2));
    EXPECT_EQ(box->readFile("/var/etc/satellites.xml"), satellites);
}

TEST_F(BackupRestoreBox, ArchivesThatDoNotExtractCleanlySendNothing) {
    startBox();
    const QByteArray jimg = pattern(4000, 1);
    const QByteArray cimg = pattern(9000, 2);
    // Works on a copy in memory; good.blz stays intact on disk and is read again for the truncated
    // variant. The changed byte is at 52 + 30 + 4 + 100 = 186, and flipping one bit there keeps
    // the archive's length.
    QByteArray badCrc = readFile(makeArchive("good.blz", jimg, cimg));
    // cimg is the first entry: its data starts after the 52-byte header, 30 bytes and its name.
    badCrc[52 + 30 + 4 + 100] = static_cast<char>(badCrc[52 + 30 + 4 + 100] ^ 0x40);
    writeFile(work.filePath("badcrc.blz"), badCrc);
    QByteArray cut = readFile(work.filePath("good.blz"));
    cut.truncate(52 + 30 + 4 + 500);
    writeFile(work.filePath("cut.blz"), cut);
    // Covers damaged data, a missing entry, an entry that is present but empty, and entries
    // exactly one byte over their limit.
    const QStringList archives = {
        work.filePath("badcrc.blz"),
        work.filePath("cut.blz"),
        makeArchive("nocimg.blz", jimg, QByteArray()),
        makeArchive("nojimg.blz", QByteArray(), cimg),
        makeArchive("emptyjimg.blz", QByteArray(""), cimg),
        makeArchive("bigcimg.blz", jimg, QByteArray(FullRestore::MaxCramfs + 1, '\0')),
        makeArchive("bigjimg.blz", QByteArray(FullRestore::MaxJffs + 1, '\0'), cimg),
    };
    // Taken once before the loop and compared once after it, so a write caused by any one of the
    // archives is caught.
    const QByteArray before = flashHash();
    for (const QString &archive : archives) {
        prompts.clear();
        restoreFile(archive);
        ASSERT_EQ(prompts.exceptions.size(), 1) << str(archive);
        EXPECT_EQ(prompts.exceptions[0], "error while restore\rThe backup archive is damaged or "
                                         "incomplete; nothing was sent to the box.")
            << str(archive);
        // Warnings from the extraction may be among the messages, so their presence is no failure;
        // only the completion text, which starts with T240, must not appear.
        for (const auto &m : prompts.messages)
            EXPECT_NE(m.text.left(4), "T240") << str(archive);
        EXPECT_TRUE(box->listDir("/tmp").empty()) << str(archive);
        EXPECT_TRUE(windowEnabled());
        EXPECT_TRUE(tempDirGone());
        EXPECT_TRUE(wait.isHidden());
    }
    EXPECT_EQ(flashHash(), before);
    // Still the boot from startBox: a refused archive must not restart the box either.
    EXPECT_EQ(box->boots(), 1);
}

TEST_F(BackupRestoreBox, ForgedSizesNeverFillTheTemporaryFolder) {
    startBox();
    // Zeros shrink to almost nothing: a small archive whose two entries would write 48 MB.
    const QByteArray zeros(24 << 20, '\0');
    const QString bomb = makeArchive("bomb.blz", zeros, zeros);
    // Guards the premise of the test: if the zeros were not compressed, the archive would not be
    // small and the rest would prove little about forged sizes.
    ASSERT_LT(QFileInfo(bomb).size(), 1 << 20);
    qint64 most = 0;
    // Adds up all files below the session's temporary folder and keeps the highest total. It has
    // to be sampled from the callbacks during the extraction, because the folder is gone once the
    // restore has ended.
    const auto measure = [&] {
        qint64 used = 0;
        QDirIterator it(session->Temp().path(), QDir::Files, QDirIterator::Subdirectories);
        while (it.hasNext())
            used += QFileInfo(it.next()).size();
        most = std::max(most, used);
    };
    FlashBox::unzip.OnProgress = [&](archive::TArchiveComponent &, std::int16_t) { measure(); };
    // Replaces the handler startBox installed, so it must be set after startBox and must still
    // pass the text on to the prompts; the entry messages are looked for there below.
    FlashBox::unzip.OnError = [&](archive::TArchiveComponent &, const std::string &text) {
        measure();
        prompts.message(MsgKind::Warning, qs(text), MsgButtons::Ok, QString());
    };
    const QByteArray before = flashHash();
    restoreFile(bomb);
    EXPECT_LE(most, FullRestore::MaxJffs + FullRestore::MaxCramfs);
    ASSERT_EQ(prompts.exceptions.size(), 1);
    EXPECT_EQ(prompts.exceptions[0], "error while restore\rThe backup archive is damaged or "
                                     "incomplete; nothing was sent to the box.");
    // Each entry is checked against its own limit, and both messages are required: the first
    // refusal must not end the extraction. The size named is 24 << 20 = 25165824.
    for (const auto &[name, bound] :
         {std::pair{"jimg", FullRestore::MaxJffs}, std::pair{"cimg", FullRestore::MaxCramfs}})
        EXPECT_TRUE(prompts.texts().contains(QStringLiteral("Entry %1 is too large ! Its size is "
                                                            "25165824 bytes, at most %2 are "
                                                            "accepted. Skip next...")
                                                 .arg(name)
                                                 .arg(bound)))
            << name << ": " << str(prompts.texts().join("|"));
    EXPECT_TRUE(box->listDir("/tmp").empty());
    EXPECT_EQ(flashHash(), before);
    EXPECT_TRUE(tempDirGone());
}

TEST_F(BackupRestoreBox, ErrorLineOfPrLeavesNoArchiveAndKeepsTheEarlierOne) {
    startBox();
    box->fillTmp(100000); // pr cannot write the JFFS image into /tmp
    const QString archive = work.filePath("earlier.blz");
    writeFile(archive, "an earlier backup");
    prompts.fileAnswers.push_back(archive);
    guarded([&] { backup->SB_flashBackupClick(); });
    ASSERT_EQ(prompts.exceptions.size(), 1) << str(prompts.texts().join("|"));
    EXPECT_EQ(prompts.exceptions[0], "error while backup\rThe box reported: *** JIMG WRITE ERROR!\r"
                                     "No backup archive was written.");
    EXPECT_FALSE(prompts.texts().contains("T225"));
    EXPECT_EQ(readFile(archive), "an earlier backup");
    // The wildcard also catches a partial or renamed file left beside the earlier archive, which
    // reading the archive alone would miss.
    EXPECT_EQ(QDir(work.path()).entryList({"earlier*"}), QStringList{"earlier.blz"});
    EXPECT_TRUE(wait.isHidden());
    EXPECT_TRUE(windowEnabled());
    EXPECT_TRUE(tempDirGone());
}

TEST_F(BackupRestoreBox, ArchiveThatCannotBeWrittenIsNotReportedDone) {
    startBox();
    // The folder is never created, so the failure happens on the host and the report has no line
    // from the box; the cause arrives separately through the archive component's error handler.
    const QString archive = work.filePath("gone/backup.blz"); // its folder vanished
    prompts.fileAnswers.push_back(archive);
    guarded([&] { backup->SB_flashBackupClick(); });
    ASSERT_EQ(prompts.exceptions.size(), 1) << str(prompts.texts().join("|"));
    EXPECT_EQ(prompts.exceptions[0], "error while backup\rNo backup archive was written.");
    EXPECT_TRUE(prompts.texts().contains("Assignfile fallito!")) << "the archive writer's message";
    EXPECT_FALSE(prompts.texts().contains("T225"));
    EXPECT_FALSE(QFileInfo::exists(archive));
    EXPECT_TRUE(box->listDir("/tmp").empty());
    EXPECT_TRUE(windowEnabled());
}

TEST_F(BackupRestoreBox, EraseFailureInTheJffsStageIsFollowedToTheEndOfItsWrite) {
    startBox();
    // A JFFS "device" whose last erase block reaches past its end: that erase fails, pw goes on.
    const QString device = work.filePath("jffs-device");
    // The 1000 bytes beyond the partition size are what makes the last erase block incomplete. The
    // filler 0x55 is distinct from the image, so a write that did not happen would be noticed.
    writeFile(device, QByteArray(FullRestore::MaxJffs + 1000, '\x55'));
    bindOverBoxPath(str(device), "/dev/mtd/1");
    const QByteArray jimg = pattern(FullRestore::MaxJffs, 3);
    const QString archive = makeArchive("jffs-fails.blz", jimg, pattern(50000, 4));
    const std::string cramfs = box->cramfsPartition();
    restoreFile(archive);
    ASSERT_EQ(prompts.exceptions.size(), 1) << str(prompts.texts().join("|"));
    EXPECT_EQ(prompts.exceptions[0],
              "error while restore\rThe box reported: *** JFFS ERASE FAILURE!\rThe JFFS partition "
              "may be damaged; the CRAMFS partition was not changed.");
    EXPECT_TRUE(restore->pwLines().ended("PwjW")) << "pw wrote the partition to its end first";
    // The bind mount directs pw's writes into the host file, so the result is read there and not
    // through the box's jffsPartition. Only the image's length is compared, as the file is 1000
    // bytes longer.
    EXPECT_EQ(readFile(device).left(jimg.size()), jimg);
    EXPECT_FALSE(restore->pwLines().seen("PwcX"));
    EXPECT_EQ(box->cramfsPartition(), cramfs);
    EXPECT_FALSE(box->exists("/tmp/cimg")) << "the CRAMFS image was never sent";
    EXPECT_FALSE(box->exists("/tmp/goc"));
    EXPECT_TRUE(windowEnabled());
    EXPECT_TRUE(tempDirGone());
}

TEST_F(BackupRestoreBox, ErrorLineInTheCramfsStageAfterTheJffsWasWritten) {
    startBox();
    // Only the CRAMFS device is replaced; the JFFS stage works on its real partition and completes
    // first. That is why the report says "has been written" here and not "may be damaged".
    bindOverBoxPath("/dev/null", "/dev/mtd/0");
    const QByteArray jimg = pattern(300000, 5);
    const QString archive = makeArchive("cramfs-fails.blz", jimg, pattern(80000, 6));
    const std::string cramfs = box->cramfsPartition();
    restoreFile(archive);
    ASSERT_EQ(prompts.exceptions.size(), 1) << str(prompts.texts().join("|"));
    EXPECT_EQ(prompts.exceptions[0],
              "error while restore\rThe box reported: *** MTD GETINFO ERROR!\rThe JFFS partition "
              "has been written; the CRAMFS partition was not changed.");
    // The image is shorter than the partition, so only its first 300000 bytes are compared.
    EXPECT_EQ(bytes(box->jffsPartition()).left(jimg.size()), jimg);
    EXPECT_EQ(box->cramfsPartition(), cramfs);
    EXPECT_FALSE(prompts.texts().contains("T240\r\rT249\rT250"));
    EXPECT_TRUE(wait.isHidden());
    EXPECT_TRUE(windowEnabled());
    EXPECT_TRUE(tempDirGone());
}

TEST_F(BackupRestoreBox, FtpDroppedDuringTheCramfsUploadSaysTheJffsWasWritten) {
    startBox();
    const QByteArray jimg = pattern(100000, 7);
    // The sizes are chosen around the limit of 300000 bytes: the JFFS image with 100000 stays
    // under it and the CRAMFS image with 600000 goes over it, which places the loss in the second
    // stage.
    const QString archive = makeArchive("drop.blz", jimg, pattern(600000, 8));
    const std::string cramfs = box->cramfsPartition();
    // Every smaller transfer passes; the CRAMFS image's upload loses its FTP session.
    box->dropFtpAfterBytes(300000);
    QElapsedTimer clock;
    clock.start();
    restoreFile(archive);
    EXPECT_LT(clock.elapsed(), 30000);
    QStringList lines;
    ASSERT_NO_FATAL_FAILURE(theOneErrorLines(lines));
    ASSERT_EQ(lines.size(), 3) << str(prompts.exceptions[0]);
    EXPECT_EQ(lines[0], "error while restore");
    // Only the mention of FTP is required of the middle line; the first and last lines, which say
    // what failed and what state the partitions are in, are compared in full.
    EXPECT_TRUE(lines[1].contains("FTP")) << str(lines[1]);
    EXPECT_EQ(lines[2],
              "The JFFS partition has been written; the CRAMFS partition was not changed.");
    EXPECT_EQ(bytes(box->jffsPartition()).left(jimg.size()), jimg);
    EXPECT_EQ(box->cramfsPartition(), cramfs);
    EXPECT_TRUE(wait.isHidden());
    EXPECT_TRUE(windowEnabled());
    EXPECT_TRUE(tempDirGone());
}

TEST_F(BackupRestoreBox, DownloadStopsAtTheSizeTheBoxAnnounced) {
    startBox();
    // The box's FTP server sends far more than SIZE said the partition's copy holds.
    box->setFault("ftp_send_extra_bytes", std::to_string(256LL * 1024 * 1024));
    // The time limit matters here: a download that followed the data to its end would take in 256
    // MB more than was announced.
    backUpWithin30s("overlong");
    QStringList lines;
    ASSERT_NO_FATAL_FAILURE(theOneErrorLines(lines));
    ASSERT_EQ(lines.size(), 3) << str(prompts.exceptions[0]);
    EXPECT_EQ(lines[0], "error while backup");
    // jimg is the file named, with its announced size of 1835008 bytes as the bound. The rest of
    // the line is left open.
    EXPECT_TRUE(lines[1].startsWith("/tmp/jimg is larger than 1835008 bytes")) << str(lines[1]);
    EXPECT_EQ(lines[2], "No backup archive was written.");
    EXPECT_FALSE(QFileInfo::exists(work.filePath("overlong.blz")));
    EXPECT_TRUE(windowEnabled());
    EXPECT_TRUE(tempDirGone());
}

TEST_F(BackupRestoreBox, FtpDroppedDuringTheBackupDownloadIsAnErrorLine) {
    startBox();
    box->dropFtpAfterBytes(200000); // the JFFS image is larger
    lastBackupDir = work.path() + "/";
    backUpWithin30s("dropped");
    QStringList lines;
    ASSERT_NO_FATAL_FAILURE(theOneErrorLines(lines));
    // One line more than in the overlong download: a lost connection also gets the assurance that
    // the flash was not changed.
    ASSERT_EQ(lines.size(), 4) << str(prompts.exceptions[0]);
    EXPECT_EQ(lines[0], "error while backup");
    EXPECT_TRUE(lines[1].contains("FTP")) << str(lines[1]);
    EXPECT_EQ(lines[2], "The flash memory of the box was not changed.");
    EXPECT_EQ(lines[3], "No backup archive was written.");
    EXPECT_FALSE(QFileInfo::exists(work.filePath("dropped.blz")));
    EXPECT_TRUE(wait.isHidden());
    EXPECT_TRUE(windowEnabled());
    EXPECT_TRUE(tempDirGone());
}

} // namespace
