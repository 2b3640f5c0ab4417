#pragma once
// The about page's update check: asks the partner site for the newest version and offers its
// download page when it differs from this one.
#include <QString>
#include <functional>

class QWidget;

namespace bl {

class LocaleTable;
class TSimpleWaitForm;
class TStartForm;
class UserPrompts;

class UpdateCheck {
public:
    // window is disabled while the check waits; terminateRequested is set when the user goes
    // to the download page. The program then ends without passing through the window's close,
    // so saveSettings is called first: what was changed in this run is kept.
    UpdateCheck(QWidget &window, TSimpleWaitForm &simpleWait, const LocaleTable &texts,
                UserPrompts &prompts, bool &terminateRequested, std::function<void()> saveSettings);

    // OnClick of SB_checkupdate.
    void SB_checkupdateClick();

    // The version line of the last answer without its line end, or this version when the check
    // failed.
    QString RemoteVersion;
    // The version file's address; tests point it at a server of their own.
    QString UpdateUrl;
    // The first-run form carries the HTTP client of the update check; without it the check
    // uses one of its own.
    TStartForm *StartForm = nullptr;

    // What an answer of the partner site says: its version line, or why it gives none.
    struct Answer {
        QString version; // empty when the check failed
        QString failure; // why, for the user
    };
    // The body of a successful answer read as a version line: "v3.1", optionally followed by
    // one line end. Anything else is unreadable; its reason quotes the start of it.
    static Answer readAnswer(const QByteArray &body);

private:
    Answer fetchRemoteVersion();
    QString GetStr(int number) const;
    QWidget &window_;
    TSimpleWaitForm &simpleWait_;
    const LocaleTable &texts_;
    UserPrompts &prompts_;
    bool &TerminateRequested;
    std::function<void()> saveSettings_;
};

} // namespace bl
