// Every fault of the simulated box against every operation of the window, driven through the
// window's own controls. One table (kMatrix) holds every cell; one test body checks each cell's
// promises: the failure is reported as a failure, the window is usable again, the wait dialogs
// are closed, the temporary folder is gone, nothing on the PC is lost, the boot menu is unchanged,
// and the same operation succeeds once the fault is cleared. Cells where a fault cannot apply
// stay in the table with the reason and are skipped.
#include "app_fixture.h"
#include "archive/ArchiveFormat.h"
#include "flash/KeptSettings.h"
#include "multiboot/ImageLists.h"
#include "settings/SettingsTransfer.h"
#include "tests/box/SimBox.h"
#include "tests/multiboot_install/install_fixture.h"
#include "tests/support/NeedsRoot.h"
#include "widgets/TDragDropPanel.h"

#include <QCheckBox>
#include <QDirIterator>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QThread>
#include <QTimer>
#include <QToolButton>

#include <QRandomGenerator>
#include <atomic>
#include <fcntl.h>
#include <map>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

using namespace bl;
using bl::test::Medium;
using bl::test::SimBox;

namespace {

enum class Op {
    Flash,           // a CRAMFS image dropped on the Flash page, the settings kept
    FullBackup,      // the Flash page's backup button
    FullRestore,     // a full backup archive dropped on the Flash page
    SettingsSend,    // the Configure page's send button (own folder)
    SettingsReceive, // the Configure page's receive button
    Install,         // an image dropped on the Multiboot page's install sheet
    ImageBackup,     // the Multiboot page's backup button for the first disk image
    ImageRestore,    // a multiboot backup archive dropped on the install sheet
};

enum class Fault {
    TelnetInLogin, // the telnet session ends after a few bytes of the login dialogue
    TelnetInTool,  // ...in the middle of what the operation runs on the box
    FtpBytes,      // the FTP session ends after N data bytes of a transfer
    TmpFull,       // the box's /tmp has no room left
    WrongPassword, // the Configure page holds a wrong password
    StalledLogin,  // the box reads the password and then never answers
    RebootEarly,   // the box restarts in the middle of the operation and comes back
    NotComingBack, // the box goes down in the middle and stays down
};

// Where in an operation a fault strikes.
struct Point {
    enum Kind {
        Start,   // from the start (switches the box reads at each new session)
        Line,    // when the box's shell sends a line holding `text` (a tool's line, an echo)
        BoxFifo, // when the box's FTP server opens `text`, a FIFO put among the box's files
    } kind = Start;
    std::string text;
};

struct Cell {
    Op op;
    Fault fault;
    std::string notApplicable; // why the fault cannot apply; empty: the cell runs
    Point at{};                // where the fault strikes
    long long bytes = 0;       // the N of the telnet and FTP drops
};

const char *opName(Op op) {
    switch (op) {
    case Op::Flash:
        return "Flash";
    case Op::FullBackup:
        return "FullBackup";
    case Op::FullRestore:
        return "FullRestore";
    case Op::SettingsSend:
        return "SettingsSend";
    case Op::SettingsReceive:
        return "SettingsReceive";
    case Op::Install:
        return "Install";
    case Op::ImageBackup:
        return "ImageBackup";
    case Op::ImageRestore:
        return "ImageRestore";
    }
    return "?";
}

const char *faultName(Fault f) {
    switch (f) {
    case Fault::TelnetInLogin:
        return "TelnetDroppedInLogin";
    case Fault::TelnetInTool:
        return "TelnetDroppedInTool";
    case Fault::FtpBytes:
        return "FtpDropped";
    case Fault::TmpFull:
        return "TmpFull";
    case Fault::WrongPassword:
        return "WrongPassword";
    case Fault::StalledLogin:
        return "StalledLogin";
    case Fault::RebootEarly:
        return "RebootEarly";
    case Fault::NotComingBack:
        return "NotComingBack";
    }
    return "?";
}

using P = Point;
const std::string kNoTmp = "the operation does not use the box's /tmp (its files go to the medium "
                           "or to /var)";
const std::string kEnigma = "/var/tuxbox/config/enigma/";

// The matrix: every operation against every fault.
const std::vector<Cell> kMatrix = {
    // Flash with the settings kept.
    {Op::Flash, Fault::TelnetInLogin, "", {P::Line, "login: "}, 3},
    {Op::Flash, Fault::TelnetInTool, "", {P::Line, "Zw"}, 40}, // zw's erase
    {Op::Flash, Fault::FtpBytes, "", {}, 20000},
    {Op::Flash, Fault::TmpFull, "", {}, 0},
    {Op::Flash, Fault::WrongPassword, "", {}, 0},
    {Op::Flash, Fault::StalledLogin, "", {}, 0},
    // After the settings backup, as the television message announces the upload.
    {Op::Flash, Fault::RebootEarly, "", {P::Line, "xmessage"}, 0},
    // Its own restart: the box does not come back to take the settings.
    {Op::Flash, Fault::NotComingBack, "", {P::Start, ""}, 0},

    {Op::FullBackup, Fault::TelnetInLogin, "", {P::Line, "login: "}, 3},
    {Op::FullBackup, Fault::TelnetInTool, "", {P::Line, "Prj"}, 40}, // pr reads the JFFS
    {Op::FullBackup, Fault::FtpBytes, "", {}, 100000},
    {Op::FullBackup, Fault::TmpFull, "", {}, 0},
    {Op::FullBackup, Fault::WrongPassword, "", {}, 0},
    {Op::FullBackup, Fault::StalledLogin, "", {}, 0},
    {Op::FullBackup, Fault::RebootEarly, "", {P::Line, "Prj"}, 0},
    {Op::FullBackup, Fault::NotComingBack, "", {P::Line, "Prj"}, 0},

    {Op::FullRestore, Fault::TelnetInLogin, "", {P::Line, "login: "}, 3},
    {Op::FullRestore, Fault::TelnetInTool, "", {P::Line, "PwjX"}, 40}, // pw erases the JFFS
    {Op::FullRestore, Fault::FtpBytes, "", {}, 100000},
    {Op::FullRestore, Fault::TmpFull, "", {}, 0},
    {Op::FullRestore, Fault::WrongPassword, "", {}, 0},
    {Op::FullRestore, Fault::StalledLogin, "", {}, 0},
    {Op::FullRestore, Fault::RebootEarly, "", {P::Line, "PwjW"}, 0}, // pw writes the JFFS
    {Op::FullRestore, Fault::NotComingBack, "", {P::Line, "PwjW"}, 0},

    {Op::SettingsSend, Fault::TelnetInLogin, "", {P::Line, "login: "}, 3},
    {Op::SettingsSend, Fault::TelnetInTool, "", {P::Line, "reloadSettings"}, 1},
    {Op::SettingsSend, Fault::FtpBytes, "", {}, 1000},
    {Op::SettingsSend, Fault::TmpFull, kNoTmp},
    {Op::SettingsSend, Fault::WrongPassword, "", {}, 0},
    {Op::SettingsSend, Fault::StalledLogin, "", {}, 0},
    // The files are up; the box is asked to load them.
    {Op::SettingsSend, Fault::RebootEarly, "", {P::Line, "reloadSettings"}},
    {Op::SettingsSend, Fault::NotComingBack, "", {P::Line, "reloadSettings"}},

    {Op::SettingsReceive, Fault::TelnetInLogin, "", {P::Line, "login: "}, 3},
    {Op::SettingsReceive, Fault::TelnetInTool,
     "the receive runs no box tool, tar or shell command: after the login its telnet session "
     "carries nothing"},
    {Op::SettingsReceive, Fault::FtpBytes, "", {}, 1000},
    {Op::SettingsReceive, Fault::TmpFull, kNoTmp},
    {Op::SettingsReceive, Fault::WrongPassword, "", {}, 0},
    {Op::SettingsReceive, Fault::StalledLogin, "", {}, 0},
    // While the files come down: the server has begun to send one of the channel lists.
    {Op::SettingsReceive, Fault::RebootEarly, "", {P::BoxFifo, kEnigma + "userbouquet.zz.tv"}},
    {Op::SettingsReceive, Fault::NotComingBack, "", {P::BoxFifo, kEnigma + "userbouquet.zz.tv"}},

    {Op::Install, Fault::TelnetInLogin, "", {P::Line, "login: "}, 3},
    {Op::Install, Fault::TelnetInTool, "", {P::Line, "--- DD"}, 1}, // the unpack script runs
    {Op::Install, Fault::FtpBytes, "", {}, 100000},
    {Op::Install, Fault::TmpFull, kNoTmp},
    {Op::Install, Fault::WrongPassword, "", {}, 0},
    {Op::Install, Fault::StalledLogin, "", {}, 0},
    {Op::Install, Fault::RebootEarly, "", {P::Line, "--- CPY"}},
    {Op::Install, Fault::NotComingBack, "", {P::Line, "--- CPY"}},

    {Op::ImageBackup, Fault::TelnetInLogin, "", {P::Line, "login: "}, 3},
    {Op::ImageBackup, Fault::TelnetInTool, "", {P::Line, "tar -cvf"}, 300}, // tar's list
    {Op::ImageBackup, Fault::FtpBytes, "", {}, 100000},
    {Op::ImageBackup, Fault::TmpFull, kNoTmp},
    {Op::ImageBackup, Fault::WrongPassword, "", {}, 0},
    {Op::ImageBackup, Fault::StalledLogin, "", {}, 0},
    {Op::ImageBackup, Fault::RebootEarly, "", {P::Line, "tar -cvf"}},
    {Op::ImageBackup, Fault::NotComingBack, "", {P::Line, "tar -cvf"}},

    {Op::ImageRestore, Fault::TelnetInLogin, "", {P::Line, "login: "}, 3},
    {Op::ImageRestore, Fault::TelnetInTool, "", {P::Line, "tar -xvf"}, 300},
    {Op::ImageRestore, Fault::FtpBytes, "", {}, 100000},
    {Op::ImageRestore, Fault::TmpFull, kNoTmp},
    {Op::ImageRestore, Fault::WrongPassword, "", {}, 0},
    {Op::ImageRestore, Fault::StalledLogin, "", {}, 0},
    {Op::ImageRestore, Fault::RebootEarly, "", {P::Line, "tar -xvf"}},
    {Op::ImageRestore, Fault::NotComingBack, "", {P::Line, "tar -xvf"}},
};

// The cell as test output shows it (also in ctest's names).
void PrintTo(const Cell &c, std::ostream *os) {
    *os << opName(c.op) << " x " << faultName(c.fault);
}

QString qs(const std::string &s) {
    return QString::fromStdString(s);
}
std::string str(const QString &s) {
    return s.toStdString();
}

using Files = std::map<QString, QByteArray>; // path -> bytes

class FaultMatrix : public bl::test::AppFixture, public ::testing::WithParamInterface<Cell> {
protected:
    void SetUp() override {
        if (!GetParam().notApplicable.empty())
            GTEST_SKIP() << "not applicable: " << GetParam().notApplicable;
        BL_SKIP_UNLESS(SimBox::canRun(), "the simulated box needs root");
        AppFixture::SetUp();
        writeLanguage("english", "L");
        writeIni(iniWith(
            {"0", "root", "pw", "10.0.0.1", "", "", "", "", "", "1", "1", "0", "", "## EOF"}));
        SimBox::Options options;
        options.rebootDelayMs = 300;
        box = SimBox::start(options);
        prepareBox();
        ASSERT_TRUE(start());
        form().ui.IP->setText(qs(box->ip()));
        form().ui.Login->setText(qs(box->user()));
        form().ui.Password->setText(qs(box->password()));
        form().Link->Channel.setLineObserver([this](const QString &line) { onLine(line); });
        preparePc();
    }

