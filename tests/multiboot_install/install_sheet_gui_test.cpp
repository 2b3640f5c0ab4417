// The image-install sheet's own controls and the roads that end before a session opens: the
// classification of dropped files, the free-space gate, the name dialog, the copy option's look,
// the blinking, the simulated percentage and the image dialog.
#include "core/ConnectionSettings.h"
#include "core/LocaleTable.h"
#include "core/TempFolder.h"
#include "link/Session.h"
#include "multiboot/ImageInstall.h"
#include "multiboot/MultibootState.h"
#include "tests/link/support/LinkFakes.h"
#include "tests/support/ScriptedPrompts.h"
#include "widgets/SharedDialogs.h"
#include "widgets/TDragDropPanel.h"

#include <QCheckBox>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QProgressBar>
#include <QPushButton>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QTest>
#include <gtest/gtest.h>

using namespace bl;
using namespace bl::test;

// Builds the image install on plain widgets with a session that cannot connect, so each test ends
// inside the program and no box takes part. SetUp fills a MultibootState as a finished medium
// search would, then hands it to an ImageInstall whose hooks only refuse or record. The tests drop
// files, call click and timer handlers directly, and then read what was left behind: messages in
// the scripted prompts, paths in the hook lists, and the look of the labels. Answers have to be
// queued in the prompts before the call that asks for them.
inline void PrintTo(const QString &s, std::ostream *os) {
    *os << '"' << s.toStdString() << '"';
}

