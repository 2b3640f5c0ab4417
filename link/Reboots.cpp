#include "link/Reboots.h"
#include "core/ConnectionSettings.h"
#include "core/Errors.h"
#include "core/LocaleTable.h"
#include "core/TextHelpers.h"
#include "core/UserPrompts.h"
#include "link/Session.h"
#include "link/WebRequest.h"

namespace bl {

Reboots::Reboots(Session &session, UserPrompts &prompts, const LocaleTable &texts,
                 const ConnectionSettings &settings, PayloadSource payloads)
    : session_(session), prompts_(prompts), texts_(texts), settings_(settings),
      payloads_(std::move(payloads)) {}

void Reboots::SpeedButton1Click() {
    runGuarded(prompts_, [this] {
        if (prompts_.message(MsgKind::Question, texts_.GetStr(166), MsgButtons::YesNo) ==
            MsgResult::Yes)
            RIAVVIA();
    });
}

void Reboots::SpeedButton2Click() {
    runGuarded(prompts_, [this] {
        if (prompts_.message(MsgKind::Question, texts_.GetStr(166), MsgButtons::YesNo) ==
            MsgResult::Yes)
            RIAVVIASOFT();
    });
}

void Reboots::refuseWhenOpen() {
    // Opening a second session would take over the caller's connections; refuse before
    // touching anything, as the FTP client refuses a second connect.
    if (session_.IsOpen())
        throw PlatformError(QStringLiteral("Already connected."));
}

void Reboots::RIAVVIA() {
    refuseWhenOpen();
    SessionCloser closer(session_);
    if (!session_.TempDirAndConnect(false))
        return;
    PayloadDelivery(session_, payloads_).Deliver(payloads::rb(), false);
    // No wait for the prompt: the box goes down.
    session_.Channel.TelnetString(payloads::rb().startLine, true);
    try {
        prompts_.beep(BeepKind::Default);
        prompts_.message(MsgKind::Information, texts_.GetStr(145), MsgButtons::Ok);
    } catch (...) {
    }
}

void Reboots::RIAVVIASOFT() {
    refuseWhenOpen();
    CheckWebLogin(settings_);
    SessionCloser closer(session_);
    if (!session_.TempDirAndConnect(false))
        return;
    session_.Channel.TelnetString(WebRequest(settings_, webpath::Reboot), true);
    try {
        session_.Channel.WaitPrompt(SoftRebootWaitMs);
    } catch (const ConnectionLost &) {
        // The box restarted before its prompt came back: the request has done its work.
    }
    session_.Pump().runOnce();
    prompts_.beep(BeepKind::Default);
    prompts_.message(MsgKind::Information, texts_.GetStr(167) + CR + texts_.GetStr(168),
                     MsgButtons::Ok);
}

} // namespace bl