    void TearDown() override {
        stopWatching();
        if (program)
            form().Link->Channel.setLineObserver({});
    }

    // --- the box: a hard disk with a boot menu and an image of many files, larger settings.
    void prepareBox() {
        bl::test::MultibootSetup setup;
        setup.images = {"Alpha"};
        setup.defaultEntry = 0;
        box->setupMultiboot(Medium::Hdd, setup);
        const QString img0 = qs(box->mediumDir(Medium::Hdd)) + "/image/0";
        for (int i = 0; i < 60; ++i)
            test::writeHostFile(
                img0 + QStringLiteral("/usr/share/file%1.txt").arg(i, 3, 10, QChar('0')),
                QByteArray(300 + i, char('a' + i % 26)));
        test::writeHostFile(img0 + "/lib/blob.bin", pattern(300000, 5));
        box->writeFile(kEnigma + "services", std::string(pattern(6000, 'S').toBase64()));
        menuBefore = bootMenu();
        cramfsBefore = box->cramfsPartition();
    }

    // --- the PC: earlier copies that no failure may touch, and the operations' inputs.
    void preparePc() {
        // The program's settings folder holds what a backup of this box holds.
        settingsDir = form().Settings.SettingsDir;
        QDir().mkpath(settingsDir);
        writeFile(settingsDir + "satellites.xml", qbytes(box->readFile("/var/etc/satellites.xml")));
        for (const std::string &name : box->listDir(kEnigma))
            if (SettingsTransfer::isBackupName(qs(name), true))
                writeFile(settingsDir + qs(name), qbytes(box->readFile(kEnigma + name)));
        // An earlier receive.
        lastSettings = programDir + "/My Last Settings/";
        writeFile(lastSettings + "bouquets", "bouquets received last week");
        writeFile(lastSettings + "services", "services received last week");
        // What the user keeps beside them: hidden files and folders of their own. (A copy that
        // a flash or a receive takes replaces the files directly in its folder by design, hidden
        // ones too; the settings folder's subfolders stay.)
        writeFile(lastSettings + ".notes", "which list is which");
        for (const QString &dir : {settingsDir, lastSettings}) {
            writeFile(dir + "older/services", "services of last year");
            writeFile(dir + "older/.hidden/bouquets", "bouquets of last year");
            writeFile(dir + ".old/bouquets", "bouquets of the year before");
        }
        // The own folder that send sends, with a channel list the box does not have.
        ownDir = root.filePath("own settings") + "/";
        writeFile(ownDir + "satellites.xml", "<satellites of my own/>");
        writeFile(ownDir + "bouquets", "my bouquets");
        writeFile(ownDir + "services", pattern(5000, 'o').toBase64());
        writeFile(ownDir + "userbouquet.matrix.tv", "#NAME Matrix\n");
        writeFile(ownDir + ".notes", "sent on Sundays");
        writeFile(ownDir + "spare/userbouquet.spare.tv", "#NAME Spare\n");
        form().ui.SB_configure->click();
        prompts.fileAnswers.push_back(ownDir + "bouquets");
        form().ui.SB_ScegliSettings->click();
        ASSERT_TRUE(form().ui.SB_inviaSettings->isEnabled());
        // Earlier archives at the places the backups write to.
        fullArchive = root.filePath("backups/full.blz");
        imageArchive = root.filePath("backups/alpha.blz");
        writeFile(fullArchive, "an earlier full backup " + pattern(4000, 1));
        writeFile(imageArchive, "an earlier image backup " + pattern(4000, 2));
        // What the restores and the flash take.
        restoreArchive = makeArchive(
            root.filePath("in/box.blz"), archive::kFullBackupSignature, "",
            {{"jimg", qbytes(box->jffsPartition())}, {"cimg", qbytes(box->cramfsPartition())}});
        imageRestoreArchive = makeImageArchive();
        flashImage = makeCramfs();
        installImage = test::MakeTestImage(root.filePath("install")).path;
        prompts.clear();
    }

