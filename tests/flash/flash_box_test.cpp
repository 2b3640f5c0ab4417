// The flash run against the simulated box: real CRAMFS images flashed by the real zw, the
// settings kept around the flash, the box's restart and the failures on the way.
#include "FlashBoxFixture.h"
#include "flash/KeptSettings.h"
#include "settings/SettingsSendReceive.h"

#include <QElapsedTimer>
#include <QRegularExpression>
#include <QThread>
#include <QTimer>

using namespace bl;
using namespace bl::test;

namespace {

// Ends in a slash, so a file name can be appended directly.
const std::string Enigma = "/var/tuxbox/config/enigma/";

// Most tests drop an image, answer the question and compare four things: the prompts, the step
// icons, the flash and the settings on the box. In icons() the value -1 means no icon, 1 done and
// 2 failed. Judging by the failures provoked here, index 0 is opening the session, 1 the settings
// backup, 2 the upload, 4 the first work of zw, 5 the write, 6 the restart with the new login and
// 7 the settings restore. A failed step leaves the later ones at -1.
class FlashRunBox : public FlashBox {
protected:
    // The settings as the box holds them: satellites.xml and the channel lists.
    std::map<std::string, std::string> boxSettings() {
        // Keyed by bare file name, so two snapshots compare equal whatever order the box lists its
        // files in.
        std::map<std::string, std::string> s;
        // A missing file gives no entry rather than an empty one, so a lost file and an emptied
        // one look different in a comparison.
        if (box->exists("/var/etc/satellites.xml"))
            s["satellites.xml"] = box->readFile("/var/etc/satellites.xml");
        // Picks the channel lists by parts of their names: "services" and "userbouquet.newer.tv"
        // are taken, "config" is not, and a name with "bak" or "org" in it is left out even if it
        // matches.
        for (const std::string &name : box->listDir(Enigma))
            if (name.find("bouquet") != std::string::npos ||
                name.find("service") != std::string::npos)
                if (name.find("bak") == std::string::npos && name.find("org") == std::string::npos)
                    s[name] = box->readFile(Enigma + name);
        return s;
    }
    // Queues one Yes, for the flash question. Tests that expect a second question fill the answers
    // themselves and call drop directly. The returned text is the report only if the run got that
    // far; after an exception it is an earlier message.
    QString answerYesAndDrop(const QString &file) {
        prompts.answers.push_back(MsgResult::Yes);
        drop(file);
        return prompts.lastText();
    }
    // The final report of a flash of `name`.
    QString finalReport(const QString &name) const {
        // Reads the seconds counted by the run, so it must be called after the flash has ended.
        // 125 seconds give "T40 2 T41 5 T42". The name is filled in first, so it must not contain
        // a percent sign followed by a digit, which the later arg calls would replace.
        const int s = flashPage->ElapsedSeconds;
        return QStringLiteral("T43 \"%1\" T44\rT40 %2 T41 %3 T42")
            .arg(name)
            .arg(s / 60)
            .arg(s % 60);
    }
};

// The complete good run: question, backup of the settings, upload, erase, write, restart, settings
// put back, and the messages on the television.
TEST_F(FlashRunBox, DroppedImageIsFlashedAndTheSettingsComeBack) {
    startBox();
    // Asks for the standby command that is looked for among the web requests below.
    standBy->setChecked(true);
    const auto before = boxSettings();
    // Without settings at the start, the comparison after the flash would pass without proving
    // anything.
    ASSERT_FALSE(before.empty());
    // A name that would run commands if it reached the box's shell as it stands.
    const QString image = makeCramfs("my image $(touch x) `id`.img");
    const QByteArray bytesOfImage = readFile(image);
    const int boots = box->boots();

    const QString last = answerYesAndDrop(image);

    EXPECT_TRUE(prompts.exceptions.isEmpty()) << str(prompts.exceptions.join("|"));
    ASSERT_EQ(prompts.messages.size(), 2u) << str(prompts.texts().join("|"));
    EXPECT_EQ(prompts.messages[0].text, "T28 \"my image $(touch x) `id`.img\"?");
    EXPECT_EQ(prompts.messages[1].kind, MsgKind::Information);
    EXPECT_EQ(last, finalReport("my image $(touch x) `id`.img"));
    // section from field 1 drops the line with the image name, so the label shows the elapsed time
    // only.
    EXPECT_EQ(c.LB_flash->text(), last.section('\r', 1));
    EXPECT_TRUE(c.LB_flash->isVisible());
    EXPECT_FALSE(flashPage->flashtimer.isActive());
    EXPECT_FALSE(flashPage->Timer1.isActive());

    // The image is at the start of the CRAMFS partition; the box went through a restart.
    ASSERT_TRUE(box->waitForBoot(boots + 1));
    // The partition is larger than the image, so only the part the image covers is compared.
    EXPECT_EQ(bytes(box->cramfsPartition()).left(bytesOfImage.size()), bytesOfImage);
    EXPECT_TRUE(box->flashViolations().empty());
    EXPECT_EQ(box->state(), "up");
    // The step list and the two percentage runs.
    EXPECT_EQ(icons(), (std::vector<int>{1, 1, 1, 1, 1, 1, 1, 1}));
    EXPECT_EQ(run->zwLines().percent("Zw"), 100);
    EXPECT_EQ(run->zwLines().percent("Wr"), 100);
    EXPECT_TRUE(run->zwLines().rebootSeen());
    EXPECT_EQ(c.LBL_step_0B->text(), "T39 " + connection.IP());
    EXPECT_EQ(mountPointResets, 1);
    EXPECT_EQ(recent.RecentImages, QStringList{image});

    // The erase lost the settings; the copy in the settings folder brought them back.
    EXPECT_EQ(backups, 1);
    EXPECT_EQ(restores, 1);
    EXPECT_EQ(boxSettings(), before);
    // The marker for a copy still to be put back has to be gone once the restore succeeded;
    // otherwise the next flash would ask about it.
    EXPECT_FALSE(kept::restorePending(folders.SettingsDir));
    EXPECT_TRUE(QFileInfo::exists(settingsFile("satellites.xml")));

    // The web interface: standby, then the television messages with every text encoded.
    const auto requests = box->webRequests();
    // Collects the message texts in the order sent, with the parameter already decoded, so the
    // name must come out with its blank, dollar sign and backquotes unchanged.
    std::vector<std::string> bodies;
    bool standbySeen = false;
    for (const auto &r : requests) {
        if (r.path == "/cgi-bin/admin" && r.query == "command=standby")
            standbySeen = true;
        if (r.path == "/cgi-bin/xmessage")
            bodies.push_back(r.param("body"));
    }
    EXPECT_TRUE(standbySeen);
    ASSERT_EQ(bodies.size(), 2u);
    EXPECT_EQ(bodies[0], "T47 my image $(touch x) `id`.img.    T48");
    // Only the beginning of the second text is fixed here.
    EXPECT_EQ(qs(bodies[1]).left(4), "T49 ");
    // These are the places where "touch x" from the image name would have left its file if a shell
    // had run it.
    EXPECT_FALSE(box->exists("/x"));
    EXPECT_FALSE(box->exists("/tmp/x"));

    EXPECT_TRUE(tempDirGone());
    EXPECT_TRUE(windowEnabled());
    EXPECT_FALSE(session->IsOpen());
}

TEST_F(FlashRunBox, ImageOfTheLimitWithoutCopyingTheSettingsBack) {
    startBox();
    c.CopiaSettingsCheckBox->setChecked(false);
    const QString image = makeFakeImage("limit.img", kMaxImageSize);
    const int boots = box->boots();
    const QString last = answerYesAndDrop(image);
    EXPECT_TRUE(prompts.exceptions.isEmpty()) << str(prompts.exceptions.join("|"));
    EXPECT_EQ(last, finalReport("limit.img")) << "no line about settings: none were to come back";
    EXPECT_EQ(bytes(box->cramfsPartition()), readFile(image));
    ASSERT_TRUE(box->waitForBoot(boots + 1));
    // Program-folder mode: the settings were backed up all the same, but not restored.
    EXPECT_EQ(backups, 1);
    EXPECT_EQ(restores, 0);
    EXPECT_FALSE(kept::restorePending(folders.SettingsDir));
    // Nothing waited for the box to come back: the reboot step has no done mark.
    EXPECT_EQ(icons(), (std::vector<int>{1, 1, 1, 1, 1, 1, -1, -1}));
    ASSERT_EQ(box->webRequests().size(), 1u) << "no second television message";
}

// Late and split output must not make the program miss the last lines of zw before the box
// restarts.
TEST_F(FlashRunBox, SlowLinkStillSeesTheEndOfTheWrite) {
    startBox();
    c.CopiaSettingsCheckBox->setChecked(false);
    box->setFault("delay_ms", "40"); // every telnet chunk and FTP reply comes late
    const QString image = makeCramfs("slow.img");
    const int boots = box->boots();
    const QString last = answerYesAndDrop(image);
    EXPECT_TRUE(prompts.exceptions.isEmpty()) << str(prompts.exceptions.join("|"));
    EXPECT_EQ(last, finalReport("slow.img"));
    // Lifted once the run is over, so the checks that follow are not slowed down.
    box->setFault("delay_ms", "0");
    ASSERT_TRUE(box->waitForBoot(boots + 1));
    EXPECT_EQ(bytes(box->cramfsPartition()).left(readFile(image).size()), readFile(image));
}

// Files that are too large, of the wrong kind or missing get an error before any contact with the
// box. Each refusal also has to clear what an earlier run left on the page.
TEST_F(FlashRunBox, RefusedFilesTouchNothing) {
    startBox();
    struct Case {
        QString file;
        QString message;
    };
    // One byte over the limit; the test with limit.img covers the other side of the boundary.
    const QString big = makeFakeImage("big.img", kMaxImageSize + 1);
    QString huge = makeFakeImage("huge.img", 64);
    {
        // Starts as an acceptable 64-byte image and is then stretched, so its size is the only
        // reason left to refuse it.
        QFile f(huge);
        ASSERT_TRUE(f.open(QIODevice::ReadWrite));
        // 2^32 + 100 bytes. Cut to 32 bits the size would be 100 and would pass the limit, so the
        // check has to work with 64 bits.
        ASSERT_TRUE(f.resize((qint64(1) << 32) + 100)); // sparse
    }
    // The signature of another kind of backup: a .blz name alone is not enough for a full restore.
    writeFile(work.filePath("mb.blz"), QByteArray("BRIMMERLODE MBKP") + QByteArray(100, '\0'));
    writeFile(work.filePath("junk.img"), QByteArray(1000, 'j'));
    // 20 bytes: classified by the bytes it has.
    writeFile(work.filePath("short.blz"), QByteArray("BRIMMERLODE MBKP") + "abcd");
    // A missing file gets the same text as one with unknown content.
    const std::vector<Case> cases = {
        {big, "\"big.img\" T30\rT31"},
        {huge, "\"huge.img\" T30\rT31"},
        {work.filePath("mb.blz"), "\"mb.blz\"\rT228\rT229"},
        {work.filePath("junk.img"), "\"junk.img\" T29"},
        {work.filePath("short.blz"), "\"short.blz\"\rT228\rT229"},
        {work.filePath("missing.img"), "\"missing.img\" T29"},
    };
    for (const Case &k : cases) {
        prompts.clear();
        // An old status and a done mark at step 3 are planted, so that the clearing can be seen.
        c.LB_flash->setText("old status");
        run->StepIcon[3] = 1;
        drop(k.file);
        ASSERT_EQ(prompts.messages.size(), 1u) << str(k.file);
        EXPECT_EQ(prompts.messages[0].kind, MsgKind::Error);
        EXPECT_EQ(prompts.messages[0].text, k.message);
        EXPECT_EQ(prompts.beeps, std::vector<BeepKind>{BeepKind::Error});
        EXPECT_TRUE(c.LB_flash->text().isEmpty()) << "the step list is cleared first";
        EXPECT_EQ(run->StepIcon[3], -1);
    }
    // Each of the six refused drops resets the mount point once, so the reset happens before the
    // file is judged.
    EXPECT_EQ(mountPointResets, static_cast<int>(cases.size()));

    // The open button's dialog hands the chosen file to the same check.
    QString lastImageDir;
    // The run keeps the address, so the string has to outlive both clicks.
    run->LastImageDir = &lastImageDir;
    prompts.clear();
    prompts.fileAnswers.push_back(work.filePath("junk.img"));
    run->SB_FlashOpenImageClick();
    EXPECT_EQ(prompts.lastText(), "\"junk.img\" T29");
    // The folder is remembered even though the file chosen in it was refused, and it is stored
    // with a slash at its end.
    EXPECT_EQ(lastImageDir, work.path() + "/");
    prompts.clear();
    // With no file answer left the dialog counts as cancelled, which must not bring up a message.
    run->SB_FlashOpenImageClick(); // cancelled
    EXPECT_TRUE(prompts.messages.empty());
    EXPECT_TRUE(box->webRequests().empty());
    EXPECT_TRUE(box->listDir("/tmp").empty());
    EXPECT_TRUE(recent.RecentImages.isEmpty());
    EXPECT_TRUE(windowEnabled());
    EXPECT_TRUE(tempDirGone());

    // The CRAMFS text comes first: a backup signature in front of it does not make a backup.
    prompts.clear();
    const QString both = makeFakeImage("both.img", 4096, "BRIMMERLODE FBKP");
    // Getting the flash question at all shows that the file was taken for an image; No then ends
    // it before anything is sent.
    prompts.answers.push_back(MsgResult::No);
    drop(both);
    ASSERT_EQ(prompts.messages.size(), 1u);
    EXPECT_EQ(prompts.messages[0].text, "T28 \"both.img\"?");
    EXPECT_TRUE(box->listDir("/tmp").empty());
}

// The failure comes when the flash is already empty. The report has to carry the line from the box
// and the warning against switching it off, and the copy of the settings has to stay available.
TEST_F(FlashRunBox, ErrorLineOfZwAfterTheEraseEndsTheRunWithIt) {
    startBox();
    // The write's flash device answers no information request: zw stops after the erase.
    bindOverBoxPath("/dev/null", "/dev/mtd/0");
    const int boots = box->boots();
    const QString image = makeCramfs("after-erase.img");
    answerYesAndDrop(image);

    ASSERT_EQ(prompts.exceptions.size(), 1) << str(prompts.texts().join("|"));
    const QString error = prompts.exceptions[0];
    EXPECT_TRUE(error.startsWith("error while flashing\r")) << str(error);
    EXPECT_TRUE(error.contains("The box reported: *** MTD GETINFO ERROR!")) << str(error);
    EXPECT_TRUE(error.contains("do not switch the box off")) << str(error);
    EXPECT_EQ(prompts.messages.size(), 1u) << "the question only, no success report";
    // The erase at step 4 is done and the write at step 5 failed; restart and restore were not
    // reached.
    EXPECT_EQ(icons(), (std::vector<int>{1, 1, 1, 1, 1, 2, -1, -1}));
    EXPECT_TRUE(c.LB_flash->text().isEmpty());
    EXPECT_TRUE(c.LB_flash->isVisible());
    EXPECT_FALSE(flashPage->flashtimer.isActive());
    EXPECT_EQ(box->boots(), boots) << "zw did not restart the box";
    // Erased flash reads as 0xff. The whole area is compared, so the erase ran although /dev/mtd/0
    // was replaced, and nothing was written after it.
    EXPECT_EQ(bytes(box->flashArea()), QByteArray(8126464, '\xff')) << "the erase did run";
    EXPECT_TRUE(windowEnabled());
    EXPECT_TRUE(tempDirGone());
    EXPECT_FALSE(session->IsOpen());
    // The pending copy is kept for the next flash: the box lost its settings with the erase.
    EXPECT_TRUE(kept::restorePending(folders.SettingsDir));
}

TEST_F(FlashRunBox, ConnectionLostInTheMiddleOfTheWriteIsAnError) {
    // The real zw writes a whole image before its first write line has reached the program, so
    // a stand-in that prints zw's lines and then stops in the middle of the write puts the drop
    // where it matters.
    payloadSource = [](const QString &resource) {
        if (resource != "1")
            return payloadBytesByResource(resource);
        // A program on the box, not one of its scripts: it runs with every applet.
        return QByteArray("#!/bin/busybox sh\n"
                          "for p in 0 25 50 75 100; do printf -- '--- Zw %3d %%\\n' $p; done\n"
                          "printf -- '--- Wr   0 %%\\n--- Wr   4 %%\\n'\n"
                          "sleep 60\n");
    };
    startBox();
    bool dropped = false;
    onLine = [&](const QString &line) {
        if (!dropped && line.contains("--- Wr   4 %")) {
            dropped = true;
            box->setRebootDelayMs(-1);
            box->reboot(); // every session of the box ends
        }
    };
    answerYesAndDrop(makeFakeImage("dropped.img", 300000));
    ASSERT_TRUE(dropped);
    ASSERT_EQ(prompts.exceptions.size(), 1) << str(prompts.texts().join("|"));
    const QString error = prompts.exceptions[0];
    EXPECT_TRUE(error.startsWith("error while flashing\r")) << str(error);
    EXPECT_TRUE(error.contains("lost while it was writing")) << str(error);
    EXPECT_TRUE(error.contains("do not switch the box off")) << str(error);
    EXPECT_EQ(prompts.messages.size(), 1u) << "no success report";
    EXPECT_EQ(run->zwLines().percent("Wr"), 4);
    EXPECT_EQ(icons(), (std::vector<int>{1, 1, 1, 1, 1, 2, -1, -1}));
    EXPECT_TRUE(restart.isHidden()) << "no wait for a box that did not finish";
    EXPECT_TRUE(windowEnabled());
    EXPECT_TRUE(tempDirGone());
}

// The image is written but the box keeps running. That must be told apart from a restart, or the
// program would wait for a box that never went down.
TEST_F(FlashRunBox, RebootToolThatFailsIsNotTakenForARestart) {
    SimBox::Options options;
    options.frontPanel = false; // rb: "failed open .."
    startBox(options);
    const int boots = box->boots();
    answerYesAndDrop(makeCramfs("no-restart.img"));
    ASSERT_EQ(prompts.exceptions.size(), 1) << str(prompts.texts().join("|"));
    EXPECT_TRUE(prompts.exceptions[0].contains("did not restart")) << str(prompts.exceptions[0]);
    // The run ends as an error although the flash is complete, so the text has to say what is left
    // to do.
    EXPECT_TRUE(prompts.exceptions[0].contains("restart the box by hand"));
    EXPECT_TRUE(run->zwLines().rebootFailed());
    EXPECT_EQ(icons()[6], 2);
    EXPECT_TRUE(restart.isHidden()) << "no wait for a box that is still up";
    EXPECT_EQ(box->boots(), boots);
    EXPECT_TRUE(windowEnabled());
}

TEST_F(FlashRunBox, RefusedUploadIsReportedAtOnceAndTheFlashIsNotTouched) {
    startBox();
    const QString flashBefore = qs(box->flashArea().substr(0, 64));
    // The box's FTP server answers 426 once 64 KiB of an upload came (the tools are smaller),
    // while it still takes what the client sends: the refusal comes at a fixed point of the
    // image, whatever the timing.
    box->setFault("ftp_refuse_upload_after_bytes", "65536");
    const qint64 size = 4 * 1024 * 1024;
    QElapsedTimer clock;
    clock.start();
    answerYesAndDrop(makeFakeImage("full.img", size));
    // The server's refusal ends the run, not the client's bound for a reply (60 s).
    EXPECT_LT(clock.elapsed(), 30000);
    ASSERT_EQ(prompts.exceptions.size(), 1) << str(prompts.texts().join("|"));
    const QStringList lines = prompts.exceptions[0].split('\r');
    ASSERT_EQ(lines.size(), 3) << str(prompts.exceptions[0]);
    EXPECT_EQ(lines[0], "error while flashing");
    EXPECT_TRUE(lines[1].startsWith("The box's FTP server answered: 426 Upload refused after "))
        << str(lines[1]);
    // The upload ended at the refusal: the server took little of the image after it.
    const QRegularExpression afterRefusal("fault: (\\d+) bytes came after the refusal");
    QRegularExpressionMatch m;
    for (int i = 0; i < 250 && !m.hasMatch(); ++i) {
        QFile log(qs(box->controlDir() + "/ftpd.log"));
        if (log.open(QIODevice::ReadOnly))
            m = afterRefusal.match(QString::fromUtf8(log.readAll()));
        if (!m.hasMatch())
            QThread::msleep(20);
    }
    ASSERT_TRUE(m.hasMatch()) << "the refused upload's data connection never ended";
    EXPECT_LT(m.captured(1).toLongLong(), size / 4) << "the client sent on after the refusal";
    EXPECT_EQ(lines[2], "The flash memory of the box was not changed.");
    EXPECT_EQ(icons()[2], 2) << "the upload step failed";
    EXPECT_EQ(icons()[4], -1) << "zw never ran";
    EXPECT_LT(c.PBar_percento->value(), 100) << "a refused upload never shows its total";
    EXPECT_EQ(qs(box->flashArea().substr(0, 64)), flashBefore);
    EXPECT_TRUE(windowEnabled());
    EXPECT_TRUE(tempDirGone());
    EXPECT_FALSE(kept::restorePending(folders.SettingsDir)) << "the flash was never touched";

    // The box gets newer channel lists; the next flash backs them up and puts them back.
    box->setFault("ftp_refuse_upload_after_bytes", "0");
    box->reboot(); // empties /tmp
    ASSERT_TRUE(box->waitForBoot(2));
    box->writeFile(Enigma + "userbouquet.newer.tv", "#NAME Newer\n");
    const auto newer = boxSettings();
    prompts.clear();
    session->IdFTP1.ReplyTimeoutMs = 30000;
    const int boots = box->boots();
    answerYesAndDrop(makeCramfs("after-full.img"));
    EXPECT_TRUE(prompts.exceptions.isEmpty()) << str(prompts.exceptions.join("|"));
    EXPECT_EQ(prompts.messages.size(), 2u) << "no question about a kept copy";
    EXPECT_EQ(prompts.lastText(), finalReport("after-full.img"));
    ASSERT_TRUE(box->waitForBoot(boots + 1));
    EXPECT_EQ(boxSettings(), newer);
}

TEST_F(FlashRunBox, KeptCopySetAsideAtTheSendAndTheSentSettingsSurviveTheNextFlash) {
    SimBox::Options options;
    options.rebootDelayMs = -1;
    startBox(options);
    // The first flash: the box stays down and the user gives up.
    QTimer user;
    QObject::connect(&user, &QTimer::timeout, [&] {
        if (restart.isVisible())
            restart.AbortButtonClick();
    });
    user.start(500);
    answerYesAndDrop(makeCramfs("first.img"));
    user.stop();
    ASSERT_TRUE(kept::restorePending(folders.SettingsDir)) << str(prompts.texts().join("|"));
    const QByteArray keptSatellites = readFile(settingsFile("satellites.xml"));
    const QString date = kept::shownDate(kept::keptDate(folders.SettingsDir));
    box->setRebootDelayMs(300);
    box->powerOn();
    ASSERT_TRUE(box->waitForBoot(2));

    // The user sends edited settings from the Configure page, as the window wires the send.
    const QString own = work.filePath("edited");
    writeFile(own + "/satellites.xml", "<satellites edited/>");
    writeFile(own + "/bouquets", "edited bouquets");
    writeFile(own + "/services", "edited services");
    writeFile(own + "/userbouquet.edited.tv", "#NAME Edited\n");
    SettingsFolders sendFolders;
    sendFolders.OwnSettingsDir = own;
    SettingsSendReceive page(*session, *transfer, sendFolders, {}, work.path(), wait, texts,
                             prompts, connection,
                             [this] { return kept::confirmSend(prompts, folders.SettingsDir); });
    prompts.clear();
    prompts.answers = {MsgResult::No};
    guarded([&] { page.SB_inviaSettingsClick(); });
    ASSERT_EQ(prompts.messages.size(), 2u) << str(prompts.texts().join("|"));
    EXPECT_EQ(prompts.messages[0].kind, MsgKind::Question);
    EXPECT_TRUE(prompts.messages[0].text.contains(date)) << str(prompts.messages[0].text);
    EXPECT_EQ(prompts.messages[1].text, "T122");
    EXPECT_FALSE(kept::restorePending(folders.SettingsDir));
    // The kept copy is in a dated sub-folder, not lost.
    const QStringList subs = QDir(folders.SettingsDir).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    ASSERT_EQ(subs.size(), 1) << str(subs.join("|"));
    EXPECT_TRUE(subs[0].startsWith("kept copy ")) << str(subs[0]);
    EXPECT_EQ(readFile(QDir(folders.SettingsDir).filePath(subs[0] + "/satellites.xml")),
              keptSatellites);
    const auto sent = boxSettings();
    ASSERT_EQ(sent.at("userbouquet.edited.tv"), "#NAME Edited\n");

    // The next flash asks nothing, backs up the sent settings and puts them back.
    prompts.clear();
    const int boots = box->boots();
    answerYesAndDrop(makeCramfs("second.img"));
    EXPECT_TRUE(prompts.exceptions.isEmpty()) << str(prompts.exceptions.join("|"));
    EXPECT_EQ(prompts.messages.size(), 2u) << str(prompts.texts().join("|"));
    EXPECT_EQ(prompts.lastText(), finalReport("second.img"));
    EXPECT_EQ(icons()[1], 1) << "the backup ran";
    ASSERT_TRUE(box->waitForBoot(boots + 1));
    EXPECT_EQ(boxSettings(), sent);
    EXPECT_EQ(QDir(folders.SettingsDir).entryList(QDir::Dirs | QDir::NoDotAndDotDot), subs);
}

// Same start as the test before, but the settings are changed on the box itself. Answering No to
// the question about the kept copy has to back up the newer ones without losing the old copy.
TEST_F(FlashRunBox, BackingUpNowSetsTheKeptCopyAsideAndKeepsTheBoxsNewerSettings) {
    SimBox::Options options;
    options.rebootDelayMs = -1;
    startBox(options);
    QTimer user;
    QObject::connect(&user, &QTimer::timeout, [&] {
        if (restart.isVisible())
            restart.AbortButtonClick();
    });
    user.start(500);
    answerYesAndDrop(makeCramfs("first.img"));
    user.stop();
    ASSERT_TRUE(kept::restorePending(folders.SettingsDir)) << str(prompts.texts().join("|"));
    // Read before the second flash, which writes its own backup to the same file name.
    const QByteArray keptSatellites = readFile(settingsFile("satellites.xml"));
    box->setRebootDelayMs(300);
    box->powerOn();
    ASSERT_TRUE(box->waitForBoot(2));
    // The user set the box up anew meanwhile.
    box->writeFile("/var/etc/satellites.xml", "<satellites newer/>");
    box->writeFile(Enigma + "bouquets", "newer bouquets");
    box->writeFile(Enigma + "services", "newer services");
    const auto newer = boxSettings();

    prompts.clear();
    const int boots = box->boots();
    // The order matters, because the answers are used in the order the questions come.
    prompts.answers = {MsgResult::Yes, MsgResult::No}; // flash; back up what the box holds now
    drop(makeCramfs("second.img"));
    EXPECT_TRUE(prompts.exceptions.isEmpty()) << str(prompts.exceptions.join("|"));
    const QString report = prompts.lastText();
    // Only the beginning is compared, since a line about the moved copy follows the normal report.
    EXPECT_TRUE(report.startsWith(finalReport("second.img"))) << str(report);
    EXPECT_TRUE(report.contains("was moved to")) << str(report);
    EXPECT_EQ(icons()[1], 1);
    ASSERT_TRUE(box->waitForBoot(boots + 1));
    EXPECT_EQ(boxSettings(), newer);
    EXPECT_FALSE(kept::restorePending(folders.SettingsDir));
    const QStringList subs = QDir(folders.SettingsDir).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    ASSERT_EQ(subs.size(), 1);
    // The older file is found unchanged in the sub-folder, so the new backup did not overwrite it.
    EXPECT_EQ(readFile(QDir(folders.SettingsDir).filePath(subs[0] + "/satellites.xml")),
              keptSatellites);
}

// Missing channel lists are no reason to stop: the files that exist are backed up and put back,
// and both steps count as done.
TEST_F(FlashRunBox, BoxWithoutChannelListsIsFlashedWithWhatItHas) {
    startBox();
    // Leaves "config" in place, so the folder still exists but has nothing in it that counts as
    // settings.
    for (const std::string &name : box->listDir(Enigma))
        if (name != "config")
            box->removeFile(Enigma + name);
    const std::string satellites = box->readFile("/var/etc/satellites.xml");
    const int boots = box->boots();
    answerYesAndDrop(makeCramfs("nolists.img"));
    EXPECT_TRUE(prompts.exceptions.isEmpty()) << str(prompts.exceptions.join("|"));
    EXPECT_EQ(prompts.lastText(), finalReport("nolists.img"));
    EXPECT_EQ(icons(), (std::vector<int>{1, 1, 1, 1, 1, 1, 1, 1}));
    ASSERT_TRUE(box->waitForBoot(boots + 1));
    EXPECT_EQ(box->readFile("/var/etc/satellites.xml"), satellites) << "put back after the flash";
    EXPECT_FALSE(kept::restorePending(folders.SettingsDir));
}

// With nothing to back up the flash still runs, but a warning and a last line in the report have
// to say so. An older copy on the PC must neither be sent nor changed.
TEST_F(FlashRunBox, BoxWithNoSettingsAtAllIsFlashedAndTheReportSaysSo) {
    startBox();
    // Removes the folder itself, unlike the test before, which only empties it of lists.
    box->removeFile("/var/tuxbox/config/enigma");
    box->removeFile("/var/etc/satellites.xml");
    writeFile(settingsFile("bouquets"), "an earlier copy");
    const int boots = box->boots();
    answerYesAndDrop(makeCramfs("empty.img"));
    EXPECT_TRUE(prompts.exceptions.isEmpty()) << str(prompts.exceptions.join("|"));
    // The flash question, the warning and the report.
    ASSERT_EQ(prompts.messages.size(), 3u) << str(prompts.texts().join("|"));
    EXPECT_EQ(prompts.messages[1].kind, MsgKind::Warning);
    EXPECT_TRUE(prompts.messages[1].text.contains("holds no settings"));
    EXPECT_EQ(prompts.lastText(),
              finalReport("empty.img") + "\rNo settings were kept: the box held none.");
    EXPECT_EQ(restores, 0);
    // The step was not carried out, and that is not a failure, so it shows neither mark.
    EXPECT_EQ(icons()[1], -1) << "nothing was backed up";
    EXPECT_EQ(icons()[4], 1);
    ASSERT_TRUE(box->waitForBoot(boots + 1));
    EXPECT_FALSE(kept::restorePending(folders.SettingsDir));
    EXPECT_EQ(readFile(settingsFile("bouquets")), "an earlier copy");
}

// The telnet login works and only FTP refuses, with 530, the FTP code for not being logged in. The
// refusal arrives as an exception, yet step 0 has to look the same as after a refused telnet
// login.
TEST_F(FlashRunBox, RefusedFtpLoginFailsStepZeroAsTheTelnetRefusalDoes) {
    startBox();
    box->setFault("ftp_refuse_login", "1");
    answerYesAndDrop(makeCramfs("ftp.img"));
    ASSERT_EQ(prompts.exceptions.size(), 1) << str(prompts.texts().join("|"));
    const QStringList lines = prompts.exceptions[0].split('\r');
    ASSERT_EQ(lines.size(), 3) << str(prompts.exceptions[0]);
    EXPECT_EQ(lines[0], "error while flashing");
    EXPECT_TRUE(lines[1].startsWith("The box's FTP server answered: 530")) << str(lines[1]);
    EXPECT_EQ(lines[2], "The flash memory of the box was not changed.");
    EXPECT_EQ(icons(), (std::vector<int>{2, -1, -1, -1, -1, -1, -1, -1}));
    EXPECT_EQ(c.LBL_step_0B->text(), "T32");
    // Red marks the failed state of the label as well as the text T32 does.
    EXPECT_EQ(c.LBL_step_0B->palette().color(QPalette::WindowText), QColor(255, 0, 0));
    EXPECT_TRUE(c.LB_flash->text().isEmpty());
    EXPECT_TRUE(windowEnabled());
    EXPECT_TRUE(tempDirGone());
}

TEST_F(FlashRunBox, BoxNotComingBackThenTheKeptCopyServesTheNextFlash) {
    SimBox::Options options;
    options.rebootDelayMs = -1; // the box stays down after the flash
    startBox(options);
    const auto original = boxSettings();
    // The user gives up after the restart dialog has been shown for about a second.
    QTimer user;
    int shownTicks = 0;
    QObject::connect(&user, &QTimer::timeout, [&] {
        if (restart.isVisible() && ++shownTicks == 2)
            restart.AbortButtonClick();
    });
    user.start(500);
    const QString image = makeCramfs("first.img");
    const QString last = answerYesAndDrop(image);
    EXPECT_TRUE(prompts.exceptions.isEmpty()) << str(prompts.exceptions.join("|"));
    EXPECT_EQ(last, finalReport("first.img") + "\rT36") << "says the settings did not come back";
    EXPECT_TRUE(restart.isHidden());
    EXPECT_EQ(restores, 0);
    // The wait was given up: the reboot step failed, it did not tick.
    EXPECT_EQ(icons(), (std::vector<int>{1, 1, 1, 1, 1, 1, 2, -1}));
    EXPECT_TRUE(kept::restorePending(folders.SettingsDir));
    const QByteArray kept = readFile(settingsFile("satellites.xml"));
    ASSERT_FALSE(kept.isEmpty());

    // The box comes up with the image's defaults: no settings.
    box->setRebootDelayMs(300);
    box->powerOn();
    ASSERT_TRUE(box->waitForBoot(2));
    ASSERT_NE(boxSettings(), original);

    // The next flash asks about the kept copy, naming its date; put back, it is the copy the
    // box gets after the flash, and step 1 shows no backup.
    prompts.clear();
    const int boots = box->boots();
    const QString second = makeCramfs("second.img");
    const QString date = kept::shownDate(kept::keptDate(folders.SettingsDir));
    prompts.answers = {MsgResult::Yes, MsgResult::Yes};
    drop(second);
    EXPECT_TRUE(prompts.exceptions.isEmpty()) << str(prompts.exceptions.join("|"));
    ASSERT_GE(prompts.messages.size(), 2u);
    EXPECT_EQ(prompts.messages[1].kind, MsgKind::Question);
    EXPECT_EQ(prompts.messages[1].buttons, MsgButtons::YesNoCancel);
    EXPECT_TRUE(prompts.messages[1].text.contains(date)) << str(prompts.messages[1].text);
    EXPECT_EQ(prompts.lastText(), finalReport("second.img"));
    EXPECT_EQ(backups, 1) << "the defaults were not backed up over the copy";
    EXPECT_EQ(icons()[1], -1) << "no done mark for a backup that did not run";
    EXPECT_EQ(readFile(settingsFile("satellites.xml")), kept);
    ASSERT_TRUE(box->waitForBoot(boots + 1));
    EXPECT_EQ(boxSettings(), original);
    EXPECT_FALSE(kept::restorePending(folders.SettingsDir));
}

// The first login works and the one after the restart does not. The image is written by then, so
// this ends with a message instead of an exception, and the settings stay pending.
TEST_F(FlashRunBox, FreshLoginRefusedAfterTheRestart) {
    startBox();
    onLine = [this](const QString &line) {
        // The line arrives while the first session is still open, so the refusal only meets the
        // login after the restart.
        if (line.contains("--- REBOOT ---"))
            box->refuseLogin(true);
    };
    answerYesAndDrop(makeCramfs("refused.img"));
    EXPECT_TRUE(prompts.exceptions.isEmpty()) << str(prompts.exceptions.join("|"));
    ASSERT_EQ(prompts.messages.size(), 2u) << str(prompts.texts().join("|"));
    EXPECT_EQ(prompts.messages[1].kind, MsgKind::Error);
    EXPECT_EQ(prompts.messages[1].text, "T35 " + connection.IP() + "\rT36");
    EXPECT_EQ(icons()[6], 2);
    EXPECT_TRUE(c.LB_flash->text().isEmpty());
    EXPECT_EQ(restores, 0);
    EXPECT_TRUE(kept::restorePending(folders.SettingsDir));
    EXPECT_TRUE(windowEnabled());
    EXPECT_TRUE(tempDirGone());
}

// When a folder of the user's own is chosen, it is the source for the restore, so the program must
// not write a backup or a marker into it.
TEST_F(FlashRunBox, OwnFolderModeTakesNoBackupAndRestoresFromTheOwnFolder) {
    startBox();
    // The user's own folder holds the channel lists to send after the flash.
    const QString own = work.filePath("my settings");
    for (const std::string &name : box->listDir(Enigma))
        writeFile(own + "/" + qs(name), bytes(box->readFile(Enigma + name)));
    writeFile(own + "/satellites.xml", bytes(box->readFile("/var/etc/satellites.xml")));
    // A list the box never had: finding it there afterwards proves that the files came from this
    // folder.
    writeFile(own + "/userbouquet.mine.tv", "#NAME Mine\n");
    folders.UseProgramSettingsDir = false;
    // Set after the box has started and before the drop, with the slash at its end that the
    // fixture's folder setting uses here.
    folders.SettingsDir = own + "/";
    const int boots = box->boots();
    answerYesAndDrop(makeCramfs("own.img"));
    EXPECT_TRUE(prompts.exceptions.isEmpty()) << str(prompts.exceptions.join("|"));
    EXPECT_EQ(prompts.lastText(), finalReport("own.img"));
    EXPECT_EQ(backups, 0);
    EXPECT_EQ(restores, 1);
    EXPECT_EQ(icons(), (std::vector<int>{1, -1, 1, 1, 1, 1, 1, 1})) << "step 1 keeps no icon";
    ASSERT_TRUE(box->waitForBoot(boots + 1));
    EXPECT_EQ(box->readFile(Enigma + "userbouquet.mine.tv"), "#NAME Mine\n");
    EXPECT_FALSE(QFileInfo::exists(own + "/" + kept::PendingMarker));
}

// The telnet login is refused from the beginning. Nothing was uploaded or erased, so one error
// message is enough, and the page has to show the failure at step 0.
TEST_F(FlashRunBox, SessionThatCannotBeOpenedFailsStepZero) {
    startBox();
    box->refuseLogin(true);
    answerYesAndDrop(makeCramfs("closed.img"));
    EXPECT_TRUE(prompts.exceptions.isEmpty()) << str(prompts.exceptions.join("|"));
    // The question and the error message; the refusal does not become an exception.
    ASSERT_EQ(prompts.messages.size(), 2u) << str(prompts.texts().join("|"));
    EXPECT_EQ(prompts.messages[1].text, "T33 " + connection.IP() + "\rT34\rT37");
    EXPECT_EQ(icons(), (std::vector<int>{2, -1, -1, -1, -1, -1, -1, -1}));
    EXPECT_EQ(c.LBL_step_0B->text(), "T32");
    EXPECT_EQ(c.LBL_step_0B->palette().color(QPalette::WindowText), QColor(255, 0, 0));
    EXPECT_TRUE(c.LBL_step[0]->font().bold()) << "step 0's label stays bold";
    EXPECT_TRUE(c.LB_flash->text().isEmpty());
    EXPECT_TRUE(c.LB_flash->isVisible());
    EXPECT_FALSE(flashPage->flashtimer.isActive());
    EXPECT_TRUE(recent.RecentImages.isEmpty()) << "joins the list only once a session is open";
    EXPECT_TRUE(windowEnabled());
    EXPECT_TRUE(tempDirGone());
}

// The flash itself succeeds and only the last step fails. The report has to say both, and the copy
// must stay pending because the box is now without its settings.
TEST_F(FlashRunBox, SettingsRestoreThatFailsIsReportedAndTheCopyKept) {
    startBox();
    // The FTP session after the restart ends soon after its login, in the middle of the restore.
    onLine = [this](const QString &line) {
        // Setting the limit at this line leaves the earlier FTP work of the run alone and hits
        // only the session opened after the restart.
        if (line.contains("--- REBOOT ---"))
            box->dropFtpAfterCommands(6);
    };
    answerYesAndDrop(makeCramfs("restore-fails.img"));
    EXPECT_TRUE(prompts.exceptions.isEmpty()) << str(prompts.exceptions.join("|"));
    // The question, the error from the settings transfer and the final report.
    ASSERT_EQ(prompts.messages.size(), 3u) << str(prompts.texts().join("|"));
    EXPECT_EQ(prompts.messages[1].kind, MsgKind::Error) << "the settings section's message";
    EXPECT_FALSE(prompts.messages[1].text.isEmpty());
    EXPECT_EQ(prompts.messages[2].text, finalReport("restore-fails.img") + "\rT36");
    // The attempt counts although it failed; step 7 therefore shows failed and not the missing
    // icon of a restore that was never started.
    EXPECT_EQ(restores, 1);
    EXPECT_EQ(icons(), (std::vector<int>{1, 1, 1, 1, 1, 1, 1, 2}));
    EXPECT_TRUE(kept::restorePending(folders.SettingsDir)) << "the copy waits for another try";
    EXPECT_TRUE(windowEnabled());
    EXPECT_TRUE(tempDirGone());
}

} // namespace
