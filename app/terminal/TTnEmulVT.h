#pragma once
#include "app/terminal/TerminalTransport.h"

#include <QColor>
#include <QString>
#include <QWidget>

#include <memory>

namespace bl {

// One character cell as the terminal shows it.
struct TerminalCell {
    QString text;      // the character, " " for an empty cell
    QColor foreground; // as painted: reverse video and bold brightening applied
    QColor background;
    bool bold = false;
    bool underline = false;
    bool reverse = false;
};

// The VT100 terminal of the Rapidterm window.
//
// libvterm does the emulation; this widget paints its screen (80 x 25 cells of 8 x 15 pixels
// inside fixed margins, black background, 16 colours with bold and reverse video, a block
// cursor), keeps the last 50 rows that scrolled off the top (shown with the mouse wheel or
// Shift+PgUp / Shift+PgDn), and turns key presses into the bytes a VT100 keyboard sends.
// Local echo is off and nothing is added to what is typed: Enter sends a bare CR.
//
// The bytes come from and go to a TerminalTransport (by default our own telnet session, port
// 23). Every received packet is shown and then handed on through dataAvailable().
class TTnEmulVT : public QWidget {
    Q_OBJECT
public:
    static constexpr int Columns = 80;
    static constexpr int Rows = 25;
    static constexpr int ScrollbackRows = 50;
    static constexpr int CharWidth = 8;
    static constexpr int LineHeight = 15;
    static constexpr int MarginTop = 4;
    static constexpr int MarginLeft = 6;
    static constexpr int MarginRight = 6;
    static constexpr int MarginBottom = 4;
    static constexpr QRgb DefaultForeground = 0xffc0c0c0;
    static constexpr QRgb DefaultBackground = 0xff000000;

    // Without a transport the terminal makes its own telnet session (TelnetClientTransport, on the
    // program's telnet client). On creation the screen shows "Rapidterm" on its first row, the
    // cursor at the start of the second.
    explicit TTnEmulVT(QWidget *parent = nullptr,
                       std::unique_ptr<TerminalTransport> transport = nullptr);
    ~TTnEmulVT() override;

    // --- session ---
    void setHost(const QString &host);
    QString host() const;
    // With a host set: clears the screen, starts connecting, writes "Connecting to '<host>'"
    // and a line end, and takes the keyboard focus. With an empty host nothing happens.
    void startSession();
    // Ends the session; the screen keeps what it shows.
    void endSession();
    bool isConnected() const;
    // Sends bytes on the session as they stand; nothing goes out while not connected.
    void sendBytes(const QByteArray &bytes);
    TerminalTransport &transport() const;

    // --- screen ---
    // Shows bytes as if they had been received (nothing is sent).
    void writeText(const QByteArray &bytes);
    // Empties the screen and the scroll-back and resets the terminal's modes; cursor home.
    void clearScreen();
    // The text of a screen row (0 … Rows-1) without its trailing blanks.
    QString rowText(int row) const;
    TerminalCell cellAt(int row, int column) const;
    int cursorRow() const;
    int cursorColumn() const;
    bool cursorVisible() const;

    // --- scroll-back ---
    int scrollbackCount() const;
    // Row of the scroll-back, 0 being the oldest kept, without trailing blanks.
    QString scrollbackText(int index) const;
    // How many scroll-back rows the view shows above the screen (0: the live screen).
    int scrollOffset() const;
    // Moves the view: positive goes back into the scroll-back; clamped.
    void scrollView(int rows);
    // The text of a row of what the view shows now (0 … Rows-1).
    QString viewRowText(int row) const;

    static QColor paletteColor(int index);
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

signals:
    // A received packet, after the terminal has shown it.
    void dataAvailable(const QByteArray &data);
    void sessionConnected();
    void sessionFailed(const QString &message);
    void sessionClosed();
    void bell();

protected:
    void paintEvent(QPaintEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void wheelEvent(QWheelEvent *event) override;
    void focusInEvent(QFocusEvent *event) override;
    void focusOutEvent(QFocusEvent *event) override;
    bool focusNextPrevChild(bool) override { return false; } // Tab belongs to the box

private:
    struct Impl;
    void onReceived(const QByteArray &data);
    void flushOutput();
    std::unique_ptr<Impl> d;
};

} // namespace bl