    // --- one run of the cell's operation through the window's controls.
    // What the user does before: the Multiboot page shows the medium's images.
    void prepareOperation() {
        const Op op = GetParam().op;
        if (op == Op::Install || op == Op::ImageBackup || op == Op::ImageRestore)
            searchMedium();
        prompts.clear();
    }

    void runOperation() {
        const Op op = GetParam().op;
        switch (op) {
        case Op::Flash:
            form().ui.SB_Flash->click();
            prompts.answers.push_back(MsgResult::Yes);
            // A copy of the settings that an earlier flash kept and never put back: the user
            // has it put back after this flash.
            if (kept::restorePending(settingsDir))
                prompts.answers.push_back(MsgResult::Yes);
            drop(form().ui.DragDropPanel1, flashImage);
            break;
        case Op::FullBackup:
            form().ui.SB_Flash->click();
            prompts.fileAnswers.push_back(fullArchive);
            form().ui.SB_flashBackup->click();
            break;
        case Op::FullRestore:
            form().ui.SB_Flash->click();
            prompts.answers.push_back(MsgResult::Yes);
            drop(form().ui.DragDropPanel1, restoreArchive);
            break;
        case Op::SettingsSend:
            form().ui.SB_configure->click();
            form().ui.SB_inviaSettings->click();
            break;
        case Op::SettingsReceive:
            form().ui.SB_configure->click();
            form().ui.SB_riceviSettings->click();
            break;
        case Op::Install:
            prompts.answers.push_back(MsgResult::Yes);
            prompts.modalActions.push_back([](QDialog *) { return true; });
            drop(form().ui.DragDropPanel2, installImage);
            break;
        case Op::ImageBackup: {
            auto *lists = form().sections.imageLists.get();
            ASSERT_NE(lists, nullptr);
            lists->LB_imgMouseDown(form().ui.LB_img);
            form().ui.LB_img->setCurrentRow(0);
            lists->LB_imgClick(form().ui.LB_img);
            prompts.answers.push_back(MsgResult::Ok);
            prompts.fileAnswers.push_back(imageArchive);
            form().ui.SBbackup->click();
            break;
        }
        case Op::ImageRestore:
            prompts.answers.push_back(MsgResult::Yes);
            prompts.answers.push_back(MsgResult::Ok);
            drop(form().ui.DragDropPanel2, imageRestoreArchive);
            break;
        }
    }

