// Shows the Rapidterm window with a session on a local BusyBox telnetd and saves screenshots
// of it into the folder given: terminal-shell.png (a shell session with colours) and
// terminal-vi.png (vi on a file). Run by scripts/screenshot-terminal under Xvfb, as root.
#include "app/terminal/TTelnetForm.h"
#include "tests/terminal/TelnetdPeer.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QScreen>
#include <QTest>
#include <QToolButton>

#include <cstdio>

namespace {

// Keeps the Qt event loop running while it polls, so session data and repaints go on arriving.
// Gives false after 20 seconds; only the login wait in main acts on that.
bool waitFor(const std::function<bool()> &pred) {
    return QTest::qWaitFor(pred, 20000);
}

// Takes the pixels from the screen rather than rendering the widget, so pending events are handled
// first and 300 ms are left for the painted window to appear there.
bool shoot(QWidget &w, const QString &path) {
    QApplication::processEvents();
    QTest::qWait(300);
    const QPixmap shot = w.screen()->grabWindow(w.winId());
    if (shot.isNull() || !shot.save(path)) {
        std::fprintf(stderr, "cannot save %s\n", qPrintable(path));
        return false;
    }
    std::printf("%s\n", qPrintable(path));
    return true;
}

} // namespace

int main(int argc, char **argv) {
    QApplication app(argc, argv);
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s OUTPUT-FOLDER\n", argv[0]);
        return 2;
    }
    const QString out = QString::fromLocal8Bit(argv[1]);
    QDir().mkpath(out);

    TelnetdPeer peer({QStringLiteral("root"), QStringLiteral("screenshot"), 0});
    QString error;
    if (!peer.start(&error)) {
        std::fprintf(stderr, "%s\n", qPrintable(error));
        return 1;
    }
    const QString dir = peer.scratchDir() + "/image/1";
    QDir().mkpath(dir);
    // "zw" sorts last of these names, so its row directly above a new prompt marks the end of the
    // ls listing below.
    for (const char *name : {"zw", "pw", "pr", "un", "notes.txt"}) {
        QFile f(dir + "/" + name);
        f.open(QIODevice::WriteOnly);
        f.write("Brimmerlode multiboot image folder\nsecond line\n");
    }

    bl::FixedConnection settings(peer.address(), QStringLiteral("root"),
                                 QStringLiteral("screenshot"));
    bl::TTelnetForm form(settings);
    form.move(20, 20);
    bl::TelnetHereSBClick(form, settings, dir);
    auto &term = *form.TnEmulVT1;
    // Compares the whole cursor row, so it turns false as soon as a typed command is echoed after
    // the prompt and true again once the shell prints a fresh one.
    const auto prompt = [&] { return term.rowText(term.cursorRow()) == dir + " >"; };
    if (!waitFor([&] { return form.AutoLoginDone; }) || !waitFor(prompt)) {
        std::fprintf(stderr, "no login on %s\n", qPrintable(peer.address()));
        return 1;
    }
    form.SpeedButtons[1]->click(); // ls -lsa
    waitFor([&] { return prompt() && term.rowText(term.cursorRow() - 1).endsWith(" zw"); });
    // The doubled backslashes leave \033 for the shell's printf to turn into ESC. The echoed
    // command row starts with the prompt, so only the printed row can start with "red".
    QTest::keyClicks(&term, QStringLiteral("printf '\\033[1;31mred \\033[0;32mgreen \\033[1;33m"
                                           "yellow \\033[0;34mblue \\033[7mreverse\\033[0m\\n'"));
    QTest::keyClick(&term, Qt::Key_Return);
    waitFor([&] { return prompt() && term.rowText(term.cursorRow() - 1).startsWith("red"); });
    bool ok = shoot(form, out + "/terminal-shell.png");

    QTest::keyClicks(&term, QStringLiteral("vi notes.txt"));
    QTest::keyClick(&term, Qt::Key_Return);
    waitFor([&] { return term.rowText(24).contains("notes.txt"); });
    // shoot() stands before && so that this picture is attempted even if the first one failed.
    ok = shoot(form, out + "/terminal-vi.png") && ok;
    QTest::keyClicks(&term, QStringLiteral(":q"));
    QTest::keyClick(&term, Qt::Key_Return);
    waitFor(prompt);
    form.close();
    return ok ? 0 : 1;
}
