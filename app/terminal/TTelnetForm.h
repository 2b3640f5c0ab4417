#pragma once
#include "app/terminal/TTnEmulVT.h"
#include "core/ConnectionSettings.h"

#include <QByteArray>
#include <QList>
#include <QWidget>

#include <array>
#include <memory>

class QFrame;
class QToolButton;

namespace bl {

// The Rapidterm window: a VT100 terminal onto the box's shell with its own telnet session,
// independent of the program's session with the box.
//
// Use: create it once at start-up (hidden) and open it with openAt(host, startDir), or with
// the two openers below. Showing the window connects the terminal to the host; the auto-login
// answers the box's "login" and "Password" prompts with the Login and Password settings (read
// at each answer) and, at the shell prompt "~ >", changes to StartDir. A Login or Password that
// the box's login cannot take (a control character) is not sent: the terminal shows why and the
// auto-login stops. Hiding (closing) the window ends the session; opening it again connects
// again.
class TTelnetForm : public QWidget {
    Q_OBJECT
public:
    static constexpr int ClientWidth = 680;
    static constexpr int ClientHeight = 414;
    static constexpr int PanelHeight = 23;
    // Ten buttons side by side fill the 680-pixel window exactly.
    static constexpr int ButtonWidth = 68;
    static constexpr int ButtonHeight = 22;
    static constexpr int ButtonCount = 10;

    // Without a transport the terminal uses its own telnet session (port 23).
    explicit TTelnetForm(const ConnectionSettings &settings, QWidget *parent = nullptr,
                         std::unique_ptr<TerminalTransport> transport = nullptr);

    // Sets the terminal's host and StartDir, then shows the window, which connects. A window
    // already shown keeps its session and is only brought to the front.
    void openAt(const QString &host, const QString &startDir);

    // The caption of command button n (1 … 10) and the bytes it sends.
    static QString buttonCaption(int n);
    static QByteArray buttonText(int n);

    // --- the window's parts and state ---
    TTnEmulVT *TnEmulVT1 = nullptr;
    QFrame *Panel1 = nullptr;
    std::array<QToolButton *, ButtonCount> SpeedButtons{}; // SpeedButton1 … SpeedButton10
    bool AutoLoginDone = false; // the auto-login has sent its folder change
    QString StartDir;           // where the auto-login changes to; set by the opener

    // --- handlers ---
    void FormShow();
    void FormHide();
    // A character typed while no control of the window has the focus.
    void Memo1KeyPress(QChar &Key);
    // Sends the text of command button n (1 … 10); nothing goes out when not connected.
    void SpeedButtonClick(int n);
    void SpeedButton1Click() { SpeedButtonClick(1); }
    void SpeedButton2Click() { SpeedButtonClick(2); }
    void SpeedButton3Click() { SpeedButtonClick(3); }
    void SpeedButton4Click() { SpeedButtonClick(4); }
    void SpeedButton5Click() { SpeedButtonClick(5); }
    void SpeedButton6Click() { SpeedButtonClick(6); }
    void SpeedButton7Click() { SpeedButtonClick(7); }
    void SpeedButton8Click() { SpeedButtonClick(8); }
    void SpeedButton9Click() { SpeedButtonClick(9); }
    void SpeedButton10Click() { SpeedButtonClick(10); }
    // Watches each received packet for the login prompts and the shell prompt.
    void TnEmulVT1DataAvailable(const QByteArray &Buffer);

protected:
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;

private:
    const ConnectionSettings &settings_;
};

// The Configure page's "Rapidterm" button: the box's address, StartDir "/".
void SBrapidtermClick(TTelnetForm &TelnetForm, const ConnectionSettings &settings);
// The Multiboot page's button: the box's address, the folder the page has worked out.
void TelnetHereSBClick(TTelnetForm &TelnetForm, const ConnectionSettings &settings,
                       const QString &startDir);

// The received text cut into pieces at LF: a piece ends before its LF (a CR in front stays),
// one LF right after a piece's LF is skipped, a text beginning with LF gives an empty first
// piece, the text after the last LF is a piece, a text ending with LF gives no empty last
// piece; a text without LF is one piece.
QList<QByteArray> cutAtLineFeeds(const QByteArray &text);

// A folder as one word for the box's shell: a plain path as it stands, anything else in
// single quotes (so a name can never change what the command does).
QByteArray shellQuotedPath(const QString &path);

} // namespace bl