    // The message that tells the operation succeeded.
    bool isSuccessText(const QString &text) const {
        switch (GetParam().op) {
        case Op::Flash:
            return text.startsWith("L 43 ") && !text.contains("L 36");
        case Op::FullBackup:
        case Op::ImageBackup:
            return text == "L 225";
        case Op::FullRestore:
            return text == "L 240\r\rL 249\rL 250";
        case Op::SettingsSend:
            return text == "L 122";
        case Op::SettingsReceive:
            return text == "L 259";
        case Op::Install:
            return text == "L 83" || isReportWithLeftovers(text, "L 83");
        case Op::ImageRestore:
            return text == "L 240" || isReportWithLeftovers(text, "L 240");
        }
        return false;
    }
    // An install or restore after one that did not finish: the success text, then a line that
    // names what the earlier run had left on the medium and was removed.
    static bool isReportWithLeftovers(const QString &text, const QString &success) {
        return text.startsWith(success + "\rRemoved what an earlier install or restore that did "
                                         "not finish had left on the medium: ") &&
               text.endsWith('.');
    }
    // The paths that report names; empty without such a report.
    QStringList removedLeftovers() const {
        for (const auto &m : prompts.messages)
            if (isSuccessText(m.text) && m.text.contains("\r")) {
                const QString list = m.text.section(": ", 1, -1).chopped(1);
                return list.split(", ");
            }
        return {};
    }

