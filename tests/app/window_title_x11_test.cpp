// The captions the window system shows, under a real X server (xcb): the main window's caption
// once, as the program sets it, and the operation dialogs' captions as their callers set them.
// Run by ctest under xvfb-run; the captions are read back with xprop.
#include "app_fixture.h"
#include "widgets/SharedDialogs.h"

#include <QApplication>
#include <QProcess>
#include <QRegularExpression>
#include <QTest>

using namespace bl;

namespace {

// The caption of a window as the window manager reads it (_NET_WM_NAME), or what went wrong.
QString shownCaption(QWidget *window) {
    QProcess xprop;
    xprop.start("xprop", {"-id", QString::number(window->winId()), "_NET_WM_NAME"});
    if (!xprop.waitForFinished(10000))
        return "xprop did not finish";
    const QString out = QString::fromUtf8(xprop.readAllStandardOutput()).trimmed();
    const QRegularExpressionMatch m = QRegularExpression("= \"(.*)\"$").match(out);
    return m.hasMatch() ? m.captured(1) : "no caption: " + out;
}

class WindowTitle : public test::AppFixture {};

TEST_F(WindowTitle, WindowSystemShowsTheProgramsCaptionsAsSet) {
    ASSERT_EQ(QGuiApplication::platformName(), "xcb") << "run under an X server";
    Program::setUpApplication();
    writeLanguage("english", "E");
    writeIni(
        iniWith({"0", "root", "pw", "127.0.0.1", "", "", "", "", "", "1", "1", "0", "", "## EOF"}));
    ASSERT_TRUE(start());
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&form()));
    EXPECT_EQ(shownCaption(&form()).toStdString(), "Brimmerlode - v3.0");

    TWAITform &wait = *form().WAITform;
    wait.setWindowTitle("E 212");
    wait.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&wait));
    EXPECT_EQ(shownCaption(&wait).toStdString(), "E 212");
    wait.close();
}

} // namespace

int main(int argc, char **argv) {
    qputenv("QT_QPA_PLATFORM", "xcb");
    QApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
