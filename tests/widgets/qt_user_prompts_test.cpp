// The file dialogs' filters: the sections write "description|pattern;pattern", Qt wants
// "description (pattern pattern)"; the message boxes show their texts as plain text.
#include "widgets/QtUserPrompts.h"

#include <QApplication>
#include <QMessageBox>
#include <QTimer>
#include <functional>
#include <gtest/gtest.h>

TEST(FileDialogFilter, SectionFiltersBecomeQtFilters) {
    struct Case {
        const char *given, *expected;
    };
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
    for (const Case &c : cases)
        EXPECT_EQ(bl::QtFileDialogFilter(c.given).toStdString(), c.expected) << c.given;
}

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