    // What a run that succeeded has done.
    void expectDone() {
        switch (GetParam().op) {
        case Op::Flash: {
            const QByteArray image = readFile(flashImage);
            EXPECT_EQ(qbytes(box->cramfsPartition()).left(image.size()), image);
            // The kept copy is back on the box and no longer waits for a flash.
            EXPECT_FALSE(kept::restorePending(settingsDir)) << "the kept copy still waits";
            EXPECT_EQ(qbytes(box->readFile(kEnigma + "bouquets")),
                      readFile(settingsDir + "bouquets"));
            break;
        }
        case Op::FullBackup:
            EXPECT_TRUE(readFile(fullArchive).startsWith("BRIMMERLODE FBKP"));
            break;
        case Op::ImageBackup:
            EXPECT_TRUE(readFile(imageArchive).startsWith("BRIMMERLODE MBKP"));
            break;
        case Op::FullRestore:
            EXPECT_EQ(box->cramfsPartition(), cramfsBefore);
            break;
        case Op::SettingsSend:
            EXPECT_EQ(box->readFile(kEnigma + "bouquets"), "my bouquets");
            break;
        case Op::SettingsReceive:
            EXPECT_EQ(readFile(lastSettings + "bouquets"),
                      qbytes(box->readFile(kEnigma + "bouquets")));
            break;
        case Op::Install:
        case Op::ImageRestore: {
            EXPECT_NE(bootMenu(), menuBefore) << "the new image is not in the boot menu";
            // What the boot menu listed before is untouched; only what lies beyond it went.
            const QString hdd = qs(box->mediumDir(Medium::Hdd));
            EXPECT_EQ(readFile(hdd + "/image/0/lib/blob.bin"), pattern(300000, 5));
            for (const QString &path : removedLeftovers())
                EXPECT_FALSE(path == "/hdd/image/0" || path.startsWith("/hdd/image/0/"))
                    << "removed as a leftover: " << str(path);
            break;
        }
        }
    }

    // The Multiboot page as the user opens it: the medium is searched.
    void searchMedium() {
        form().ui.SB_Multiboot->click();
        ASSERT_EQ(form().ui.LB_img->count(), 1) << str(shown());
    }

    void drop(TDragDropPanel *panel, const QString &file) {
        panel->deliverDrop(QPoint(10, 10), {file});
    }

    // --- the fault.
    void switchFaultOn() {
        const Cell &c = GetParam();
        linesHeard.clear();
        switch (c.fault) {
        case Fault::TelnetInLogin:
        case Fault::TelnetInTool:
            box->dropTelnetAfterMark(c.at.text, c.bytes);
            break;
        case Fault::FtpBytes:
            box->dropFtpAfterBytes(c.bytes);
            break;
        case Fault::TmpFull:
            box->fillTmp(0);
            break;
        case Fault::WrongPassword:
            form().ui.Password->setText("not the password");
            break;
        case Fault::StalledLogin:
            box->stallLogin(bl::test::LoginStall::AfterPassword);
            break;
        case Fault::RebootEarly:
        case Fault::NotComingBack:
            if (c.fault == Fault::NotComingBack)
                box->setRebootDelayMs(-1);
            armTrigger(c.at);
            if (c.op == Op::Flash && c.fault == Fault::NotComingBack)
                giveUpWaitingForTheBox();
            break;
        }
    }

    void switchFaultOff() {
        stopWatching();
        giveUp.stop();
        box->clearFaults();
        box->setRebootDelayMs(300);
        form().ui.Password->setText(qs(box->password()));
        bringBoxUp();
        box->removeFile("/tmp/.fill");
        if (!fifo.empty())
            box->removeFile(fifo);
        prompts.clear();
    }

