// The VT100 terminal widget: screen contents after VT100 output, keys to bytes, scroll-back,
// painting.
#include "app/terminal/TTnEmulVT.h"
#include "tests/terminal/FakeTransport.h"

#include <QApplication>
#include <QImage>
#include <QTest>
#include <QWheelEvent>
#include <gtest/gtest.h>

using bl::TTnEmulVT;

namespace {

class Emulator : public ::testing::Test {
protected:
    Emulator() : fake(new FakeTransport), term(nullptr, std::unique_ptr<FakeTransport>(fake)) {}

    // A session on the fake transport, with the connection banner gone.
    void connectSession() {
        term.setHost(QStringLiteral("box"));
        term.startSession();
        term.writeText("\x1b[H\x1b[2J");
        fake->takeSent();
    }

    QString screenDump() const {
        QString s;
        for (int r = 0; r < TTnEmulVT::Rows; ++r)
            s += QStringLiteral("%1|%2\n").arg(r, 2).arg(term.rowText(r));
        return s;
    }

    FakeTransport *fake;
    TTnEmulVT term;
};

TEST_F(Emulator, ShowsRapidtermOnTheFirstRowAtCreation) {
    EXPECT_EQ(term.rowText(0), "Rapidterm");
    EXPECT_EQ(term.cursorRow(), 1);
    EXPECT_EQ(term.cursorColumn(), 0);
    for (int r = 1; r < TTnEmulVT::Rows; ++r)
        EXPECT_EQ(term.rowText(r), "") << r;
    EXPECT_EQ(term.scrollbackCount(), 0);
    EXPECT_TRUE(term.cursorVisible());
    EXPECT_TRUE(fake->hosts.isEmpty());
    EXPECT_EQ(term.sizeHint(), QSize(6 + 80 * 8 + 6, 4 + 25 * 15 + 4));
}

TEST_F(Emulator, StartSessionClearsConnectsAndSaysWhere) {
    term.writeText("old text\r\nmore");
    term.setHost(QStringLiteral("192.0.2.7"));
    term.startSession();
    EXPECT_EQ(fake->hosts, QStringList{"192.0.2.7"});
    EXPECT_EQ(term.rowText(0), "Connecting to '192.0.2.7'");
    EXPECT_EQ(term.rowText(1), "");
    EXPECT_EQ(term.cursorRow(), 1);
    EXPECT_EQ(term.cursorColumn(), 0);
    EXPECT_TRUE(term.isConnected());
}

TEST_F(Emulator, StartSessionWithoutHostDoesNothing) {
    term.startSession();
    EXPECT_TRUE(fake->hosts.isEmpty());
    EXPECT_EQ(term.rowText(0), "Rapidterm");
    EXPECT_EQ(term.cursorRow(), 1);
}

TEST_F(Emulator, ReportsAFailedAndAClosedSession) {
    fake->answerConnect = false;
    term.setHost(QStringLiteral("192.0.2.7"));
    term.startSession();
    emit fake->failed(QStringLiteral("Connection refused"));
    EXPECT_EQ(term.rowText(2), "Connection failed: Connection refused")
        << screenDump().toStdString();
    EXPECT_FALSE(term.isConnected());

    fake->answerConnect = true;
    term.startSession();
    fake->deliver("~ > ");
    fake->dropByPeer();
    EXPECT_EQ(term.rowText(1), "~ >");
    EXPECT_EQ(term.rowText(2), "Connection closed.") << screenDump().toStdString();
}

TEST_F(Emulator, ReceivedPacketsAreShownThenHandedOn) {
    connectSession();
    QList<QPair<QString, QByteArray>> seen;
    QObject::connect(&term, &TTnEmulVT::dataAvailable, &term, [&](const QByteArray &data) {
        seen.append({term.rowText(0), data});
    });
    fake->deliver("hello\r\nwor");
    fake->deliver("ld");
    ASSERT_EQ(seen.size(), 2);
    EXPECT_EQ(seen[0].first, "hello"); // already on the screen when handed on
    EXPECT_EQ(seen[0].second, "hello\r\nwor");
    EXPECT_EQ(seen[1].second, "ld");
    EXPECT_EQ(term.rowText(1), "world");
}

TEST_F(Emulator, ColoursBoldAndReverse) {
    term.writeText("\x1b[31mR\x1b[42mG\x1b[1;34mB\x1b[0;7mV\x1b[0m\x1b[93;104mY\x1b[0mn");
    struct Expect {
        int col;
        QString text;
        QRgb fg, bg;
        bool bold, reverse;
    };
    const Expect cases[] = {
        {0, "R", 0xffaa0000, 0xff000000, false, false}, // red on the default background
        {1, "G", 0xffaa0000, 0xff00aa00, false, false}, // red on green
        {2, "B", 0xff5555ff, 0xff00aa00, true, false},  // bold blue shows bright blue
        {3, "V", 0xff000000, 0xffc0c0c0, false, true},  // reverse video of the defaults
        {4, "Y", 0xffffff55, 0xff5555ff, false, false}, // the bright colours 90-97 / 100-107
        {5, "n", 0xffc0c0c0, 0xff000000, false, false}, // all reset
    };
    for (const Expect &e : cases) {
        const bl::TerminalCell cell = term.cellAt(1, e.col);
        EXPECT_EQ(cell.text, e.text) << e.col;
        EXPECT_EQ(cell.foreground.rgb(), e.fg) << e.col;
        EXPECT_EQ(cell.background.rgb(), e.bg) << e.col;
        EXPECT_EQ(cell.bold, e.bold) << e.col;
        EXPECT_EQ(cell.reverse, e.reverse) << e.col;
    }
    for (int i = 0; i < 16; ++i)
        term.writeText(QByteArray("\x1b[") + QByteArray::number(i < 8 ? 30 + i : 82 + i) + "m#");
    for (int i = 0; i < 16; ++i)
        EXPECT_EQ(term.cellAt(1, 6 + i).foreground, TTnEmulVT::paletteColor(i)) << i;
}

TEST_F(Emulator, CursorMovesErasesAndClearScreen) {
    term.writeText("\x1b[10;20HX");
    EXPECT_EQ(term.rowText(9), QString(19, ' ') + "X");
    EXPECT_EQ(term.cursorRow(), 9);
    EXPECT_EQ(term.cursorColumn(), 20);
    term.writeText("\x1b[3A\x1b[2DY\x1b[B\x1b[5CZ\r\x1b[Bstart");
    EXPECT_EQ(term.rowText(6), QString(18, ' ') + "Y");
    EXPECT_EQ(term.rowText(7), QString(24, ' ') + "Z");
    EXPECT_EQ(term.rowText(8), "start");
    term.writeText("\x1b[9;3H\x1b[K");
    EXPECT_EQ(term.rowText(8), "st");
    term.writeText("\x1b[?25l");
    EXPECT_FALSE(term.cursorVisible());
    term.writeText("\x1b[?25h\x1b[2J");
    EXPECT_TRUE(term.cursorVisible());
    for (int r = 0; r < TTnEmulVT::Rows; ++r)
        EXPECT_EQ(term.rowText(r), "") << r;
    term.writeText("\x1b[H");
    EXPECT_EQ(term.cursorRow(), 0);
    EXPECT_EQ(term.cursorColumn(), 0);
    // A line longer than the screen wraps onto the next row.
    term.writeText(QByteArray(85, 'w'));
    EXPECT_EQ(term.rowText(0), QString(80, 'w'));
    EXPECT_EQ(term.rowText(1), QString(5, 'w'));
    // LF only moves down and CR only goes back: nothing is added to either
    term.writeText("\r\n\r\nab\ncd\rX");
    EXPECT_EQ(term.rowText(3), "ab");
    EXPECT_EQ(term.rowText(4), "X cd");
    term.writeText("\x1b[2;1H");
    // UTF-8 text
    term.writeText("\r\n\xc3\xa9t\xc3\xa9");
    EXPECT_EQ(term.rowText(2), QString::fromUtf8("\xc3\xa9t\xc3\xa9"));
}

// The way a full-screen editor redraws: clear, fill the rows, a status line at the bottom, then
// scroll only the text rows with a scroll region while the status line stays.
TEST_F(Emulator, FullScreenRedrawWithScrollRegion) {
    QByteArray draw = "\x1b[H\x1b[2J";
    for (int r = 1; r <= 24; ++r)
        draw += "\x1b[" + QByteArray::number(r) + ";1Hline " + QByteArray::number(r);
    draw += "\x1b[25;1H\x1b[7m\"notes.txt\" 24L\x1b[0m";
    term.writeText(draw);
    ASSERT_EQ(term.rowText(0), "line 1");
    ASSERT_EQ(term.rowText(23), "line 24");
    ASSERT_EQ(term.rowText(24), "\"notes.txt\" 24L");
    EXPECT_TRUE(term.cellAt(24, 0).reverse);

    // scroll the text rows up by two: LF at the bottom of the region
    term.writeText("\x1b[1;24r\x1b[24;1H\n\nline 26");
    EXPECT_EQ(term.rowText(0), "line 3") << screenDump().toStdString();
    EXPECT_EQ(term.rowText(21), "line 24");
    EXPECT_EQ(term.rowText(22), "");
    EXPECT_EQ(term.rowText(23), "line 26");
    EXPECT_EQ(term.rowText(24), "\"notes.txt\" 24L"); // outside the region: untouched

    // and down by one: reverse index at the top of the region
    term.writeText("\x1b[1;1H\x1bMline 2");
    EXPECT_EQ(term.rowText(0), "line 2") << screenDump().toStdString();
    EXPECT_EQ(term.rowText(1), "line 3");
    EXPECT_EQ(term.rowText(23), ""); // "line 26" went out at the bottom of the region
    EXPECT_EQ(term.rowText(24), "\"notes.txt\" 24L");

    // insert and delete lines inside the region
    term.writeText("\x1b[5;1H\x1b[Lnew\x1b[10;1H\x1b[2M");
    EXPECT_EQ(term.rowText(4), "new");
    EXPECT_EQ(term.rowText(5), "line 6");
    EXPECT_EQ(term.rowText(9), "line 12") << screenDump().toStdString();
    EXPECT_EQ(term.rowText(24), "\"notes.txt\" 24L");

    // the region reset: the whole screen scrolls again
    term.writeText("\x1b[r\x1b[25;1H\n");
    EXPECT_EQ(term.rowText(23), "\"notes.txt\" 24L");
}

TEST_F(Emulator, AnswersCursorPositionAndDeviceQueries) {
    connectSession();
    term.writeText("\x1b[5;12H\x1b[6n");
    EXPECT_EQ(fake->takeSent(), "\x1b[5;12R");
    fake->deliver("\x1b[c");
    EXPECT_TRUE(fake->takeSent().startsWith("\x1b[?1;"));
}

struct KeyCase {
    const char *name;
    int key;
    Qt::KeyboardModifiers mods;
    QByteArray bytes;
    QString text = {}; // what the keyboard layout reports with the key
};

// A key press as the window system delivers it, with its text.
void press(QWidget &w, int key, Qt::KeyboardModifiers mods, const QString &text = {}) {
    QKeyEvent down(QEvent::KeyPress, key, mods, text);
    QApplication::sendEvent(&w, &down);
    QKeyEvent up(QEvent::KeyRelease, key, mods, text);
    QApplication::sendEvent(&w, &up);
}

TEST_F(Emulator, KeysSendTheBytesOfAVt100) {
    connectSession();
    const KeyCase cases[] = {
        {"Enter", Qt::Key_Return, Qt::NoModifier, "\r", "\r"},
        {"keypad Enter", Qt::Key_Enter, Qt::KeypadModifier, "\r", "\r"},
        {"Shift+Enter", Qt::Key_Return, Qt::ShiftModifier, "\r", "\r"},
        {"Backspace", Qt::Key_Backspace, Qt::NoModifier, "\x7f", "\b"},
        {"Tab", Qt::Key_Tab, Qt::NoModifier, "\t", "\t"},
        {"Shift+Tab", Qt::Key_Backtab, Qt::ShiftModifier, "\t"},
        {"Esc", Qt::Key_Escape, Qt::NoModifier, "\x1b", "\x1b"},
        {"Up", Qt::Key_Up, Qt::NoModifier, "\x1b[A"},
        {"Down", Qt::Key_Down, Qt::NoModifier, "\x1b[B"},
        {"Right", Qt::Key_Right, Qt::NoModifier, "\x1b[C"},
        {"Left", Qt::Key_Left, Qt::NoModifier, "\x1b[D"},
        {"Shift+Up", Qt::Key_Up, Qt::ShiftModifier, "\x1b[A"},
        {"Home", Qt::Key_Home, Qt::NoModifier, "\x1b[H"},
        {"End", Qt::Key_End, Qt::NoModifier, "\x1b[F"},
        {"PgUp", Qt::Key_PageUp, Qt::NoModifier, "\x1b[5~"},
        {"PgDn", Qt::Key_PageDown, Qt::NoModifier, "\x1b[6~"},
        {"Insert", Qt::Key_Insert, Qt::NoModifier, "\x1b[2~"},
        {"Delete", Qt::Key_Delete, Qt::NoModifier, "\x1b[3~"},
        {"F1", Qt::Key_F1, Qt::NoModifier, "\x1bOP"},
        {"F2", Qt::Key_F2, Qt::NoModifier, "\x1bOQ"},
        {"F3", Qt::Key_F3, Qt::NoModifier, "\x1bOR"},
        {"F4", Qt::Key_F4, Qt::NoModifier, "\x1bOS"},
        {"F5", Qt::Key_F5, Qt::NoModifier, "\x1b[15~"},
        {"F6", Qt::Key_F6, Qt::NoModifier, "\x1b[17~"},
        {"F7", Qt::Key_F7, Qt::NoModifier, "\x1b[18~"},
        {"F8", Qt::Key_F8, Qt::NoModifier, "\x1b[19~"},
        {"F9", Qt::Key_F9, Qt::NoModifier, "\x1b[20~"},
        {"F10", Qt::Key_F10, Qt::NoModifier, "\x1b[21~"},
        {"F11", Qt::Key_F11, Qt::NoModifier, "\x1b[23~"},
        {"F12", Qt::Key_F12, Qt::NoModifier, "\x1b[24~"},
        {"Ctrl+C", Qt::Key_C, Qt::ControlModifier, "\x03", "\x03"},
        {"Ctrl+D", Qt::Key_D, Qt::ControlModifier, "\x04", "\x04"},
        {"Ctrl+Shift+Z", Qt::Key_Z, Qt::ControlModifier | Qt::ShiftModifier, "\x1a", "\x1a"},
        {"Ctrl+M", Qt::Key_M, Qt::ControlModifier, "\r", "\r"},
        {"Ctrl+I", Qt::Key_I, Qt::ControlModifier, "\t", "\t"},
        {"Ctrl+[", Qt::Key_BracketLeft, Qt::ControlModifier, "\x1b", "\x1b"},
        {"Ctrl+Space", Qt::Key_Space, Qt::ControlModifier, QByteArray(1, '\0'), " "},
        {"Alt+x", Qt::Key_X, Qt::AltModifier, "\x1bx", "x"},
        {"a", Qt::Key_A, Qt::NoModifier, "a", "a"},
        {"Shift+a", Qt::Key_A, Qt::ShiftModifier, "A", "A"},
        {"keypad 7", Qt::Key_7, Qt::KeypadModifier, "7", "7"},
        {"AltGr+Q (@ on a German keyboard)", Qt::Key_At, Qt::GroupSwitchModifier, "@", "@"},
        {"Shift alone", Qt::Key_Shift, Qt::ShiftModifier, ""},
        {"Caps Lock", Qt::Key_CapsLock, Qt::NoModifier, ""},
    };
    for (const KeyCase &c : cases) {
        press(term, c.key, c.mods, c.text);
        EXPECT_EQ(fake->takeSent(), c.bytes) << c.name;
    }
    QTest::keyClicks(&term, QStringLiteral("ls -la | grep ~x"));
    EXPECT_EQ(fake->takeSent(), "ls -la | grep ~x");
    press(term, Qt::Key_Eacute, Qt::NoModifier, QString::fromUtf8("\xc3\xa9"));
    EXPECT_EQ(fake->takeSent(), "\xc3\xa9");
}

TEST_F(Emulator, CursorKeysFollowTheApplicationMode) {
    connectSession();
    fake->deliver("\x1b[?1h");
    QTest::keyClick(&term, Qt::Key_Up);
    QTest::keyClick(&term, Qt::Key_Left);
    EXPECT_EQ(fake->takeSent(), "\x1bOA\x1bOD");
    fake->deliver("\x1b[?1l");
    QTest::keyClick(&term, Qt::Key_Up);
    EXPECT_EQ(fake->takeSent(), "\x1b[A");
}

TEST_F(Emulator, NothingGoesOutWithoutASession) {
    QTest::keyClicks(&term, QStringLiteral("ls"));
    QTest::keyClick(&term, Qt::Key_Return);
    term.sendBytes("x");
    term.writeText("\x1b[6n");
    EXPECT_EQ(fake->sendsWhileClosed, 0);
    EXPECT_EQ(fake->sent, "");
    // and typing does not echo locally
    EXPECT_EQ(term.rowText(1), "");
}

TEST_F(Emulator, KeepsFiftyRowsOfScrollBack) {
    // "Rapidterm", then line 0 … line 79: 81 rows and the cursor's empty row.
    for (int i = 0; i < 80; ++i)
        term.writeText("line " + QByteArray::number(i) + "\r\n");
    EXPECT_EQ(term.rowText(0), "line 56");
    EXPECT_EQ(term.rowText(23), "line 79");
    ASSERT_EQ(term.scrollbackCount(), TTnEmulVT::ScrollbackRows);
    EXPECT_EQ(term.scrollbackText(0), "line 6"); // the oldest kept
    EXPECT_EQ(term.scrollbackText(49), "line 55");

    // the wheel: three rows a notch
    QWheelEvent up(QPointF(100, 100), QPointF(100, 100), QPoint(), QPoint(0, 120), Qt::NoButton,
                   Qt::NoModifier, Qt::NoScrollPhase, false);
    QApplication::sendEvent(&term, &up);
    EXPECT_EQ(term.scrollOffset(), 3);
    EXPECT_EQ(term.viewRowText(0), "line 53");
    EXPECT_EQ(term.viewRowText(3), "line 56");
    EXPECT_EQ(term.rowText(0), "line 56"); // the screen itself is unchanged

    // Shift+PgUp pages back and stops at the oldest row; nothing is sent
    connectSession();
    for (int i = 0; i < 80; ++i)
        term.writeText("line " + QByteArray::number(i) + "\r\n");
    for (int i = 0; i < 3; ++i)
        QTest::keyClick(&term, Qt::Key_PageUp, Qt::ShiftModifier);
    EXPECT_EQ(term.scrollOffset(), 50);
    EXPECT_EQ(term.viewRowText(0), "line 6");
    EXPECT_EQ(term.viewRowText(24), "line 30");
    QTest::keyClick(&term, Qt::Key_PageDown, Qt::ShiftModifier);
    EXPECT_EQ(term.scrollOffset(), 26);
    EXPECT_EQ(fake->takeSent(), "");

    // output while looking back keeps the rows in view
    const QString top = term.viewRowText(0);
    fake->deliver("more\r\n");
    EXPECT_EQ(term.viewRowText(0), top);

    // typing goes back to the live screen
    QTest::keyClick(&term, Qt::Key_A);
    EXPECT_EQ(term.scrollOffset(), 0);
    EXPECT_EQ(fake->takeSent(), "a");

    QWheelEvent down(QPointF(100, 100), QPointF(100, 100), QPoint(), QPoint(0, -120), Qt::NoButton,
                     Qt::NoModifier, Qt::NoScrollPhase, false);
    QApplication::sendEvent(&term, &down);
    EXPECT_EQ(term.scrollOffset(), 0); // not below the live screen

    term.clearScreen();
    EXPECT_EQ(term.scrollbackCount(), 0);
}

TEST_F(Emulator, PaintsCellsInsideTheMargins) {
    term.resize(680, 391);
    term.writeText("\x1b[H\x1b[2J\x1b[41m \x1b[0m\x1b[2;3H\x1b[1;37mW\x1b[0m\x1b[25;80H");
    const QImage img = term.grab().toImage();
    const auto colourAt = [&](int x, int y) { return img.pixelColor(x, y).rgb(); };
    // the red cell (0,0) fills exactly its 8 x 15 box at the margins
    EXPECT_EQ(colourAt(6, 4), 0xffaa0000u);
    EXPECT_EQ(colourAt(13, 18), 0xffaa0000u);
    EXPECT_EQ(colourAt(5, 4), 0xff000000u);
    EXPECT_EQ(colourAt(14, 4), 0xff000000u);
    EXPECT_EQ(colourAt(6, 19), 0xff000000u);
    // the bold white W in cell (1,2) is drawn inside its box, and not in the cells beside it
    const auto brightIn = [&](int row, int col) {
        int n = 0;
        for (int y = 4 + row * 15; y < 4 + (row + 1) * 15; ++y)
            for (int x = 6 + col * 8; x < 6 + (col + 1) * 8; ++x) {
                const QColor c = img.pixelColor(x, y);
                n += c.red() > 200 && c.green() > 200 && c.blue() > 200;
            }
        return n;
    };
    EXPECT_GT(brightIn(1, 2), 5);
    EXPECT_EQ(brightIn(1, 1), 0);
    EXPECT_EQ(brightIn(0, 2), 0);
    // the cursor in the last cell (24,79) is drawn
    int cursor = 0;
    for (int y = 4 + 24 * 15; y < 4 + 25 * 15; ++y)
        for (int x = 6 + 79 * 8; x < 6 + 80 * 8; ++x)
            cursor += colourAt(x, y) == TTnEmulVT::DefaultForeground;
    EXPECT_GT(cursor, 10);
    // and none once the program hides it
    term.writeText("\x1b[?25l");
    const QImage hidden = term.grab().toImage();
    EXPECT_EQ(hidden.pixelColor(6 + 79 * 8, 4 + 24 * 15).rgb(), 0xff000000u);
}

} // namespace
