#pragma once
// The about page's update check: asks the partner site for the newest version and offers its
// download page when it differs from this one.
#include <QString>

class QWidget;

namespace bl {

class LocaleTable;
class TSimpleWaitForm;
class TStartForm;
class UserPrompts;

class UpdateCheck {
public:
    // window is disabled while the check waits; terminateRequested is set when the user goes
    // to the download page (the program then ends without writing its settings file).
    UpdateCheck(QWidget &window, TSimpleWaitForm &simpleWait, const LocaleTable &texts,
                UserPrompts &prompts, bool &terminateRequested);

    // OnClick of SB_checkupdate.
    void SB_checkupdateClick();

    QString RemoteVersion;
    // The version file's address; tests point it at a server of their own.
    QString UpdateUrl;
    // The first-run form carries the HTTP client of the update check; without it the check
    // uses one of its own.
    TStartForm *StartForm = nullptr;

private:
    QString fetchRemoteVersion();
    QString GetStr(int number) const;
    QWidget &window_;
    TSimpleWaitForm &simpleWait_;
    const LocaleTable &texts_;
    UserPrompts &prompts_;
    bool &TerminateRequested;
};

} // namespace bl
