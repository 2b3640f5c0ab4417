// The file dialogs' filters, and where the real dialogs come up.
// The file dialogs' filters: the sections write "description|pattern;pattern", Qt wants
// "description (pattern pattern)"; the message boxes show their texts as plain text.
#include "core/LocaleTable.h"
#include "widgets/QtUserPrompts.h"
#include "widgets/SharedDialogs.h"

#include <QApplication>
#include <QDialog>
#include <QDir>
#include <QMessageBox>
#include <QTest>
#include <QTimer>
#include <functional>
#include <gtest/gtest.h>

TEST(FileDialogFilter, SectionFiltersBecomeQtFilters) {
    struct Case {
        const char *given, *expected;
    };
    // The first two descriptions already end with their patterns in parentheses, so nothing is
    // added. The third ends with "(*.so)", which differs from its real patterns, so these follow
    // it. The last two have no "|" and come back unchanged.
    const Case cases[] = {
        {"Corvantine 1.4 Plugin (corvantine.so)|corvantine.so",
         "Corvantine 1.4 Plugin (corvantine.so)"},
        {"Corvantine 1.3b Plugin (flash_setup.so)|flash_setup.so",
         "Corvantine 1.3b Plugin (flash_setup.so)"},
        {"Corvantine Plugin (*.so)|corvantine.so;flash_setup.so",
         "Corvantine Plugin (*.so) (corvantine.so flash_setup.so)"},
        {"Plugins|*.so|All files|*", "Plugins (*.so);;All files (*)"},
        {"Dreambox backups (*.blz)", "Dreambox backups (*.blz)"},
        {"", ""},
    };
    // The given filter is printed on a mismatch, and the remaining cases still run.
    for (const Case &c : cases)
        EXPECT_EQ(bl::QtFileDialogFilter(c.given).toStdString(), c.expected) << c.given;
}

// The real dialogs while an operation dialog is shown: each message box and file dialog comes up
// owned by the shown dialog, on top like it, as the active window; without an operation dialog
// it belongs to the main window. The main window is disabled while a session is open: the dialog
// still takes input.
namespace {

enum class Shown { None, Wait, SimpleWait, Restart };
enum class Asked { Question, Message, OpenFile, SaveFile, Folder, Exception };

struct InFrontCase {
    const char *name;
    Shown shown;
    Asked asked;
    bool mainDisabled;
};

class InFront : public ::testing::TestWithParam<InFrontCase> {};

std::string inFrontName(const ::testing::TestParamInfo<InFrontCase> &info) {
    return info.param.name;
}

void PrintTo(const InFrontCase &c, std::ostream *os) {
    *os << c.name;
}

} // namespace

TEST_P(InFront, DialogComesUpAboveTheOperationDialogWithTheFocus) {
    const InFrontCase &c = GetParam();
    bl::LocaleTable texts;
    QWidget main;
    main.resize(300, 200);
    main.show();
    bl::TWAITform wait(&main);
    bl::TSimpleWaitForm simple(texts, &main);
    bl::TWND_RIAVVIO restart(texts, &main);
    QWidget *dialog = nullptr;
    switch (c.shown) {
    case Shown::None:
        break;
    case Shown::Wait:
        dialog = &wait;
        break;
    case Shown::SimpleWait:
        dialog = &simple;
        break;
    case Shown::Restart:
        dialog = &restart;
        break;
    }
    if (dialog) {
        dialog->show();
        dialog->activateWindow();
    }
    main.setEnabled(!c.mainDisabled);
    QCoreApplication::processEvents();

    bool seen = false, owned = false, onTop = false, active = false, enabled = false;
    QTimer user;
    QObject::connect(&user, &QTimer::timeout, [&] {
        QWidget *modal = QApplication::activeModalWidget();
        if (!modal || !modal->isVisible() || seen)
            return;
        QCoreApplication::processEvents();
        seen = true;
        owned = modal->parentWidget() == (dialog ? dialog : &main);
        onTop = modal->windowFlags().testFlag(Qt::WindowStaysOnTopHint);
        active = QApplication::activeWindow() == modal;
        enabled = modal->isEnabled();
        static_cast<QDialog *>(modal)->reject();
    });
    user.start(10);
    bl::QtUserPrompts prompts(&main);
    const QString dir = QDir::tempPath();
    switch (c.asked) {
    case Asked::Question:
        prompts.message(bl::MsgKind::Question, "Install it?", bl::MsgButtons::YesNo, QString());
        break;
    case Asked::Message:
        prompts.message(bl::MsgKind::Information, "Done.", bl::MsgButtons::Ok, QString());
        break;
    case Asked::OpenFile:
        prompts.openFile("Image", dir, "Images|*.img");
        break;
    case Asked::SaveFile:
        prompts.saveFile("Backup", dir + "/backup.blz", "Backups|*.blz");
        break;
    case Asked::Folder:
        prompts.chooseFolder("Folder", dir);
        break;
    case Asked::Exception:
        prompts.reportException("Connection lost.");
        break;
    }
    user.stop();

    ASSERT_TRUE(seen);
    EXPECT_TRUE(owned);
    EXPECT_EQ(onTop, dialog != nullptr) << "on top exactly while an operation dialog is shown";
    EXPECT_TRUE(active);
    EXPECT_TRUE(enabled);
}

