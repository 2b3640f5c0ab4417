// The Flash section as the window wires it, against the simulated box: a file dropped on the
// Flash page's panel is flashed with the settings kept (the settings section's routines), the
// recent entry dragged onto the panel flashes again, and the backup button writes an archive.
#include "app_fixture.h"
#include "tests/box/SimBox.h"

#include <QLabel>
#include <QListWidget>
#include <QProcess>
#include <QPushButton>
#include <QTimer>
#include <QToolButton>

using namespace bl;
using bl::test::AppFixture;
using bl::test::SimBox;

namespace {

std::string str(const QString &s) {
    return s.toStdString();
}

class FlashWindow : public AppFixture {
protected:
    void SetUp() override {
        AppFixture::SetUp();
        if (!SimBox::canRun())
            GTEST_SKIP() << "the simulated box needs root";
        writeLanguage("english", "L");
        writeIni(iniWith(
            {"0", "root", "pw", "10.0.0.1", "", "", "", "", "", "1", "1", "0", "", "## EOF"}));
        SimBox::Options options;
        options.rebootDelayMs = 300;
        box = SimBox::start(options);
        ASSERT_TRUE(start());
        form().ui.IP->setText(QString::fromStdString(box->ip()));
        form().ui.Login->setText(QString::fromStdString(box->user()));
        form().ui.Password->setText(QString::fromStdString(box->password()));
        form().ui.SB_Flash->click();
    }
    QString makeCramfs(const QString &name) {
        const QString tree = root.filePath("tree-" + name);
        QDir().mkpath(tree + "/etc");
        QFile f(tree + "/etc/version");
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("image " + name.toUtf8() + "\n");
        f.close();
        const QString image = root.filePath(name);
        QProcess p;
        p.start("mkfs.cramfs", {tree, image});
        EXPECT_TRUE(p.waitForFinished(30000));
        EXPECT_EQ(p.exitCode(), 0);
        return image;
    }
    static QByteArray read(const QString &path) {
        QFile f(path);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }
    std::string channelList() { return box->readFile("/var/tuxbox/config/enigma/services"); }