namespace {

// Scripted prompts that also keep what the file dialogs were opened with.
struct DialogPrompts : ScriptedPrompts {
    QStringList titles, dirs, filters;
    // The arguments are stored before the scripted answer is fetched, so a cancelled dialog leaves
    // its title, folder and filter behind as well.
    QString openFile(const QString &t, const QString &d, const QString &f) override {
        titles << t;
        dirs << d;
        filters << f;
        return ScriptedPrompts::openFile(t, d, f);
    }
};

// Tests change state and the widgets after SetUp, since ImageInstall looks at them when a file is
// dropped and not when it is built.
class Sheet : public ::testing::Test {
protected:
    void SetUp() override {
        // Text n reads "Tn", so an expected string such as "T28" proves which table entry was
        // used, whatever the language.
        for (int n = 0; n < LocaleTable::Count; ++n)
            texts.setText(n, QStringLiteral("T%1").arg(n));
        ASSERT_TRUE(temp.Prepare(tempBase.path())) << temp.problem().toStdString();
        // Nothing listens there: a session cannot be opened.
        QTcpServer probe;
        // Listening lets the system pick a free port; closing the probe then leaves a number where
        // a connection attempt is refused at once instead of waiting for a timeout.
        ASSERT_TRUE(probe.listen(QHostAddress::LocalHost));
        const quint16 closedPort = probe.serverPort();
        probe.close();
        session.setPortsForTests(closedPort, closedPort);

        MultibootStateControls c;
        c.LB_inflash = &LB_inflash;
        c.LB_img = &LB_img;
        c.ST_immagini = &ST_immagini;
        c.ST_MBfreeSpace = &ST_MBfreeSpace;
        state = std::make_unique<MultibootState>(session, view, texts, prompts, c, nullptr, &wait);
        BootMenu menu;
        menu.flashName = "Flash";
        menu.images = {"Alpha"};
        state->ShowMenu(menu);
        state->MountPoint = "/hdd";
        state->ListsBox = session.ConfiguredBox(); // as the search leaves it
        // Exactly the least room an install accepts: a 200-byte test image needs far less, so the
        // floor of 20000 Kb applies. One Kb less would turn every drop into the free-space
        // refusal.
        state->FreeSpaceKb = 20000;

        ImageInstallControls ic;
        ic.DragDropPanel2 = &panel;
        ic.ST_mbinstall = &ST_mbinstall;
        // The page owns these twelve labels and deletes them; the arrays here and in the controls
        // only point to them.
        for (int i = 0; i < 6; ++i) {
            icons[i] = new QLabel(&page);
            steps[i] = new QLabel(QStringLiteral("step %1").arg(i), &page);
            ic.MB_img[i] = icons[i];
            ic.MB_step[i] = steps[i];
        }
        ic.LBL_MB_transf = &LBL_MB_transf;
        ic.MB_PBar_percento = &bar;
        ic.MB_LB_percento = &percent;
        ic.MB_chkboxCOPY = &copyBox;
        ic.MB_chkbox5 = &defaultBox;
        ic.MB_chkbox6 = &rebootBox;
        copyBox.setChecked(true);
        // The sheet's tests never reach the box: the settings routines only refuse.
        ImageInstallHooks hooks;
        hooks.BACKUP_SETTINGS = [](const QString &, QProgressBar *, QLabel *, bool) {
            return SettingsTransferResult::failure(QStringLiteral("no settings section"));
        };
        hooks.RESTORE_SETTINGS = [](const QString &, const QString &, QProgressBar *, QLabel *,
                                    QLabel *, bool, bool, bool) {
            return SettingsTransferResult::failure(QStringLiteral("no settings section"));
        };
        // Notes the label and state but sets no pixmap, so an icon in these tests has a mark only
        // when the test itself puts one there.
        hooks.setImageBitmap = [this](QLabel *l, int s) { bitmaps.push_back({l, s}); };
        hooks.Multiboot_Restore = [this](const QString &f) { restored << f; };
        hooks.RIAVVIASOFT = [this] { ++reboots; };
        hooks.DragDropPanel1FileDropped = [this](QObject *, int, int, const QString &f) {
            flashed << f;
        };
        install = std::make_unique<ImageInstall>(
            *state, ic, std::move(hooks), [](const QString &) { return QByteArray(); },
            lastImageDir);
    }
    // The file is closed when f goes out of scope on return, so the bytes are written before the
    // caller uses the path. A name used twice replaces the earlier content.
    QString file(const QString &name, const QByteArray &bytes) {
        QFile f(files.filePath(name));
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(bytes);
        return files.filePath(name);
    }
    // Only the text at bytes 16 to 31 makes this an image for the classification; the rest stays
    // zero, so it could not be unpacked.
    QString imageFile(const QString &name = "image.img") {
        QByteArray b(200, '\0');
        b.replace(16, 16, "Compressed ROMFS");
        return file(name, b);
    }
    QString backupFile(const char *sig = "BRIMMERLODE MBKP") {
        return file("backup.blz", QByteArray(sig) + QByteArray(100, '\0'));
    }
    // Stands in for the program's handler of platform errors: one thrown by the drop lands in
    // prompts.exceptions, where a test can check for it, instead of ending the test.
    void drop(const QString &f) {
        try {
            install->DragDropPanel2FileDropped(&panel, 3, 4, f);
        } catch (const PlatformError &e) {
            prompts.reportException(e.text());
        }
    }