INSTANTIATE_TEST_SUITE_P(
    Dialogs, InFront,
    ::testing::Values(
        InFrontCase{"MessageOverWaitForm", Shown::Wait, Asked::Message, true},
        InFrontCase{"QuestionOverSimpleWaitForm", Shown::SimpleWait, Asked::Question, true},
        InFrontCase{"OpenFileOverSimpleWaitForm", Shown::SimpleWait, Asked::OpenFile, true},
        InFrontCase{"SaveFileOverWaitForm", Shown::Wait, Asked::SaveFile, false},
        InFrontCase{"FolderOverWaitForm", Shown::Wait, Asked::Folder, false},
        InFrontCase{"MessageOverRestartDialog", Shown::Restart, Asked::Message, true},
        InFrontCase{"ExceptionOverWaitForm", Shown::Wait, Asked::Exception, true},
        // The boundary: without an operation dialog nothing is put on top of other programs.
        InFrontCase{"QuestionWithoutOperationDialog", Shown::None, Asked::Question, true}),
    inFrontName);

// Messages quote names from the box and from files, and language texts: a name that looks like
// markup is shown as it stands, never rendered (no link, no heading).
TEST(QtMessages, MarkupInATextIsShownAsPlainText) {
    struct Case {
        const char *name;
        std::function<void(bl::QtUserPrompts &, const QString &)> show;
    };
    const Case cases[] = {
        {"question",
         [](bl::QtUserPrompts &p, const QString &t) {
             p.message(bl::MsgKind::Question, t, bl::MsgButtons::YesNo, QString());
         }},
        {"information",
         [](bl::QtUserPrompts &p, const QString &t) {
             p.message(bl::MsgKind::Information, t, bl::MsgButtons::Ok, QString());
         }},
        {"error of an operation",
         [](bl::QtUserPrompts &p, const QString &t) { p.reportException(t); }},
    };
    for (const QString &markup : {QStringLiteral("<a href='http://e.x'>OK</a>\r12 Kb"),
                                  QStringLiteral("<h1>Flash now!</h1>")}) {
        for (const Case &c : cases) {
            SCOPED_TRACE(std::string(c.name) + " " + markup.toStdString());
            bl::QtUserPrompts prompts;
            bool seen = false;
            Qt::TextFormat format = Qt::RichText;
            QString shown;
            QTimer::singleShot(0, [&] {
                auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
                if (!box)
                    return;
                seen = true;
                format = box->textFormat();
                shown = box->text();
                box->done(0);
            });
            c.show(prompts, markup);
            ASSERT_TRUE(seen);
            EXPECT_EQ(format, Qt::PlainText);
            EXPECT_EQ(shown, markup);
        }
    }
}

// A question whose Yes removes something of the user's: Enter and Escape both answer No.
TEST(QtMessages, DefaultNoQuestionIsAnsweredNoByEnterAndEscape) {
    for (const Qt::Key key : {Qt::Key_Return, Qt::Key_Escape}) {
        SCOPED_TRACE(key == Qt::Key_Return ? "Enter" : "Escape");
        bl::QtUserPrompts prompts;
        QTimer::singleShot(0, [key] {
            if (QWidget *box = QApplication::activeModalWidget())
                QTest::keyClick(box, key);
        });
        EXPECT_EQ(prompts.message(bl::MsgKind::Question, "Remove /hdd/image/2?",
                                  bl::MsgButtons::YesNoDefaultNo, QString()),
                  bl::MsgResult::No);
    }
}