    std::unique_ptr<SimBox> box;
};

TEST_F(FlashWindow, DroppedImageFlashesAndItsRecentEntryDraggedFlashesAgain) {
    const std::string services = channelList();
    const QString image = makeCramfs("window.img");
    // While the box restarts, the restart dialog must take the user's click although the main
    // window is disabled.
    bool dialogSeen = false, abortUsable = false, windowDisabled = false;
    QTimer watch;
    QObject::connect(&watch, &QTimer::timeout, [&] {
        TWND_RIAVVIO *dlg = form().WND_RIAVVIO.get();
        if (!dialogSeen && dlg->isVisible()) {
            dialogSeen = true;
            abortUsable = dlg->AbortButton->isEnabled();
            windowDisabled = !form().isEnabled();
        }
    });
    watch.start(50);

    int boots = box->boots();
    prompts.answers.push_back(MsgResult::Yes);
    form().ui.DragDropPanel1->deliverDrop(QPoint(10, 10), {image});
    EXPECT_TRUE(prompts.exceptions.isEmpty()) << str(prompts.exceptions.join("|"));
    ASSERT_FALSE(prompts.messages.empty());
    EXPECT_EQ(prompts.messages.front().text, "L 28 \"window.img\"?");
    EXPECT_EQ(prompts.messages.back().kind, MsgKind::Information);
    EXPECT_TRUE(prompts.lastText().startsWith("L 43 \"window.img\" L 44\rL 40 "))
        << str(prompts.lastText());
    ASSERT_TRUE(box->waitForBoot(boots + 1));
    const QByteArray bytes = read(image);
    EXPECT_EQ(QByteArray::fromStdString(box->cramfsPartition()).left(bytes.size()), bytes);
    EXPECT_EQ(channelList(), services) << "the settings came back after the erase";
    EXPECT_TRUE(QFileInfo::exists(form().Settings.SettingsDir + "services"));
    EXPECT_FALSE(form().ui.IM_step7->pixmap().isNull()) << "the step icons were drawn";
    EXPECT_EQ(form().ui.LBL_step_0B->text(), "L 39 " + form().ui.IP->text());
    EXPECT_TRUE(form().isEnabled());
    EXPECT_FALSE(QFileInfo::exists(form().Temp.path()));
    EXPECT_TRUE(dialogSeen);
    EXPECT_TRUE(windowDisabled);
    EXPECT_TRUE(abortUsable) << "the abort button of the restart dialog cannot be clicked";
    ASSERT_EQ(form().ui.LB_recent->count(), 1);
    EXPECT_EQ(form().ui.LB_recent->item(0)->text(), "window.img");

    // The entry of the recent list dragged onto the panel: the same check and flash.
    prompts.clear();
    boots = box->boots();
    form().ui.LB_recent->setCurrentRow(0);
    prompts.answers.push_back(MsgResult::Yes);
    form().ui.DragDropPanel1->OnDragDrop(form().ui.DragDropPanel1, form().ui.LB_recent, 0, 0);
    EXPECT_TRUE(prompts.exceptions.isEmpty()) << str(prompts.exceptions.join("|"));
    ASSERT_EQ(prompts.messages.size(), 2u) << str(prompts.texts().join("|"));
    EXPECT_EQ(prompts.messages[0].text, "L 28 \"window.img\"?");
    EXPECT_TRUE(box->waitForBoot(boots + 1));
    EXPECT_EQ(channelList(), services);
}

TEST_F(FlashWindow, CloseRequestDuringTheFlashLeavesTheWindowUntilItsReport) {
    const QString image = makeCramfs("close.img");
    // The user closes the window while the flash runs, in each of its states: while the login
    // runs (the window still enabled, the connection up), inside the session (disabled, up) and
    // while the box restarts (disabled, no connection).
    enum State { Login, Session, RestartWait };
    int requests[3] = {0, 0, 0};
    bool closedDuring = false;
    QString statusLine;
    QTimer user;
    QObject::connect(&user, &QTimer::timeout, [&] {
        const bool enabled = form().isEnabled();
        const bool open = form().Link->IsOpen();
        if (enabled && !open)
            return; // no operation runs: a close now would close the window
        const State state = enabled ? Login : open ? Session : RestartWait;
        if (requests[state] < 3) {
            ++requests[state];
            closedDuring = form().close() || closedDuring;
            statusLine = form().ui.HelpLabel->text();
        }
    });
    user.start(10);
    const QByteArray iniBefore = read(iniPath());
    const int boots = box->boots();
    prompts.answers.push_back(MsgResult::Yes);
    form().ui.DragDropPanel1->deliverDrop(QPoint(10, 10), {image});
    user.stop();

    EXPECT_EQ(requests[Login], 3) << "no close was tried while the login ran";
    EXPECT_EQ(requests[Session], 3) << "no close was tried inside the session";
    EXPECT_EQ(requests[RestartWait], 3) << "no close was tried while the box restarted";
    EXPECT_FALSE(closedDuring);
    EXPECT_EQ(statusLine, TForm1::CloseRefusedText);
    EXPECT_TRUE(form().isVisible());
    EXPECT_TRUE(prompts.exceptions.isEmpty()) << str(prompts.exceptions.join("|"));
    ASSERT_FALSE(prompts.messages.empty());
    EXPECT_EQ(prompts.messages.back().kind, MsgKind::Information);
    EXPECT_TRUE(prompts.lastText().startsWith("L 43 \"close.img\" L 44\rL 40 "))
        << str(prompts.lastText());
    ASSERT_TRUE(box->waitForBoot(boots + 1));
    EXPECT_EQ(read(iniPath()), iniBefore) << "nothing written while the flash ran";

    // Afterwards the window closes as usual and writes its settings file.
    EXPECT_TRUE(form().close());
    EXPECT_FALSE(form().isVisible());
    EXPECT_NE(read(iniPath()), iniBefore);
}

TEST_F(FlashWindow, BackupButtonWritesAFullBackup) {
    const QString archive = root.filePath("full.blz");
    prompts.fileAnswers.push_back(archive);
    form().ui.SB_flashBackup->click();
    EXPECT_TRUE(prompts.exceptions.isEmpty()) << str(prompts.exceptions.join("|"));
    EXPECT_EQ(prompts.lastText(), "L 225");
    QProcess unzip;
    unzip.start("unzip", {"-t", archive});
    ASSERT_TRUE(unzip.waitForFinished(30000));
    EXPECT_EQ(unzip.exitCode(), 0) << unzip.readAllStandardOutput().toStdString();
    EXPECT_EQ(form().Ini.LastBackupDir, root.path() + "/");
    EXPECT_TRUE(form().WAITform->isHidden());
    EXPECT_TRUE(form().isEnabled());
}

} // namespace