    // Whether the switch was met: a drop that never happened tests nothing.
    void expectFaultStruck() {
        const Cell &c = GetParam();
        switch (c.fault) {
        case Fault::TelnetInLogin:
        case Fault::TelnetInTool:
            EXPECT_TRUE(logHas("supervisor.log", "telnet session dropped"))
                << "the telnet session was not dropped after \"" << c.at.text << "\"";
            break;
        case Fault::FtpBytes:
            EXPECT_TRUE(logHas("ftpd.log", "fault: drop after")) << "no FTP transfer was dropped";
            break;
        case Fault::RebootEarly:
        case Fault::NotComingBack:
            if (c.at.kind != P::Start) {
                EXPECT_TRUE(triggered.load()) << "the box never went down at " << c.at.text;
            } else {
                EXPECT_GE(restartDialogTicks, 4) << "the program never waited for the box";
            }
            break;
        case Fault::TmpFull:
            // The box's FTP server could not write the upload into /tmp and aborted it.
            EXPECT_TRUE(logHas("ftpd.log", "transfer aborted.")) << "no upload was aborted";
            EXPECT_TRUE(logHas("ftpd.log", "/root/tmp/")) << "nothing went to /tmp";
            EXPECT_TRUE(logHas("ftpd.log", "completed=0")) << "every upload was completed";
            break;
        case Fault::WrongPassword:
            EXPECT_TRUE(heardLine("Login incorrect")) << "the box never refused the login";
            break;
        case Fault::StalledLogin: {
            // The box took the password and then said nothing: what came after it is blank or
            // the terminal's echo of what the program typed.
            qsizetype at = -1;
            for (qsizetype i = 0; i < linesHeard.size(); ++i)
                if (linesHeard[i].contains(QLatin1String("Password: ")))
                    at = i;
            ASSERT_GE(at, 0) << "the box never asked for the password";
            for (qsizetype i = at + 1; i < linesHeard.size(); ++i)
                EXPECT_TRUE(linesHeard[i].trimmed().isEmpty() ||
                            linesHeard[i].trimmed() == QLatin1String("PS1=\"BL>\""))
                    << "the box answered the password: " << str(linesHeard[i]);
            break;
        }
        default:
            break;
        }
    }
    // What the failure report must say for the faults whose cause the program knows.
    void expectFaultTold() {
        const Cell &c = GetParam();
        switch (c.fault) {
        case Fault::TmpFull: {
            // The FTP server's own refusal, in the operation's report.
            bool told = false;
            for (const QString &e : prompts.exceptions)
                told = told || e.contains("The box's FTP server answered: 426 ");
            EXPECT_TRUE(told) << "the server's refusal is not in the report: " << str(shown());
            break;
        }
        case Fault::WrongPassword:
        case Fault::StalledLogin: {
            // The session's login failure with the box's address: the login did not complete.
            const QString loginFailed = "L 33 " + qs(box->ip()) + "\rL 34\rL 37";
            bool told = false;
            for (const auto &m : prompts.messages)
                told = told || (m.kind == MsgKind::Error && m.text == loginFailed);
            EXPECT_TRUE(told) << "no login failure for " << box->ip() << ": " << str(shown());
            break;
        }
        default:
            break;
        }
    }
    bool heardLine(const char *text) const {
        for (const QString &l : linesHeard)
            if (l.contains(QLatin1String(text)))
                return true;
        return false;
    }

