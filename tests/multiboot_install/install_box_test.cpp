// The image install against the simulated box, which runs the real unpack script and unc with
// real SquashFS loop mounts.
#include "install_fixture.h"

#include "core/TextHelpers.h"
#include "link/BoxShell.h"
#include "multiboot/ImageNames.h"
#include "multiboot/Leftovers.h"
#include "tests/support/CaseNames.h"

#include <QRandomGenerator>
#include <unistd.h>

using namespace bl;
using namespace bl::test;

namespace {

// Gives the hard disk tests their common start and their check for leftovers. A test starts the
// box, lays out what the dialogs will answer (prompts.answers, answerName, the check boxes), and
// then calls drop, which runs the install to its end or its failure. The expectations can
// therefore follow drop directly and look at the prompts, the step icons, the medium and state.
class Install : public InstallBox {
protected:
    // A hard disk holding a boot menu with one disk image, the flash image running.
    void startWithMedium(SimBox::Options options = SimBox::Options()) {
        startBox(options);
        MultibootSetup setup;
        setup.flashName = "Flash";
        setup.images = {"Alpha"};
        // Entry 0 is the flash image, so entry 1 is Alpha, which lies in folder image/0. Entry
        // numbers are thus one higher than folder numbers.
        setup.defaultEntry = 1;
        box->setupMultiboot(Medium::Hdd, setup);
        search();
        ASSERT_EQ(state->MountPoint, "/hdd");
        ASSERT_EQ(state->ImageNames(), QStringList({"Alpha"}));
    }
    // The counter gives each call its own source directory (img1, img2 and so on), so a test can
    // drop several images without one build disturbing another. The dropped file is still called
    // test-image-1.08.img each time.
    TestImage image(bool withVarInit = true, bool broken = false) {
        return MakeTestImage(work.filePath(QStringLiteral("img%1").arg(++images)), withVarInit,
                             broken);
    }
    // What the unpack leaves in the medium's root besides tools/ and image/.
    QStringList workingFiles() const {
        QStringList left;
        for (const char *name : {"img", "un", "unc", "sqsh.tmp", "sqshdir"})
            if (mediumHas(Medium::Hdd, name))
                left << name;
        return left;
    }
    int images = 0;
};

TEST_F(Install, ImageGoesIntoTheNextFolderWithBootScriptPatchAndSettings) {
    startWithMedium();
    const TestImage img = image();
    prompts.answers = {MsgResult::Yes};
    // The name holds a command substitution on purpose: it must reach Image.info and the boot menu
    // as plain text.
    answerName("Beta $(x)", true);
    drop(img.path);

    // Stops here when the install threw, so that the exception's text is reported instead of a row
    // of failed file checks.
    ASSERT_TRUE(prompts.exceptions.isEmpty()) << str(prompts.exceptions.join("|"));
    EXPECT_TRUE(install->LastInstallSucceeded) << str(prompts.texts().join("|"));
    EXPECT_EQ(prompts.lastText(), "T83");
    // The proposal for test-image-1.08.img is exactly 16 characters long, the most the edit takes:
    // the dot is still in it, the letters after it are not.
    EXPECT_EQ(proposedNames, QStringList({"test-image-1.08."}));

    // The merged trees: SquashFS first, CRAMFS laid over it, var_init moved into var.
    const std::string f = "image/1/";
    EXPECT_EQ(mediumFile(Medium::Hdd, f + "usr/share/readme"), "from squashfs\n");
    EXPECT_EQ(mediumFile(Medium::Hdd, f + "etc/issue"), "Test image\n");
    EXPECT_EQ(mediumFile(Medium::Hdd, f + "etc/version"), "cramfs\n");
    EXPECT_EQ(mediumFile(Medium::Hdd, f + "bin/hello"), "#!/bin/sh\necho hello\n");
    EXPECT_EQ(mediumFile(Medium::Hdd, f + "var/etc/init.txt"), "initial settings\n");
    EXPECT_FALSE(mediumHas(Medium::Hdd, f + "var_init"));
    EXPECT_FALSE(mediumHas(Medium::Hdd, f + "root"));
    // Boot script, Image.info, the start-up script patched and the original kept.
    EXPECT_EQ(qs(mediumFile(Medium::Hdd, f + "go")),
              QString::fromLatin1(payloadBytesByResource("GO")));
    EXPECT_EQ(mediumFile(Medium::Hdd, f + "Image.info"), "name=Beta $(x)\n");
    // The start-up script is checked twice: rcS_org must equal the test image's script byte for
    // byte, while rcS has the marker comment in two places and keeps its other lines.
    EXPECT_EQ(mediumFile(Medium::Hdd, f + "etc/init.d/rcS_org"), kTestRcS.toStdString());
    EXPECT_EQ(mediumFile(Medium::Hdd, f + "etc/init.d/rcS"),
              "#!/bin/sh\nmount -t proc proc /proc\n# Line removed by Brimmerlode\n"
              "# Line removed by Brimmerlode\necho started\n");
    struct stat st {};
    ASSERT_EQ(::stat((box->mediumDir(Medium::Hdd) + "/" + f + "etc/init.d/rcS").c_str(), &st), 0);
    // The mask drops the file type bits of st_mode and leaves the permissions. Both scripts must
    // be executable in the new image.
    EXPECT_EQ(st.st_mode & 0777, 0755u);
    ASSERT_EQ(::stat((box->mediumDir(Medium::Hdd) + "/" + f + "go").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0755u);
    // The box's settings, the whole set with the timer list, in the image's var.
    EXPECT_EQ(mediumFile(Medium::Hdd, f + "var/etc/satellites.xml"),
              box->readFile("/var/etc/satellites.xml"));
    // Checks both directions for every file in the box's directory: what isRestoreName accepts
    // must have arrived in the image, and what it rejects must not be there.
    for (const std::string &name : box->listDir("/var/tuxbox/config/enigma")) {
        const bool settingsFile = SettingsTransfer::isRestoreName(qs(name), true, true);
        EXPECT_EQ(mediumHas(Medium::Hdd, f + "var/tuxbox/config/enigma/" + name), settingsFile)
            << name;
    }
    // The boot menu lists the new image as the default; the working files are gone.
    const BootMenu menu = menuOn(Medium::Hdd);
    EXPECT_EQ(menu.images, QStringList({"Alpha", "Beta $(x)"}));
    // Counting from the flash image at 0, Alpha is 1 and the new image 2. The entry count of 3
    // below includes the flash image, so it is one more than the images listed.
    EXPECT_EQ(menu.defaultEntry, 2);
    EXPECT_EQ(state->EntryCount, 3);
    EXPECT_EQ(state->DefaultEntry, 2);
    // The page's label shows the same entry count as state, flash image included.
    EXPECT_EQ(ST_immagini.text(), "T74 3");
    EXPECT_EQ(workingFiles(), QStringList());
    // Icon value 1 marks a step that was carried out; the failure tests expect 2, and -1 stands
    // for no icon. All six steps must show 1 here.
    for (int step = 0; step < 6; ++step)
        EXPECT_EQ(stepState(step), 1) << step;
    // The install's settings copy lived in TempDir, which is gone with the session.
    EXPECT_FALSE(QFileInfo::exists(temp.path()));
    EXPECT_FALSE(session->IsOpen());
    EXPECT_EQ(softReboots, 0);
}

// With and without var_init, with and without the copy option.
struct SettingsCase {
    bool varInit;
    bool copy;
    bool noIniMessage;    // texts 180-185 shown
    bool settingsInImage; // the box's satellites.xml in the image's var/etc
    int step4;            // the icon of step 4 (-1 none)
};

class InstallSettings : public Install, public ::testing::WithParamInterface<SettingsCase> {};

TEST_P(InstallSettings, CopyFollowsTheOptionAndTheInitialSettings) {
    const SettingsCase c = GetParam();
    startWithMedium();
    copyBox.setChecked(c.copy);
    const TestImage img = image(c.varInit);
    prompts.answers = {MsgResult::Yes};
    // Called without a name, this leaves the proposed one in place, which is why the boot menu
    // below lists test-image-1.08. with its dot.
    answerName();
    drop(img.path);

    ASSERT_TRUE(prompts.exceptions.isEmpty()) << str(prompts.exceptions.join("|"));
    EXPECT_TRUE(install->LastInstallSucceeded);
    EXPECT_EQ(prompts.lastText(), "T83");
    const QString noIni = "T180\rT181\rT182\rT183\r\rT184\rT185";
    // Looks for one prompt whose whole text equals noIni, not for a part of a text, so a missing
    // line in the message fails the row that expects it.
    EXPECT_EQ(prompts.texts().contains(noIni), c.noIniMessage);
    EXPECT_EQ(mediumHas(Medium::Hdd, "image/1/var/etc/satellites.xml"), c.settingsInImage);
    EXPECT_EQ(mediumHas(Medium::Hdd, "image/1/var/etc/init.txt"), c.varInit);
    EXPECT_EQ(stepState(Step4), c.step4);
    // Step 0b follows the copy option alone. With the option set and no var_init it still shows 1,
    // although step 4 then ends with 2 because the settings found no place in the image.
    EXPECT_EQ(stepState(Step0b), c.copy ? 1 : -1);
    EXPECT_EQ(menuOn(Medium::Hdd).images, QStringList({"Alpha", "test-image-1.08."}));
    EXPECT_EQ(workingFiles(), QStringList());
}

INSTANTIATE_TEST_SUITE_P(Table, InstallSettings,
                         ::testing::Values(SettingsCase{true, false, false, false, -1},
                                           SettingsCase{false, true, true, false, 2},
                                           SettingsCase{false, false, false, false, -1}),
                         ::bl::test::namedBy([](const SettingsCase &c) {
                             return std::string(c.varInit ? "initial settings"
                                                          : "no initial settings") +
                                    (c.copy ? " copied" : " not copied");
                         }));

// The settings copy into the new image fails after the image has joined the boot menu: the box
// restarts while the copy makes the image's settings folders, or its FTP session ends as the
// settings go up. The report says that the image is installed, that its settings are not, and
// why; the free space shows what the medium holds now.
struct SettingsCopyFailure {
    const char *name;
    bool reboot; // else the FTP session ends
};

void PrintTo(const SettingsCopyFailure &c, std::ostream *os) {
    *os << c.name;
}

class InstallSettingsCopyFails : public Install,
                                 public ::testing::WithParamInterface<SettingsCopyFailure> {};

TEST_P(InstallSettingsCopyFails, ReportSaysTheSettingsWereNotCopiedAndWhy) {
    const SettingsCopyFailure c = GetParam();
    startWithMedium();
    const QString freeBefore = ST_MBfreeSpace.text();
    ASSERT_FALSE(freeBefore.isEmpty());
    // The fault strikes once the box's shell has received the first of the two mkdir -p lines
    // (the shell's own record of what it received, whole, however the echo comes in pieces).
    bool struck = false;
    const auto settingsFoldersStarted = [this] {
        for (const std::string &line : box->commandLines())
            if (line.find("mkdir -p '/hdd/image/1/var/etc'") != std::string::npos)
                return true;
        return false;
    };
    session->Channel.setLineObserver([&](const QString &l) {
        lines << l;
        if (struck || !settingsFoldersStarted())
            return;
        struck = true;
        if (c.reboot) {
            box->reboot();
            for (int i = 0; i < 500 && box->state() == "up"; ++i)
                ::usleep(10000);
        } else {
            box->dropFtpAfterCommands(1);
        }
    });
    copyBox.setChecked(true);
    prompts.answers = {MsgResult::Yes};
    answerName("Kept", true);
    drop(image().path);
    ASSERT_TRUE(struck);

    EXPECT_FALSE(install->LastInstallSucceeded);
    EXPECT_FALSE(prompts.texts().contains("T83")) << str(prompts.texts().join("|"));
    EXPECT_EQ(menuOn(Medium::Hdd).images, QStringList({"Alpha", "Kept"}));
    EXPECT_EQ(stepState(Step3), 1);
    EXPECT_EQ(stepState(Step4), 2);
    const QString installed = "The image has been installed and is in the boot menu, but the "
                              "box's settings were not copied into it (or not all of them).";
    QStringList report;
    if (c.reboot) {
        // The error's own form: the stage, the reason, what the box holds.
        ASSERT_EQ(prompts.exceptions.size(), 1) << str(prompts.texts().join("|"));
        report = prompts.exceptions[0].split('\r');
        ASSERT_EQ(report.size(), 3) << str(prompts.exceptions[0]);
        EXPECT_EQ(report[0], "error while installing");
        EXPECT_EQ(report[2], installed);
        EXPECT_TRUE(report[1].contains("connection")) << str(report[1]);
    } else {
        ASSERT_TRUE(prompts.exceptions.isEmpty()) << str(prompts.exceptions.join("|"));
        const QStringList errors = errorTexts();
        ASSERT_EQ(errors.size(), 1) << str(prompts.texts().join("|"));
        report = errors[0].split('\r');
        ASSERT_GE(report.size(), 2) << str(errors[0]);
        EXPECT_EQ(report[0], installed);
        EXPECT_TRUE(errors[0].contains("FTP")) << str(errors[0]);
        // The shell still answers: the free space shown is the medium's now, with the image.
        const QString freeAfter = ST_MBfreeSpace.text();
        EXPECT_NE(freeAfter, freeBefore);
        search();
        EXPECT_EQ(freeAfter, ST_MBfreeSpace.text());
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, InstallSettingsCopyFails,
                         ::testing::Values(SettingsCopyFailure{"BoxRestarts", true},
                                           SettingsCopyFailure{"FtpSessionEnds", false}),
                         [](const ::testing::TestParamInfo<SettingsCopyFailure> &info) {
                             return info.param.name;
                         });

TEST_F(Install, BrokenSquashfsPartEndsWithTheErrorAndLeavesNothing) {
    startWithMedium();
    const std::string menuBefore = mediumFile(Medium::Hdd, "tools/lcdmenu.conf");
    const TestImage img = image(true, true);
    prompts.answers = {MsgResult::Yes};
    answerName();
    drop(img.path);

    EXPECT_TRUE(prompts.exceptions.isEmpty()) << str(prompts.exceptions.join("|"));
    EXPECT_FALSE(install->LastInstallSucceeded);
    EXPECT_EQ(errorTexts(), QStringList({"T143"}));
    // The unpack failed: its step has the failed mark, the finish never started.
    EXPECT_EQ(stepState(Step2), 2);
    EXPECT_EQ(stepState(Step3), -1);
    EXPECT_FALSE(mediumHas(Medium::Hdd, "image/1"));
    EXPECT_EQ(workingFiles(), QStringList());
    EXPECT_EQ(mediumFile(Medium::Hdd, "tools/lcdmenu.conf"), menuBefore);
    EXPECT_EQ(state->ImageNames(), QStringList({"Alpha"}));
    EXPECT_EQ(state->EntryCount, 2);
    EXPECT_FALSE(session->IsOpen());
}

TEST_F(Install, ScriptThatEndsBeforeDoneIsAnError) {
    startWithMedium();
    // An unpack script that returns to the shell without its last line.
    payloadOverrides["UN"] = "#!/bin/sh\necho \"--- DD\"\nexit 1\n";
    const TestImage img = image();
    prompts.answers = {MsgResult::Yes};
    answerName();
    drop(img.path);

    EXPECT_TRUE(prompts.exceptions.isEmpty()) << str(prompts.exceptions.join("|"));
    EXPECT_FALSE(install->LastInstallSucceeded);
    EXPECT_EQ(errorTexts(), QStringList({"T143"}));
    EXPECT_EQ(stepState(Step2), 2);
    EXPECT_EQ(stepState(Step3), -1);
    EXPECT_EQ(workingFiles(), QStringList());
    EXPECT_FALSE(mediumHas(Medium::Hdd, "image/1"));
    EXPECT_EQ(menuOn(Medium::Hdd).images, QStringList({"Alpha"}));
}

TEST_F(Install, UnpackThatNeverEndsRunsOutOfTime) {
    startWithMedium();
    // A stand-in that hangs (sleep is no command of the old box's: it runs with every applet).
    payloadOverrides["UN"] = "#!/bin/busybox sh\necho \"--- DD\"\nsleep 30\n";
    install->UnpackMs = 1500;
    const TestImage img = image();
    prompts.answers = {MsgResult::Yes};
    answerName();
    drop(img.path);

    ASSERT_EQ(prompts.exceptions.size(), 1);
    EXPECT_TRUE(prompts.exceptions.at(0).contains("did not answer in time"))
        << str(prompts.exceptions.at(0));
    EXPECT_FALSE(install->LastInstallSucceeded);
    EXPECT_FALSE(prompts.texts().contains("T83"));
    EXPECT_FALSE(session->IsOpen());
    EXPECT_TRUE(ST_mbinstall.text().isEmpty());
    EXPECT_FALSE(install->MBFlashTimer.isActive());
    EXPECT_EQ(menuOn(Medium::Hdd).images, QStringList({"Alpha"}));
}

TEST_F(Install, BrokenUploadEndsTheInstallAndRemovesTheWorkingFiles) {
    startWithMedium();
    const TestImage img = image();
    // The FTP connection drops in the middle of the image's upload (the tools are smaller).
    box->dropFtpAfterBytes(img.size / 2);
    prompts.answers = {MsgResult::Yes};
    answerName();
    copyBox.setChecked(false);
    drop(img.path);

    ASSERT_EQ(prompts.exceptions.size(), 1) << str(prompts.texts().join("|"));
    // The message has three parts separated by carriage returns: what was being done, the cause,
    // and the state in which the medium was left.
    const QStringList lines = prompts.exceptions[0].split('\r');
    ASSERT_EQ(lines.size(), 3) << str(prompts.exceptions[0]);
    EXPECT_EQ(lines[0], "error while installing");
    EXPECT_TRUE(lines[1].contains("FTP")) << str(lines[1]);
    EXPECT_EQ(lines[2], "The image was not installed; the boot menu and the images on the hard "
                        "disk are as they were. Anything the install left there is removed by "
                        "the next install or restore.");
    EXPECT_FALSE(install->LastInstallSucceeded);
    EXPECT_EQ(stepState(Step1), 2) << "the upload step shows its failure";
    // Only the FTP transfer broke here, so the install could still remove its files. In the next
    // test the whole box goes down and they stay.
    EXPECT_EQ(workingFiles(), QStringList());
    EXPECT_FALSE(mediumHas(Medium::Hdd, "image/1"));
    EXPECT_EQ(menuOn(Medium::Hdd).images, QStringList({"Alpha"}));
}

TEST_F(Install, FailedInstallLeavesNothingThatBlocksTheNextOne) {
    startWithMedium();
    const std::string alphaInfo = mediumFile(Medium::Hdd, "image/0/Image.info");
    // An empty text would make the comparison at the end of the test meaningless, so the file must
    // have content to begin with.
    ASSERT_FALSE(alphaInfo.empty());
    // The box goes down in the middle of the unpack: the telnet session is lost and the folder,
    // the image and the unpack's files stay on the hard disk.
    bool cut = false;
    // The observer goes on recording into lines and restarts the box at the first line with "---
    // UNC". It stays in place for the second install too; since cut is true by then, that run is
    // not interrupted.
    session->Channel.setLineObserver([this, &cut](const QString &l) {
        lines << l;
        if (!cut && l.contains("--- UNC")) {
            cut = true;
            box->reboot();
        }
    });
    copyBox.setChecked(false);
    prompts.answers = {MsgResult::Yes};
    answerName("First", true);
    drop(image().path);
    // Makes sure that the failure below comes from the restart and not from something that went
    // wrong before the unpack.
    ASSERT_TRUE(cut);
    ASSERT_EQ(prompts.exceptions.size(), 1) << str(prompts.texts().join("|"));
    EXPECT_FALSE(install->LastInstallSucceeded);
    ASSERT_TRUE(mediumHas(Medium::Hdd, "image/1")) << "the failed run left its folder";
    // The message says what stays on the medium and what becomes of it.
    EXPECT_TRUE(prompts.exceptions[0].endsWith(
        "Anything the install left there is removed by the next install or restore."))
        << str(prompts.exceptions[0]);
    EXPECT_EQ(menuOn(Medium::Hdd).images, QStringList({"Alpha"}));
    // The start of the test was the first boot, the cut caused the second. The next install needs
    // a box that is up again.
    ASSERT_TRUE(box->waitForBoot(2));

    // The next install removes the leftovers, says so, and installs into folder 1.
    prompts.clear();
    prompts.answers = {MsgResult::Yes};
    answerName("Second", true);
    // Which files stayed depends on how far the unpack had come, so the list is read from the disk
    // before the second install and each name is then looked for in its report.
    const QStringList leftBefore = workingFiles();
    drop(image().path);
    ASSERT_TRUE(prompts.exceptions.isEmpty()) << str(prompts.exceptions.join("|"));
    EXPECT_TRUE(install->LastInstallSucceeded) << str(prompts.texts().join("|"));
    const QString report = prompts.lastText();
    // The success text comes first and the removed leftovers follow after a carriage return.
    EXPECT_TRUE(report.startsWith("T83\r")) << str(report);
    EXPECT_TRUE(report.contains("/hdd/image/1")) << str(report);
    for (const QString &name : leftBefore)
        EXPECT_TRUE(report.contains("/hdd/" + name)) << str(name) << " " << str(report);
    // The name Second in folder 1 shows that the folder of the failed run was cleared and used
    // again, instead of the install moving on to folder 2.
    EXPECT_EQ(mediumFile(Medium::Hdd, "image/1/Image.info"), "name=Second\n");
    EXPECT_EQ(mediumFile(Medium::Hdd, "image/1/etc/version"), "cramfs\n");
    EXPECT_EQ(workingFiles(), QStringList());
    EXPECT_EQ(menuOn(Medium::Hdd).images, QStringList({"Alpha", "Second"}));
    // The image the boot menu listed is untouched.
    EXPECT_EQ(mediumFile(Medium::Hdd, "image/0/Image.info"), alphaInfo);
    EXPECT_TRUE(mediumHas(Medium::Hdd, "image/0/etc/init.d/rcS"));
}

TEST_F(Install, MarkedFolderBeyondTheBootMenuIsALeftoverAndTheListedOnesStay) {
    startWithMedium();
    // Half an image, marked as unfinished by the run that made it.
    box->writeFile("/hdd/image/1/keep", "half an image\n");
    box->writeFile("/hdd/image/1/" + str(UnfinishedMarkName()), "unfinished\n");
    box->writeFile("/hdd/img.tar", std::string(4096, 'x'));
    const std::string alphaInfo = mediumFile(Medium::Hdd, "image/0/Image.info");
    prompts.answers = {MsgResult::Yes};
    answerName();
    copyBox.setChecked(false);
    drop(image().path);

    ASSERT_TRUE(prompts.exceptions.isEmpty()) << str(prompts.exceptions.join("|"));
    EXPECT_TRUE(install->LastInstallSucceeded) << str(prompts.texts().join("|"));
    EXPECT_TRUE(prompts.lastText().contains("/hdd/image/1, /hdd/img.tar") ||
                prompts.lastText().contains("/hdd/img.tar, /hdd/image/1"))
        << str(prompts.lastText());
    EXPECT_FALSE(mediumHas(Medium::Hdd, "image/1/keep"));
    EXPECT_FALSE(mediumHas(Medium::Hdd, "img.tar"));
    EXPECT_EQ(mediumFile(Medium::Hdd, "image/0/Image.info"), alphaInfo);
    EXPECT_EQ(menuOn(Medium::Hdd).images.size(), 2);
    EXPECT_EQ(workingFiles(), QStringList());
}

TEST_F(Install, TooLittleRoomForTheUnpackIsRefusedBeforeTheUpload) {
    SimBox::Options options;
    // 20,000 KB is just enough for the install to ask its question, so the run gets as far as the
    // check that depends on the image's size. Four times 6 MB is 24,576 KB, which does not fit.
    options.hddFreeKb = 20000;
    startWithMedium(options);
    // A 6 MB image needs four times its size for the unpack.
    const QString big = work.filePath("big.img");
    // Starts with a proper test image and only lengthens it, so that the size is the one thing to
    // object to.
    QByteArray bytes = readHostFile(image().path);
    bytes.append(QByteArray(6 * 1024 * 1024, 'z'));
    writeHostFile(big, bytes);
    prompts.answers = {MsgResult::Yes};
    answerName();
    drop(big);

    EXPECT_EQ(
        errorTexts(),
        QStringList({"T138\rT214 " + QString::number(InstallSpaceNeededKb(bytes.size())) + " Kb"}));
    EXPECT_EQ(workingFiles(), QStringList());
    EXPECT_FALSE(mediumHas(Medium::Hdd, "image/1"));
}

// Names as the user leaves them: stored exactly in Image.info and the boot menu, and nothing of
// them runs on the box.
TEST_F(Install, NamesAreStoredExactlyAndRunNothing) {
    startWithMedium();
    copyBox.setChecked(false);
    // At most 16 characters, as the edit takes them.
    const QStringList names = {"it's \"$(touch x", "`touch x`;|&>y", "BL> a", " a "};
    int folder = 1;
    for (const QString &name : names) {
        prompts.answers = {MsgResult::Yes};
        answerName(name, true);
        drop(image().path);
        ASSERT_TRUE(install->LastInstallSucceeded) << str(name) << str(prompts.texts().join("|"));
        EXPECT_EQ(mediumFile(Medium::Hdd, "image/" + std::to_string(folder) + "/Image.info"),
                  "name=" + str(name) + "\n");
        ++folder;
    }
    EXPECT_EQ(menuOn(Medium::Hdd).images, QStringList({"Alpha"}) + names);
    for (const char *made : {"/x", "/y", "/tmp/x", "/tmp/y", "/hdd/x", "/hdd/y"})
        EXPECT_FALSE(box->exists(made)) << made;
    EXPECT_TRUE(prompts.exceptions.isEmpty()) << str(prompts.exceptions.join("|"));
}

TEST_F(Install, TypedNameIsFilteredAndMenuBreakingNamesAreRefused) {
    startWithMedium();
    copyBox.setChecked(false);
    // Underscores, commas, slashes, colons and backslashes become blanks.
    prompts.answers = {MsgResult::Yes};
    answerName("a_b,c/d:e\\f", true);
    drop(image().path);
    ASSERT_TRUE(install->LastInstallSucceeded);
    EXPECT_EQ(mediumFile(Medium::Hdd, "image/1/Image.info"), "name=a b c d e f\n");

    // No name at all is no entry anyone can choose.
    for (const QString &bad : {QString("XFree86"), QString("a=b"), QString(), QString("_ ,")}) {
        prompts.clear();
        prompts.answers = {MsgResult::Yes};
        answerName(bad, true);
        drop(image().path);
        EXPECT_FALSE(install->LastInstallSucceeded);
        ASSERT_EQ(errorTexts().size(), 1) << str(bad);
        EXPECT_TRUE(errorTexts().at(0).startsWith(DQ + CheckString(bad) + DQ))
            << str(errorTexts().at(0));
        EXPECT_FALSE(mediumHas(Medium::Hdd, "image/2")) << str(bad);
    }
    EXPECT_EQ(menuOn(Medium::Hdd).images, QStringList({"Alpha", "a b c d e f"}));
}

TEST_F(Install, FifthImageGoesToFolderFourAndKeepsTheDefaultWhenAsked) {
    startBox();
    MultibootSetup setup;
    setup.images = {"A", "B", "C", "D"};
    setup.defaultEntry = 2;
    box->setupMultiboot(Medium::Hdd, setup);
    search();
    ASSERT_EQ(state->EntryCount, 5);
    copyBox.setChecked(false);
    // Without this option the new image is added but the default stays at entry 2, which is B.
    defaultBox.setChecked(false);
    prompts.answers = {MsgResult::Yes};
    answerName("E", true);
    drop(image().path);

    ASSERT_TRUE(install->LastInstallSucceeded) << str(prompts.texts().join("|"));
    // The unpack is started exactly once, with the target folder and the mount point as its
    // arguments. Folders 0 to 3 are taken, so the fifth image gets 4.
    EXPECT_EQ(sent("/hdd/un "), QStringList({"/hdd/un image/4 /hdd"}));
    EXPECT_EQ(mediumFile(Medium::Hdd, "image/4/Image.info"), "name=E\n");
    EXPECT_EQ(state->EntryCount, 6);
    EXPECT_EQ(state->DefaultEntry, 2);
    const BootMenu menu = menuOn(Medium::Hdd);
    EXPECT_EQ(menu.images, QStringList({"A", "B", "C", "D", "E"}));
    EXPECT_EQ(menu.defaultEntry, 2);
}

TEST_F(Install, LargeImageOnTheUsbStickThenTheSoftReboot) {
    SimBox::Options options;
    options.usb = bl::test::UsbStick::Disc;
    startBox(options);
    MultibootSetup setup;
    setup.images = {"Alpha"};
    box->setupMultiboot(Medium::UsbStick, setup);
    search();
    ASSERT_EQ(state->MountPoint, "/mnt/usb");
    copyBox.setChecked(false);
    rebootBox.setChecked(true);
    // Larger than the flash page's limit of 6,291,456 bytes: no limit applies here.
    const QString dir = work.filePath("large");
    QByteArray blob(7 * 1024 * 1024, '\0');
    QRandomGenerator random(7);
    // Random data hardly compresses, so the 7 MB blob keeps the packed image above the limit. The
    // fixed seed gives the same bytes in every run, and the count is divided by four because
    // fillRange counts 32-bit words.
    random.fillRange(reinterpret_cast<quint32 *>(blob.data()), blob.size() / 4);
    // Has to be written before MakeTestImage runs on this directory, which packs the blob into the
    // SquashFS part.
    writeHostFile(dir + "/sq/usr/blob", blob);
    const TestImage img = MakeTestImage(dir);
    // Guards the test's purpose: with a smaller image it would pass without showing anything about
    // the limit.
    ASSERT_GT(img.size, 6291456);
    prompts.answers = {MsgResult::Yes};
    answerName("Big", true);
    // Read before the install, so that the wait at the end can tell a new boot from the earlier
    // ones.
    const int boots = box->boots();
    drop(img.path);

    ASSERT_TRUE(install->LastInstallSucceeded) << str(prompts.texts().join("|"));
    EXPECT_EQ(mediumFile(Medium::UsbStick, "image/1/Image.info"), "name=Big\n");
    EXPECT_EQ(readHostFile(qs(box->mediumDir(Medium::UsbStick) + "/image/1/usr/blob")), blob);
    EXPECT_EQ(menuOn(Medium::UsbStick).images, QStringList({"Alpha", "Big"}));
    // The reboot is checked in three places: the page's own counter, the request that reached the
    // box's web server, and the box actually starting again.
    EXPECT_EQ(softReboots, 1);
    bool asked = false;
    for (const auto &r : box->webRequests())
        asked = asked || (r.path == "/cgi-bin/admin" && r.param("command") == "reboot");
    EXPECT_TRUE(asked);
    EXPECT_TRUE(box->waitForReboot(boots));
}

TEST_F(Install, NoQuestionWithoutRoomAndNoRebootAfterAFailure) {
    // 19,999 KB free: refused before the file is looked at; 20,000: the install asks.
    for (long long freeKb : {19999LL, 20000LL}) {
        SimBox::Options options;
        options.hddFreeKb = freeKb;
        // The old simulated box is taken down before the next one starts with a different amount
        // of free space.
        box.reset();
        startWithMedium(options);
        prompts.clear();
        // The reboot option is on in both rounds, so the zero below shows that neither a refusal
        // nor an answer of No leads to a reboot.
        rebootBox.setChecked(true);
        prompts.answers = {MsgResult::No};
        drop(image().path);
        if (freeKb < 20000) {
            EXPECT_EQ(prompts.texts(), QStringList({"T138\rT139"}));
            // No question was asked in this round, so the prepared No is still waiting and is
            // discarded.
            prompts.answers.clear();
        } else {
            ASSERT_EQ(prompts.messages.size(), 1u);
            EXPECT_EQ(prompts.messages[0].kind, MsgKind::Question);
            EXPECT_TRUE(prompts.messages[0].text.startsWith("T28 \"test-image-1.08.img\"?"));
        }
        EXPECT_EQ(softReboots, 0);
        EXPECT_TRUE(box->webRequests().empty());
    }
}

} // namespace

namespace {

TEST_F(InstallBox, ShellHelpersReadStatusSizesAndGiveUpInTime) {
    startBox();
    box->writeFile("/hdd/some file", std::string(12345, 'x'));
    SessionCloser closer(*session);
    ASSERT_TRUE(session->TempDirAndConnect(false));
    BoxShell shell(*session);
    shell.PromptMs = 1000;
    EXPECT_EQ(shell.RunStatus("true"), 0);
    EXPECT_EQ(shell.RunStatus("false"), 1);
    EXPECT_EQ(shell.RunStatus("sh -c 'exit 7'"), 7);
    EXPECT_TRUE(shell.Exists("/hdd/some file"));
    EXPECT_FALSE(shell.Exists("/hdd/no such file"));
    EXPECT_EQ(shell.FileSize("/hdd/some file"), 12345);
    EXPECT_EQ(shell.FileSize("/hdd/no such file"), -1);
    EXPECT_EQ(shell.BoxFileSize("/hdd/some file"), 12345);
    const QString free = state->MB_FREE_SPACE("/hdd", shell.PromptMs);
    EXPECT_EQ(free, QString::number(state->FreeSpaceKb));
    EXPECT_GT(state->FreeSpaceKb, 0);
    EXPECT_EQ(state->MB_FREE_SPACE("/mnt/usb", shell.PromptMs), QString());
    // A command that keeps the shell busy beyond the bound.
    EXPECT_THROW(shell.Run("read -r x"), BoxTimeout); // waits for a line that never comes
}

// The box's old ls prints an eight-character group with nothing after it and the size in nine
// columns: the two run together for a file of 100,000,000 bytes or more.
TEST_F(InstallBox, FileSizeReadsTheOldLsLayout) {
    startBox();
    box->writeFile("/etc/group", "rootgrp8:x:0:\n");
    box->writeFile("/hdd/big", "");
    ASSERT_EQ(::truncate(box->path("/hdd/big").c_str(), 123456789), 0);
    box->writeFile("/hdd/small", std::string(4321, 'x'));
    SessionCloser closer(*session);
    ASSERT_TRUE(session->TempDirAndConnect(false));
    BoxShell shell(*session);
    shell.PromptMs = 5000;
    EXPECT_EQ(shell.FileSize("/hdd/big"), 123456789);
    EXPECT_TRUE(transcriptHas("rootgrp8123456789"))
        << "not the old layout: " << str(lines.join("|"));
    EXPECT_EQ(shell.FileSize("/hdd/small"), 4321);
    EXPECT_EQ(shell.FileSize("/hdd/none"), -1);
    // A listing without a size it can read is said as such, not taken for a missing file.
    try {
        (void)shell.FileSize("/dev/null");
        ADD_FAILURE() << "a device's listing gave a size";
    } catch (const PlatformError &e) {
        EXPECT_TRUE(e.text().contains("shows no size that can be read for /dev/null"))
            << str(e.text());
    }
}

// What the program reads from the box's answers beyond the prompt does not depend on where the
// box's output is cut into packets: each answer cut at every position reads the same.
class CutAnswer : public InstallBox, public ::testing::WithParamInterface<std::string> {};

TEST_P(CutAnswer, ReadsTheSameCutAtEveryPosition) {
    SimBox::Options options;
    options.usb = bl::test::UsbStick::Disc;
    startBox(options);
    box->writeFile("/hdd/some file", std::string(12345, 'x'));
    SessionCloser closer(*session);
    ASSERT_TRUE(session->TempDirAndConnect(false));
    BoxShell shell(*session);
    shell.PromptMs = 5000;
    ASSERT_EQ(usb->MOUNT_USB_STICK(true), "disc");
    const QString hddFree = state->MB_FREE_SPACE("/hdd", shell.PromptMs);
    const QString usbFree = state->MB_FREE_SPACE("/mnt/usb", shell.PromptMs);
    ASSERT_FALSE(hddFree.isEmpty());
    ASSERT_FALSE(usbFree.isEmpty());

    struct Answer {
        const char *what;
        std::string mark; // where the answer starts in the box's output
        int minLength;    // the answer is at least this long (its line end included)
        std::function<void()> read;
    };
    const std::vector<Answer> all = {
        {"Status", "@RC", 7, [&] { EXPECT_EQ(shell.RunStatus("false"), 1); }},
        {"LsLong", "@SZ=", 70, [&] { EXPECT_EQ(shell.FileSize("/hdd/some file"), 12345); }},
        {"MountTable", "@MU=", 10, [&] { EXPECT_EQ(usb->MountedNode(shell), "disc"); }},
        {"DfHardDisk", "/dev/ide/", 75,
         [&] { EXPECT_EQ(state->MB_FREE_SPACE("/hdd", shell.PromptMs), hddFree); }},
        {"DfStick", "/dev/scsi/", 75,
         [&] { EXPECT_EQ(state->MB_FREE_SPACE("/mnt/usb", shell.PromptMs), usbFree); }},
    };
    std::vector<Answer> answers;
    for (const Answer &a : all)
        if (a.what == GetParam())
            answers.push_back(a);
    ASSERT_EQ(answers.size(), 1u);
    for (const Answer &a : answers) {
        // Every position inside the answer's line, up to right after its LF: the box cuts only
        // there, so the first position it does not cut at is past the line.
        int at = 1;
        for (; at < 200; ++at) {
            SCOPED_TRACE(std::string(a.what) + " cut at " + std::to_string(at));
            const int before = box->cutsMade();
            box->cutTelnetOutput(a.mark, at);
            try {
                a.read();
            } catch (const PlatformError &e) {
                ADD_FAILURE() << str(e.text()) << "\n"
                              << str(lines.mid(lines.size() - 6).join("|"));
            }
            if (HasFailure())
                return;
            if (box->cutsMade() == before)
                break;
        }
        EXPECT_GT(at, a.minLength) << a.what << ": cut at fewer positions than the answer has";
    }
    box->cutTelnetOutput("", 0);
}

INSTANTIATE_TEST_SUITE_P(Answers, CutAnswer,
                         ::testing::Values("Status", "LsLong", "MountTable", "DfHardDisk",
                                           "DfStick"),
                         [](const ::testing::TestParamInfo<std::string> &info) {
                             return info.param;
                         });

} // namespace