    LocaleTable texts;
    DialogPrompts prompts;
    QTemporaryDir tempBase, files;
    TempFolder temp{texts, prompts};
    FixedConnection settings{"127.0.0.1", "root", "pw"};
    RecordingView view;
    // Built from the five members it is given, so it has to stay declared below them.
    Session session{settings, temp, prompts, texts, view};
    TWAITform wait;
    QWidget page;
    QListWidget LB_inflash, LB_img;
    QLabel ST_immagini, ST_MBfreeSpace, ST_mbinstall, LBL_MB_transf, percent;
    QLabel *icons[6] = {};
    QLabel *steps[6] = {};
    QProgressBar bar;
    QCheckBox copyBox, defaultBox, rebootBox;
    TDragDropPanel panel;
    QString lastImageDir;
    // Members are destroyed in reverse order, so install goes first, then state, and only then the
    // widgets, prompts and session they point to. lastImageDir is written through a reference and
    // must outlive install too.
    std::unique_ptr<MultibootState> state;
    std::unique_ptr<ImageInstall> install;
    // In call order, so the last entry is the latest change to any step icon.
    std::vector<std::pair<QLabel *, int>> bitmaps;
    QStringList restored;
    // The files handed to the Flash page's drop.
    QStringList flashed;
    int reboots = 0;
};

// One drop for each kind of file. The hook lists are not emptied between drops, while the prompts
// are cleared each time.
TEST_F(Sheet, DroppedFilesGoWhereTheirKindBelongs) {
    const QString image = imageFile();
    const QString mbkp = backupFile();
    const QString fbkp = file("full.blz", QByteArray("BRIMMERLODE FBKP") + QByteArray(40, '\0'));
    const QString other = file("notes.txt", "hello there, this is not an image at all");
    const QString missing = files.filePath("gone.img");

    // Declining the question ends the install right there, which keeps this test away from the
    // name dialog and the session.
    prompts.answers = {MsgResult::No};
    drop(image);
    ASSERT_EQ(prompts.messages.size(), 1u);
    EXPECT_EQ(prompts.messages[0].kind, MsgKind::Question);
    EXPECT_EQ(prompts.messages[0].text, "T28 \"image.img\"?");

    prompts.clear();
    drop(mbkp);
    EXPECT_EQ(restored, QStringList({mbkp}));
    EXPECT_TRUE(prompts.messages.empty());

    // A full backup gets its own two-part explanation. An unknown file and one that does not exist
    // share the same refusal, so a failed read is not told apart from wrong content.
    for (const auto &[path, text] : {std::pair{fbkp, QString("\"full.blz\"\rT226\rT227")},
                                     std::pair{other, QString("\"notes.txt\" T29")},
                                     std::pair{missing, QString("\"gone.img\" T29")}}) {
        prompts.clear();
        drop(path);
        EXPECT_EQ(prompts.texts(), QStringList({text}));
        EXPECT_EQ(prompts.beeps, std::vector<BeepKind>({BeepKind::Error}));
    }
    // Still the one entry from the multiboot backup: none of the three refused files reached the
    // restore.
    EXPECT_EQ(restored.size(), 1);
    EXPECT_EQ(reboots, 0);
    EXPECT_TRUE(prompts.exceptions.isEmpty());
    // Every road ends with the status line cleared and its blinking stopped.
    EXPECT_TRUE(ST_mbinstall.text().isEmpty());
    EXPECT_FALSE(install->MBFlashTimer.isActive());
}

TEST_F(Sheet, TooLittleFreeSpaceRefusesImagesAndBackupsAlike) {
    // The two values on either side of the limit: 19999 Kb refuses and 20000 Kb is just enough.
    for (long long freeKb : {19999LL, 20000LL}) {
        state->FreeSpaceKb = freeKb;
        for (const QString &f : {imageFile(), backupFile()}) {
            prompts.clear();
            restored.clear();
            prompts.answers = {MsgResult::No};
            drop(f);
            if (freeKb < 20000) {
                EXPECT_EQ(prompts.texts(), QStringList({"T138\rT139"}));
                EXPECT_TRUE(restored.isEmpty());
                // The refusal comes before the install question, so the queued No was not taken
                // and must not answer a later one.
                prompts.answers.clear();
            } else {
                EXPECT_FALSE(prompts.texts().contains("T138\rT139"));
                // With enough room each file leaves exactly one trace: the image its question (0
                // restored + 1 message), the backup its restore (1 + 0).
                EXPECT_EQ(restored.size() + static_cast<int>(prompts.messages.size()), 1);
            }
        }
    }
}

TEST_F(Sheet, NoMediumMeansNothingHappens) {
    state->MountPoint.clear();
    // A mark and a size text are planted first, since otherwise the clearing checked at the end
    // could not be seen.
    icons[2]->setPixmap(QPixmap(16, 16));
    LBL_MB_transf.setText("(12 Kb)");
    drop(imageFile());
    drop(backupFile());
    EXPECT_TRUE(prompts.messages.empty());
    EXPECT_TRUE(restored.isEmpty());
    // The step list is cleared all the same.
    EXPECT_TRUE(icons[2]->pixmap().isNull());
    EXPECT_TRUE(LBL_MB_transf.text().isEmpty());
}

TEST_F(Sheet, NameDialogProposesTheFilteredFileNameAndAFailedSessionKeepsStepZeroRunning) {
    const QString f = imageFile("my_image,v1:2\\x-long-name.img");
    prompts.answers = {MsgResult::Yes};
    QString caption, prompt, proposed;
    bool typingRefused = false;
    // Runs while the dialog is open, inside drop(), so it may capture the locals by reference. The
    // edit is looked at here because it is hidden again once the dialog closes.
    prompts.modalActions.push_back([&](QDialog *d) {
        caption = d->windowTitle();
        prompt = wait.LBL1->text();
        proposed = wait.ImageNameEdit->text();
        // Sixteen characters proposed: a seventeenth is refused.
        QTest::keyClicks(wait.ImageNameEdit, "z");
        typingRefused = wait.ImageNameEdit->text() == proposed;
        EXPECT_TRUE(wait.ImageNameEdit->isVisibleTo(&wait));
        EXPECT_TRUE(wait.ImageNameOkButton->isVisibleTo(&wait));
        return false; // closed some other way: the install goes on
    });
    drop(f);
    EXPECT_EQ(caption, "T140");
    EXPECT_EQ(prompt, "T142");
    // The underscore, comma, colon and backslash each become a space, and the cut after 16
    // characters falls right behind the hyphen: "my_image,v1:2\x-" is 16 long.
    EXPECT_EQ(proposed, "my image v1 2 x-");
    EXPECT_TRUE(typingRefused);
    EXPECT_FALSE(wait.ImageNameEdit->isVisibleTo(&wait));
    // The session could not be opened: its message, step 0 still running and bold.
    EXPECT_EQ(prompts.messages.size(), 2u);
    EXPECT_TRUE(prompts.lastText().startsWith("T33 127.0.0.1")) << prompts.lastText().toStdString();
    ASSERT_FALSE(bitmaps.empty());
    EXPECT_EQ(bitmaps.back(), std::make_pair(icons[0], 0));
    EXPECT_TRUE(steps[0]->font().bold());
    EXPECT_FALSE(install->LastInstallSucceeded);
    EXPECT_EQ(reboots, 0);
    EXPECT_TRUE(ST_mbinstall.text().isEmpty());
    EXPECT_FALSE(install->MBFlashTimer.isActive());
    // The controls have to be usable again after a failed session, or the user could not retry.
    EXPECT_EQ(view.enabled.back(), true);
    EXPECT_FALSE(QFileInfo::exists(temp.path()));
}

// The install question is still asked and answered Yes; the error follows it, and no dialog shown
// means the refusal comes before a name is requested.
TEST_F(Sheet, BootMenuNotReadRefusesTheInstall) {
    state->BootMenuLoaded = false;
    prompts.answers = {MsgResult::Yes};
    drop(imageFile());
    EXPECT_EQ(prompts.messages.size(), 2u);
    EXPECT_EQ(prompts.messages.back().kind, MsgKind::Error);
    EXPECT_EQ(prompts.dialogsShown, 0);
}

TEST_F(Sheet, CopyOptionGreysItsTwoStepsAndClearsTheMarks) {
    for (QLabel *icon : icons)
        icon->setPixmap(QPixmap(16, 16));
    LBL_MB_transf.setText("(5 Kb)");
    copyBox.setChecked(false);
    // setChecked alone does not run the handler here, as nothing in the test connects the box to
    // it.
    install->MB_chkboxCOPYClick();
    for (QLabel *icon : icons)
        EXPECT_TRUE(icon->pixmap().isNull());
    EXPECT_TRUE(LBL_MB_transf.text().isEmpty());
    for (QLabel *l : {steps[Step0b], steps[Step4]}) {
        EXPECT_EQ(l->palette().color(QPalette::WindowText), QColor(Qt::gray));
        EXPECT_TRUE(l->font().italic());
    }
    // A step outside the pair, to show that the grey italic look is not given to the whole list.
    EXPECT_FALSE(steps[Step1]->font().italic());
    copyBox.setChecked(true);
    install->MB_chkboxCOPYClick();
    for (QLabel *l : {steps[Step0b], steps[Step4]}) {
        EXPECT_EQ(l->palette().color(QPalette::WindowText), QColor(Qt::black));
        EXPECT_FALSE(l->font().italic());
        EXPECT_FALSE(l->font().bold());
    }
}

TEST_F(Sheet, TimersBlinkAndCountTheSimulatedPercentage) {
    EXPECT_EQ(install->MBFlashTimer.interval(), 500);
    EXPECT_FALSE(install->MBFlashTimer.isActive());
    EXPECT_EQ(install->TaroccoTimer1.interval(), 880);
    // The percentage timer runs from construction on, unlike the blinking one, which waits for an
    // install.
    EXPECT_TRUE(install->TaroccoTimer1.isActive());
    page.show();
    ST_mbinstall.setParent(&page);
    ST_mbinstall.show();
    // The handlers are called directly, so the test needs no waiting: one tick hides the line and
    // the next shows it.
    install->MBFlashTimerTimer();
    EXPECT_FALSE(ST_mbinstall.isVisible());
    install->MBFlashTimerTimer();
    EXPECT_TRUE(ST_mbinstall.isVisible());
    ST_mbinstall.setParent(nullptr);
    session.Channel.SimulatedPercent = 98;
    // One step per tick with no stop at 100: 98 + 5 = 103. A limit, if one is wanted for display,
    // cannot be expected from this counter.
    for (int i = 0; i < 5; ++i)
        install->TaroccoTimer1Timer();
    EXPECT_EQ(session.Channel.SimulatedPercent, 103);
}

TEST_F(Sheet, ImageDialogOfBothOpenButtons) {
    // The dialog cancelled: nothing happens.
    lastImageDir = "/start/";
    // The flag names the button: false for the install sheet, true for the Flash page. With no
    // file answer queued the dialog counts as cancelled, and the remembered folder stays as it
    // was.
    install->SB_MBopenImageClick(false);
    EXPECT_TRUE(prompts.messages.empty());
    EXPECT_EQ(lastImageDir, "/start/");
    EXPECT_EQ(prompts.titles, QStringList({"T119"}));
    EXPECT_EQ(prompts.dirs, QStringList({"/start/"}));
    EXPECT_TRUE(prompts.filters.at(0).contains("*.img *.blz"));

    // From the Flash page's button: the file goes to the Flash page's drop handler.
    const QString image = imageFile();
    prompts.fileAnswers = {image};
    install->SB_MBopenImageClick(true);
    EXPECT_EQ(flashed, QStringList({image}));
    // The folder is kept with its closing separator, so a file /tmp/a/image.img leaves "/tmp/a/".
    EXPECT_EQ(lastImageDir, QFileInfo(image).absolutePath() + QDir::separator());
    EXPECT_TRUE(prompts.messages.empty());

    // From the install sheet's button: the install starts with its question.
    prompts.fileAnswers = {image};
    prompts.answers = {MsgResult::No};
    install->SB_MBopenImageClick(false);
    EXPECT_EQ(prompts.texts(), QStringList({"T28 \"image.img\"?"}));
    EXPECT_EQ(flashed.size(), 1);
    // The third dialog opened in the folder remembered from the second. The comparison holds
    // afterwards because the same image was picked again, which leaves the folder unchanged.
    EXPECT_EQ(prompts.dirs.last(), lastImageDir);
}

} // namespace
