#pragma once
// The settings block of the Configure page: "send" replaces the box's channel lists and service
// list (and, when CB_Tlist1 is ticked, its timer list) with those of the user's own settings
// folder and makes the box reload them; "receive" copies the box's settings into the program's
// folder "My Last Settings". Each opens its own session and shows the progress dialog TWAITform.
//
// A receive fills a new folder and replaces "My Last Settings" only when it succeeded, so a
// refused login or a dropped connection keeps the previous copy. Errors show their own text; the
// success message comes only after a complete transfer; the progress dialog always closes.
#include "core/LocaleTable.h"
#include "core/SectionBase.h"
#include "core/SettingsFolders.h"
#include "core/UserPrompts.h"

#include <QString>
#include <functional>

class QAbstractButton;

namespace bl {

class ConnectionSettings;
class Session;
class SettingsTransfer;
class TWAITform;

struct SettingsSendReceiveControls {
    QAbstractButton *CB_Tlist1 = nullptr; // include the timer list when sending
    QAbstractButton *SB_inviaSettings = nullptr;
    QAbstractButton *SB_riceviSettings = nullptr;
    QAbstractButton *CB_Tlist2 = nullptr; // include the timer list when receiving
};

class SettingsSendReceive {
public:
    // waitForm: the shared progress dialog. BeforeSend is asked before a send opens its session;
    // false stops the send (the window asks about a settings copy that a flash kept and never
    // copied back). connection: the login and password the send's reload requests carry; a send
    // they cannot log in with stops before anything is asked or opened.
    SettingsSendReceive(Session &session, SettingsTransfer &transfer,
                        const SettingsFolders &folders, SettingsSendReceiveControls controls,
                        QString programDir, TWAITform &waitForm, const LocaleTable &texts,
                        UserPrompts &prompts, const ConnectionSettings &connection,
                        std::function<bool()> BeforeSend);

    void SB_inviaSettingsClick();
    void SB_riceviSettingsClick();

    const std::function<bool()> BeforeSend;

    // The program's folder followed by "My Last Settings" and a separator.
    QString receiveDir() const;

private:
    Session &session_;
    SettingsTransfer &transfer_;
    const SettingsFolders &folders_;
    SettingsSendReceiveControls c_;
    QString programDir_;
    TWAITform &waitForm_;
    const LocaleTable &texts_;
    UserPrompts &prompts_;
    const ConnectionSettings &connection_;
};

} // namespace bl
