// The Flash section as the window wires it, against the simulated box: a file dropped on the
// Flash page's panel is flashed with the settings kept (the settings section's routines), the
// recent entry dragged onto the panel flashes again, and the backup button writes an archive.
#include "app/GuardedClick.h"
#include "box_app_fixture.h"
#include "flash/KeptSettings.h"

#include <QCheckBox>
#include <QCursor>
#include <QElapsedTimer>
#include <QLabel>
#include <QListWidget>
#include <QMouseEvent>
#include <QProcess>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <QToolButton>
#include <functional>
#include <optional>

using namespace bl;
using bl::test::BoxAppFixture;
using bl::test::SimBox;

namespace {

class FlashWindow : public BoxAppFixture {
protected:
    void SetUp() override {
        BoxAppFixture::SetUp();
        BL_SKIP_UNLESS(SimBox::canRun(), "the simulated box needs root");
        SimBox::Options options;
        options.rebootDelayMs = 300;
        prepareBoxAndFiles("L", options);
        ASSERT_TRUE(start());
        pointAtTheBox();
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
    // The marks of the Flash page's step list: -1 none, 0 running, 1 done, 2 failed.
    std::vector<int> marks() {
        std::vector<int> out;
        const auto &ui = form().ui;
        for (QLabel *icon : {ui.IM_step0, ui.IM_step1, ui.IM_step2, ui.IM_step3, ui.IM_step4,
                             ui.IM_step5, ui.IM_step6, ui.IM_step7}) {
            const QVariant v = icon->property("stepState");
            out.push_back(v.isValid() ? v.toInt() : -1);
        }
        return out;
    }
    std::vector<bool> boldLabels() {
        std::vector<bool> out;
        const auto &ui = form().ui;
        for (QLabel *label : {ui.LBL_step_0, ui.LBL_step_1, ui.LBL_step_2, ui.LBL_step_3,
                              ui.LBL_step_4, ui.LBL_step_5, ui.LBL_step_6, ui.LBL_step_7})
            out.push_back(label->font().bold());
        return out;
    }
    // Every text the user was shown: messages and reported errors.
    QString shownTexts() const { return (prompts.texts() + prompts.exceptions).join(" | "); }
};

TEST_F(FlashWindow, DroppedImageFlashesAndItsRecentEntryDraggedFlashesAgain) {
    const std::string services = channelList();
    const QString image = makeCramfs("window.img");
    // While the box restarts, the restart dialog must take the user's click although the main
    // window is disabled.
    bool dialogSeen = false, abortUsable = false, windowDisabled = false;
    // The status line while the session is open: no longer the hint of the panel.
    bool sessionSeen = false;
    QString statusDuring;
    QTimer watch;
    QObject::connect(&watch, &QTimer::timeout, [&] {
        if (!sessionSeen && !form().isEnabled()) {
            sessionSeen = true;
            statusDuring = form().ui.HelpLabel->text();
        }
        TWND_RIAVVIO *dlg = form().WND_RIAVVIO.get();
        if (!dialogSeen && dlg->isVisible()) {
            dialogSeen = true;
            abortUsable = dlg->AbortButton->isEnabled();
            windowDisabled = !form().isEnabled();
        }
    });
    watch.start(50);

    // The user points at the panel (its hint shows) and drops the image there.
    TDragDropPanel *panel = form().ui.DragDropPanel1;
    const QPointF inPanel = QRectF(panel->rect()).center();
    QCursor::setPos(panel->mapToGlobal(inPanel.toPoint()));
    QMouseEvent move(QEvent::MouseMove, inPanel, panel->mapToGlobal(inPanel), Qt::NoButton,
                     Qt::NoButton, {});
    QCoreApplication::sendEvent(panel, &move);
    ASSERT_EQ(form().ui.HelpLabel->text(), "L 26");

    int boots = box->boots();
    prompts.answers.push_back(MsgResult::Yes);
    form().ui.DragDropPanel1->deliverDrop(QPoint(10, 10), {image});
    EXPECT_TRUE(prompts.exceptions.isEmpty()) << str(prompts.exceptions.join("|"));
    EXPECT_TRUE(sessionSeen);
    EXPECT_NE(str(statusDuring), "L 26") << "a hint of a control that takes no input";
    EXPECT_EQ(str(form().ui.HelpLabel->text()), "L 26") << "the hint under the mouse, once enabled";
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
    // The session has closed: the label no longer says the box is connected.
    EXPECT_FALSE(form().ui.LBL_step_0B->text().startsWith("L 39"))
        << str(form().ui.LBL_step_0B->text());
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

TEST_F(FlashWindow, CloseRequestDuringTheFlashClosesTheWindowOnceItHasEnded) {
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
    // The window stays until the flash has shown its report.
    bool visibleAtReport = false;
    prompts.onMessage = [&](const bl::test::ScriptedPrompts::Shown &m) {
        if (m.kind == MsgKind::Information)
            visibleAtReport = form().isVisible();
    };
    form().ui.DragDropPanel1->deliverDrop(QPoint(10, 10), {image});
    user.stop();
    prompts.onMessage = nullptr;

    EXPECT_EQ(requests[Login], 3) << "no close was tried while the login ran";
    EXPECT_EQ(requests[Session], 3) << "no close was tried inside the session";
    EXPECT_EQ(requests[RestartWait], 3) << "no close was tried while the box restarted";
    EXPECT_FALSE(closedDuring);
    EXPECT_EQ(statusLine, TForm1::CloseRefusedText);
    EXPECT_TRUE(visibleAtReport);
    EXPECT_TRUE(prompts.exceptions.isEmpty()) << str(prompts.exceptions.join("|"));
    ASSERT_FALSE(prompts.messages.empty());
    EXPECT_EQ(prompts.messages.back().kind, MsgKind::Information);
    EXPECT_TRUE(prompts.lastText().startsWith("L 43 \"close.img\" L 44\rL 40 "))
        << str(prompts.lastText());
    ASSERT_TRUE(box->waitForBoot(boots + 1));

    // Then the window closes as the user asked, as any close does: the settings file is
    // written, and the status line no longer says that an operation runs.
    QElapsedTimer waited;
    waited.start();
    while (form().isVisible() && waited.elapsed() < 5000)
        QTest::qWait(20);
    EXPECT_FALSE(form().isVisible());
    EXPECT_NE(form().ui.HelpLabel->text(), TForm1::CloseRefusedText);
    EXPECT_TRUE(read(iniPath()) != iniBefore) << "the settings file was not written";
}

// Each sign that an operation runs refuses a close on its own: a handler of the window running
// (the window still enabled, nothing connected yet), the window disabled (the restart wait), a
// connection to the box open (the window enabled: a login on its way). Once the sign has gone,
// the window closes as it promised.
TEST_F(FlashWindow, CloseIsRefusedWhileAnyOneSignOfAnOperationHolds) {
    struct Case {
        const char *name;
        std::function<void()> set;
        std::function<void()> clear;
    };
    std::optional<OperationScope> handler;
    const Case cases[] = {
        {"a handler of the window runs", [&] { handler.emplace(); }, [&] { handler.reset(); }},
        {"the window is disabled", [&] { form().setEnabled(false); },
         [&] { form().setEnabled(true); }},
        {"a connection to the box is open", [&] { ASSERT_EQ(form().Link->TELNETConnect(), 0); },
         [&] { form().Link->TempDirAndConnect(true); }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(form().isVisible());
        form().ui.HelpLabel->clear();
        c.set();
        EXPECT_FALSE(form().close());
        EXPECT_TRUE(form().isVisible());
        EXPECT_EQ(form().ui.HelpLabel->text(), TForm1::CloseRefusedText);
        c.clear();
        QElapsedTimer waited;
        waited.start();
        while (form().isVisible() && waited.elapsed() < 5000)
            QTest::qWait(20);
        EXPECT_FALSE(form().isVisible()) << "the window did not close once the sign had gone";
        form().show();
    }
}

TEST_F(FlashWindow, BackupButtonWritesAFullBackup) {
    const QString archive = root.filePath("full.blz");
    // The file name is queued before the click, because the button asks for it while the click is
    // handled.
    prompts.fileAnswers.push_back(archive);
    form().ui.SB_flashBackup->click();
    EXPECT_TRUE(prompts.exceptions.isEmpty()) << str(prompts.exceptions.join("|"));
    EXPECT_EQ(prompts.lastText(), "L 225");
    QProcess unzip;
    // unzip -t reads each entry and checks its CRC without extracting, so exit code 0 means a
    // complete zip archive behind the .blz name.
    unzip.start("unzip", {"-t", archive});
    ASSERT_TRUE(unzip.waitForFinished(30000));
    EXPECT_EQ(unzip.exitCode(), 0) << unzip.readAllStandardOutput().toStdString();
    // The folder is remembered with its trailing slash.
    EXPECT_EQ(form().Ini.LastBackupDir, root.path() + "/");
    EXPECT_TRUE(form().WAITform->isHidden());
    EXPECT_TRUE(form().isEnabled());
}

// The box's /tmp is full: the settings backup has done its work, the upload of the flash
// tool fails. The failed mark is the upload step's and the message says what was uploaded;
// the next run starts from a clean list.
TEST_F(FlashWindow, FullTmpFailsTheUploadStepAndTheNextRunStartsClean) {
    const QString image = makeCramfs("full.img");
    box->fillTmp(0);
    prompts.answers.push_back(MsgResult::Yes);
    form().ui.DragDropPanel1->deliverDrop(QPoint(10, 10), {image});
    const QString shown = shownTexts();
    EXPECT_TRUE(shown.contains("The flash tool /tmp/zw could not be uploaded to the box."))
        << str(shown);
    EXPECT_TRUE(shown.contains("The flash memory of the box was not changed.")) << str(shown);
    // connect done, backup done, upload failed, nothing after it
    EXPECT_EQ(marks(), (std::vector<int>{1, 1, 2, -1, -1, -1, -1, -1}));
    EXPECT_TRUE(QFileInfo::exists(form().Settings.SettingsDir + "services"));
    EXPECT_TRUE(form().isEnabled());

    // The next drop, answered No: nothing of the failed run is left on the list.
    prompts.clear();
    prompts.answers.push_back(MsgResult::No);
    form().ui.DragDropPanel1->deliverDrop(QPoint(10, 10), {image});
    const std::vector<int> after = marks();
    EXPECT_EQ(std::vector<int>(after.begin() + 1, after.end()), std::vector<int>(7, -1));
    EXPECT_EQ(boldLabels(), std::vector<bool>(8, false));
    EXPECT_EQ(form().ui.Lab_percento->text(), "0 %");
    EXPECT_EQ(form().ui.PBar_percento->value(), 0);
}

// The reboot step ("reboot the box and wait for it") is ticked only when the box was seen back.
TEST_F(FlashWindow, RebootStepTicksOnlyWhenTheBoxWasSeenBack) {
    struct Case {
        const char *what;
        bool copyBack;
        bool giveUp; // the box stays down; the user stops the wait in the restart dialog
        std::vector<int> marks;
    };
    const Case cases[] = {
        {"box back, settings copied back", true, false, {1, 1, 1, 1, 1, 1, 1, 1}},
        {"nothing to wait for", false, false, {1, 1, 1, 1, 1, 1, -1, -1}},
        {"wait given up", true, true, {1, 1, 1, 1, 1, 1, 2, -1}},
    };
    const QString image = makeCramfs("reboot.img");
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        prompts.clear();
        // A flash leaves the box without settings unless they come back: give it some.
        // and start each run with an empty settings folder.
        box->writeFile("/var/tuxbox/config/enigma/services", "services of " + std::string(c.what));
        QDir(form().Settings.SettingsDir).removeRecursively();
        form().ui.CopiaSettingsCheckBox->setChecked(c.copyBack);
        box->setRebootDelayMs(c.giveUp ? -1 : 300);
        QTimer user;
        QObject::connect(&user, &QTimer::timeout, [&] {
            if (c.giveUp && form().WND_RIAVVIO->isVisible())
                form().WND_RIAVVIO->AbortButton->click();
        });
        user.start(200);
        const int boots = box->boots();
        prompts.answers.push_back(MsgResult::Yes);
        form().ui.DragDropPanel1->deliverDrop(QPoint(10, 10), {image});
        user.stop();
        EXPECT_TRUE(prompts.exceptions.isEmpty()) << str(prompts.exceptions.join("|"));
        EXPECT_TRUE(prompts.lastText().startsWith("L 43 \"reboot.img\" L 44"))
            << str(prompts.lastText());
        EXPECT_EQ(marks(), c.marks);
        if (c.giveUp)
            box->powerOn();
        ASSERT_TRUE(box->waitForBoot(boots + 1));
    }
}

// The connection is cut during the erase: the message says what happened to the flash and that
// the box's settings wait on the PC for the next flash, which offers them.
TEST_F(FlashWindow, CutDuringTheEraseSaysTheSettingsAreKeptForTheNextFlash) {
    const QString image = makeCramfs("cut.img");
    box->dropTelnetAfterMark("Zw", 40);
    prompts.answers.push_back(MsgResult::Yes);
    form().ui.DragDropPanel1->deliverDrop(QPoint(10, 10), {image});
    const QString shown = shownTexts();
    const QString folder = QDir::toNativeSeparators(form().Settings.SettingsDir.chopped(1));
    EXPECT_TRUE(shown.contains("The box's settings were kept on the PC in \"" + folder +
                               "\"; the next flash offers to copy them back to the box."))
        << str(shown);
    EXPECT_EQ(marks()[4], 2) << "the erase failed";
    EXPECT_EQ(marks()[6], -1);
    EXPECT_TRUE(form().isEnabled());

    // The next flash offers them: Yes puts them back after it.
    box->dropTelnetAfterMark("Zw", 0);
    box->clearFaults();
    prompts.clear();
    prompts.answers = {MsgResult::Yes, MsgResult::Yes};
    const int boots = box->boots();
    form().ui.DragDropPanel1->deliverDrop(QPoint(10, 10), {image});
    ASSERT_GE(prompts.messages.size(), 2u) << str(shownTexts());
    EXPECT_EQ(prompts.messages[1].kind, MsgKind::Question);
    EXPECT_TRUE(prompts.messages[1].text.contains("an earlier flash kept")) << str(shownTexts());
    EXPECT_TRUE(prompts.lastText().startsWith("L 43 \"cut.img\" L 44")) << str(shownTexts());
    box->waitForBoot(boots + 1);
}

// "No" to the kept-copy question on a box that holds no settings: the kept copy goes into its
// sub-folder, as the question said, and no longer waits to be put back.
TEST_F(FlashWindow, KeptCopySetAsideByNoAlsoWhenTheBoxHoldsNoSettings) {
    const QString dir = form().Settings.SettingsDir;
    QDir().mkpath(dir);
    for (const char *name : {"bouquets", "services"}) {
        QFile f(dir + name);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(QByteArray("kept ") + name);
    }
    ASSERT_TRUE(kept::setRestorePending(dir, true));
    box->removeFile("/var/etc/satellites.xml");
    box->removeFile("/var/tuxbox/config/enigma");
    const QString image = makeCramfs("empty-box.img");
    const int boots = box->boots();
    prompts.answers = {MsgResult::Yes, MsgResult::No};
    form().ui.DragDropPanel1->deliverDrop(QPoint(10, 10), {image});
    EXPECT_TRUE(prompts.exceptions.isEmpty()) << str(prompts.exceptions.join("|"));
    EXPECT_TRUE(prompts.lastText().startsWith("L 43 \"empty-box.img\" L 44")) << str(shownTexts());
    EXPECT_FALSE(kept::restorePending(dir));
    EXPECT_FALSE(QFileInfo::exists(dir + "bouquets"));
    const QStringList subs = QDir(dir).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    ASSERT_EQ(subs.size(), 1) << str(subs.join("|"));
    EXPECT_EQ(read(dir + subs[0] + "/bouquets"), "kept bouquets");
    EXPECT_TRUE(prompts.lastText().contains(subs[0])) << "the report says where it went";
    box->waitForBoot(boots + 1);
}

} // namespace
