#pragma once
// The two ways to restart the box, each inside a session of its own:
//   RIAVVIA      hard reboot: delivers the reboot tool rb and starts it ("/tmp/rb": the old box's
//   login
//                starts the shell in root's home, so not "./tmp/rb"), text 145;
//   RIAVVIASOFT  soft reboot: asks the box's web interface (wget .../cgi-bin/admin?command=reboot)
//                and waits for the prompt, then texts 167 and 168.
// Both run only while no other session is open (otherwise "Already connected." and nothing is
// touched). The Configure page's buttons SpeedButton1 (hard) and SpeedButton2 (soft) call the
// two Click handlers, which confirm with text 166 and show any error through the default handler.
#include "link/PayloadDelivery.h"

namespace bl {

class ConnectionSettings;
class LocaleTable;
class Session;
class UserPrompts;

class Reboots {
public:
    Reboots(Session &session, UserPrompts &prompts, const LocaleTable &texts,
            const ConnectionSettings &settings, PayloadSource payloads);

    // OnClick of SpeedButton1 / SpeedButton2: Yes to text 166 runs RIAVVIA / RIAVVIASOFT.
    void SpeedButton1Click();
    void SpeedButton2Click();

    // Raise the errors that end them (after closing their session) to the caller.
    void RIAVVIA();
    void RIAVVIASOFT();

    // How long the soft reboot waits for the prompt after its request; the box may also go down
    // before the prompt comes, which ends the wait as well.
    int SoftRebootWaitMs = 30000;

private:
    void refuseWhenOpen();

    Session &session_;
    UserPrompts &prompts_;
    const LocaleTable &texts_;
    const ConnectionSettings &settings_;
    PayloadSource payloads_;
};

} // namespace bl