    void armTrigger(const Point &at) {
        triggered = false;
        if (at.kind == P::Line) {
            lineMark = qs(at.text);
            return;
        }
        if (at.kind == P::Start)
            return;
        const std::string host = box->root() + at.text;
        ASSERT_EQ(::mkfifo(host.c_str(), 0644), 0) << host;
        fifo = at.text;
        watching = true;
        watcher = std::thread([this, host] {
            while (watching.load()) {
                // Opening the FIFO for writing succeeds once a reader holds it; it stays
                // open, so the reader waits for data until the box goes down.
                fifoWriter = ::open(host.c_str(), O_WRONLY | O_NONBLOCK);
                const bool hit = fifoWriter >= 0;
                if (hit) {
                    goDown();
                    return;
                }
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
            }
        });
    }
    void onLine(const QString &line) {
        if (qEnvironmentVariableIsSet("BL_TRACE_LINES"))
            fprintf(stderr, "box| %s\n", qPrintable(line));
        linesHeard << line;
        // Whether zw has begun to erase the flash memory (its first line; it may come in pieces).
        if (GetParam().op == Op::Flash) {
            eraseHeard_ = eraseHeard_ || (eraseTail + line).contains("Zw");
            eraseTail = line.right(1);
        }
        if (lineMark.isEmpty())
            return;
        // A line may come in pieces (the shell echoes a command as it is typed): look in what
        // arrived so far.
        heard += line;
        if (heard.contains(lineMark)) {
            lineMark.clear();
            goDown();
        } else {
            heard = heard.right(lineMark.size());
        }
    }
    // The box goes down; the program goes on only once the box has begun to (its sessions
    // are ending), so the operation cannot finish first.
    void goDown() {
        if (triggered.exchange(true))
            return;
        box->reboot();
        for (int i = 0; i < 1000 && box->state() == "up"; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    void stopWatching() {
        lineMark.clear();
        watching = false;
        if (watcher.joinable())
            watcher.join();
        if (fifoWriter >= 0)
            ::close(fifoWriter);
        fifoWriter = -1;
    }
    // The user gives up waiting for a box that does not come back: the restart dialog's abort
    // button, once the dialog has been up for a second.
    void giveUpWaitingForTheBox() {
        QObject::connect(&giveUp, &QTimer::timeout, [this] {
            TWND_RIAVVIO *dlg = form().WND_RIAVVIO.get();
            if (dlg && dlg->isVisible() && ++restartDialogTicks == 4)
                dlg->AbortButtonClick();
        });
        giveUp.start(250);
    }

    // A box that went down comes up again (power on; a box that a cut flash left without a
    // bootable image gets its old image back first, as a repair would).
    void bringBoxUp() {
        for (int i = 0; i < 2000; ++i) {
            const std::string state = box->state();
            if (state == "up")
                return;
            if (state == "bricked") {
                box->writeFlash(0, cramfsBefore);
                box->powerOn();
            } else if (state == "down") {
                box->powerOn();
            }
            QThread::msleep(20);
        }
        FAIL() << "the box did not come up again: " << box->state();
    }

    // --- what the promises compare.
    Files pcFiles() const {
        Files out;
        // Hidden files and subfolders too.
        for (const QString &dir : {settingsDir, lastSettings, ownDir}) {
            QDirIterator it(dir, QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot,
                            QDirIterator::Subdirectories);
            while (it.hasNext()) {
                const QString path = it.next();
                out[path] = readFile(path);
            }
        }
        for (const QString &file : {fullArchive, imageArchive, restoreArchive, imageRestoreArchive,
                                    flashImage, installImage})
            out[file] = readFile(file);
        return out;
    }
    std::string bootMenu() const {
        return str(QString::fromLatin1(
            test::readHostFile(qs(box->mediumDir(Medium::Hdd)) + "/tools/lcdmenu.conf")));
    }
    bool logHas(const std::string &log, const std::string &text) const {
        QFile f(qs(box->controlDir() + "/" + log));
        return f.open(QIODevice::ReadOnly) && f.readAll().contains(QByteArray::fromStdString(text));
    }
    QString shown() const {
        QStringList all;
        for (const auto &m : prompts.messages)
            all << QStringLiteral("[%1] %2").arg(int(m.kind)).arg(m.text);
        for (const QString &e : prompts.exceptions)
            all << "[exception] " + e;
        return all.join(" | ").replace('\r', "\\r");
    }
    bool failureSaid() const {
        for (const auto &m : prompts.messages)
            if ((m.kind == MsgKind::Error && !m.text.trimmed().isEmpty()) ||
                m.text.contains("L 36"))
                return true;
        for (const QString &e : prompts.exceptions)
            if (!e.trimmed().isEmpty())
                return true;
        return false;
    }
    bool successSaid() const {
        for (const auto &m : prompts.messages)
            if (isSuccessText(m.text))
                return true;
        return false;
    }
    void expectSessionOver(const char *when) {
        SCOPED_TRACE(when);
        EXPECT_TRUE(form().isEnabled()) << "the window stays disabled";
        EXPECT_FALSE(form().WAITform->isVisible()) << "the wait dialog stays up";
        EXPECT_FALSE(form().SimpleWaitForm->isVisible()) << "the small wait dialog stays up";
        EXPECT_FALSE(form().WND_RIAVVIO->isVisible()) << "the restart dialog stays up";
        EXPECT_FALSE(QFileInfo::exists(form().Temp.path()))
            << "the temporary folder stays: " << str(form().Temp.path());
    }

    // --- helpers that make the inputs.
    static QByteArray qbytes(const std::string &s) { return QByteArray::fromStdString(s); }
    static QByteArray pattern(int size, int seed) {
        QByteArray b(size, Qt::Uninitialized);
        for (int i = 0; i < size; ++i)
            b[i] = static_cast<char>((i * 31 + seed + i / 4099) & 0xff);
        return b;
    }
    static void writeFile(const QString &path, const QByteArray &data) {
        test::writeHostFile(path, data);
    }
    static QByteArray readFile(const QString &path) { return test::readHostFile(path); }
    QString makeArchive(const QString &path, std::string_view signature, const std::string &name,
                        const std::vector<std::pair<QString, QByteArray>> &entries) {
        const QString dir = root.filePath("parts-" + QFileInfo(path).baseName());
        std::vector<std::string> files;
        for (const auto &[entry, data] : entries) {
            writeFile(dir + "/" + entry, data);
            files.push_back(str(dir + "/" + entry));
        }
        QDir().mkpath(QFileInfo(path).absolutePath());
        archive::TZip z;
        z.SetSignature(signature);
        z.SetImageName(name);
        z.ImageSize = entries.size() == 1 ? static_cast<std::int32_t>(entries[0].second.size()) : 0;
        EXPECT_TRUE(z.Compress(str(path), files, ""));
        return path;
    }
    // A multiboot backup of an image folder of many files (tar made by the host's tar).
    QString makeImageArchive() {
        const QString tree = root.filePath("restore-tree");
        for (int i = 0; i < 60; ++i)
            writeFile(tree + QStringLiteral("/usr/share/item%1.txt").arg(i, 3, 10, QChar('0')),
                      QByteArray(200 + i, char('A' + i % 26)));
        writeFile(tree + "/etc/init.d/rcS", test::kTestRcS);
        writeFile(tree + "/Image.info", "name=Restored\n");
        writeFile(tree + "/lib/blob.bin", pattern(300000, 9));
        const QString tar = root.filePath("restore-tar");
        test::runTool("/usr/bin/tar", {"-C", tree, "-cf", tar, "."});
        return makeArchive(root.filePath("in/restored.blz"), archive::kMultibootBackupSignature,
                           "Restored", {{"imgbkp", readFile(tar)}});
    }
    QString makeCramfs() {
        const QString tree = root.filePath("flash-tree");
        writeFile(tree + "/etc/init.d/rcS", "#!/bin/sh\necho flashed\n");
        QByteArray blob(60000, Qt::Uninitialized);
        QRandomGenerator(3).fillRange(reinterpret_cast<quint32 *>(blob.data()), blob.size() / 4);
        writeFile(tree + "/bin/blob", blob); // does not compress: the image is larger than N
        const QString image = root.filePath("in/matrix.img");
        QDir().mkpath(QFileInfo(image).absolutePath());
        test::runTool("mkfs.cramfs", {tree, image});
        return image;
    }

    std::unique_ptr<SimBox> box;
    QString settingsDir, lastSettings, ownDir;
    QString fullArchive, imageArchive, restoreArchive, imageRestoreArchive, flashImage,
        installImage;
    std::string menuBefore, cramfsBefore;
    QString lineMark, heard;
    QStringList linesHeard; // every line the box sent in the first run
    std::string fifo;
    int fifoWriter = -1;
    std::atomic<bool> triggered{false};
    std::atomic<bool> watching{false};
    std::thread watcher;
    QTimer giveUp;
    int restartDialogTicks = 0;
    std::atomic<bool> eraseHeard_{false};
    QString eraseTail;
};

TEST_P(FaultMatrix, FailsCleanlyThenSucceeds) {
    const Files before = pcFiles();

    prepareOperation();
    switchFaultOn();
    runOperation();
    stopWatching();
    giveUp.stop();

    // The failure, told as a failure (what was shown goes into the test's XML report too).
    RecordProperty("shown", str(shown()));
    expectFaultStruck();
    EXPECT_TRUE(failureSaid()) << "nothing says what failed: " << str(shown());
    expectFaultTold();
    EXPECT_FALSE(successSaid()) << "a failure reported as success: " << str(shown());
    expectSessionOver("after the fault");
    // Nothing on the PC lost: every earlier file is still there, byte for byte.
    const Files after = pcFiles();
    for (const auto &[path, bytes] : before) {
        const auto it = after.find(path);
        EXPECT_TRUE(it != after.end() && it->second == bytes)
            << "lost or changed on the PC: " << str(path);
    }
    EXPECT_EQ(bootMenu(), menuBefore) << "the boot menu changed although the operation failed";
    // The flash's settings copy waits to be put back exactly when the flash memory may have
    // changed (its erase has begun).
    if (GetParam().op == Op::Flash) {
        EXPECT_EQ(kept::restorePending(settingsDir), eraseHeard_.load())
            << "zw's erase " << (eraseHeard_ ? "began" : "never began");
    }

    // The fault cleared, the same operation succeeds.
    switchFaultOff();
    prompts.answers.clear();
    prompts.modalActions.clear();
    prepareOperation();
    runOperation();
    RecordProperty("shown again", str(shown()));
    EXPECT_TRUE(successSaid()) << "the second run did not succeed: " << str(shown());
    EXPECT_FALSE(failureSaid()) << str(shown());
    EXPECT_TRUE(prompts.answers.empty()) << "a question the user expected was not asked";
    expectDone();
    expectSessionOver("after the second run");
}

INSTANTIATE_TEST_SUITE_P(Cells, FaultMatrix, ::testing::ValuesIn(kMatrix),
                         [](const ::testing::TestParamInfo<Cell> &info) {
                             return std::string(opName(info.param.op)) + "_" +
                                    faultName(info.param.fault);
                         });

} // namespace
