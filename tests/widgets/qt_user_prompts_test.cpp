// The file dialogs' filters: the sections write "description|pattern;pattern", Qt wants
// "description (pattern pattern)".
#include "widgets/QtUserPrompts.h"

#include <QApplication>
#include <QLabel>
#include <QMessageBox>
#include <QTimer>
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

// A name the box sends may look like markup: the message boxes show it as it is.
TEST(MessageBoxes, ShowTheirTextAsPlainText) {
    const QString text = QStringLiteral("The folder /hdd/image/2 holds the image "
                                        "\"<b>Orion</b><img src=x>\"\rRemove it?");
    for (const bool exception : {false, true}) {
        SCOPED_TRACE(exception ? "reportException" : "message");
        Qt::TextFormat format = Qt::AutoText;
        QString shown;
        QTimer::singleShot(0, [&] {
            auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
            ASSERT_NE(box, nullptr);
            format = box->textFormat();
            shown = box->text();
            box->done(QMessageBox::Ok);
        });
        bl::QtUserPrompts prompts;
        if (exception)
            prompts.reportException(text);
        else
            prompts.message(bl::MsgKind::Question, text, bl::MsgButtons::Ok, QString());
        EXPECT_EQ(format, Qt::PlainText);
        EXPECT_EQ(shown, text);
    }
}
