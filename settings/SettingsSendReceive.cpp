/*
 * Runs the two settings transfers a user starts by button, sending a folder to the box and
 * receiving the box's settings into a local one. Both handlers work alike: a WaitDialog shows
 * progress, a SessionCloser ends the session, SettingsTransfer does the copying, and its result or
 * a caught PlatformError becomes a beep and a message. The cleanup hangs on destructors, so an
 * early return needs no code of its own, but the declaration order of these locals decides what
 * closes first.
 */
#include "settings/SettingsSendReceive.h"

#include "core/Errors.h"
#include "core/SectionBase.h"
#include "link/Session.h"
#include "link/WebRequest.h"
#include "settings/SettingsTransfer.h"
#include "widgets/SharedDialogs.h"

#include <QAbstractButton>
#include <QDir>
#include <QLabel>
#include <QProgressBar>
#include <optional>

namespace bl {

namespace {

// The progress dialog of one transfer: prepared and shown at the start, closed with its bar and
// percentage hidden again however the transfer ends.
class WaitDialog {
public:
    WaitDialog(TWAITform *form, const QString &caption, const QString &line) : form_(form) {
        if (!form_)
            return;
        form_->setWindowTitle(caption);
        form_->LBL1->setText(line);
        // The form is shared, so without this reset it would open with the value and percentage
        // that the last transfer left.
        form_->GA->setValue(0);
        form_->GALabel->clear();
        form_->GA->show();
        form_->GALabel->show();
        form_->show();
    }
    ~WaitDialog() {
        if (!form_)
            return;
        form_->GA->hide();
        form_->GALabel->hide();
        form_->close();
    }
    // A copy's destructor would hide and close the form while the transfer still runs.
    WaitDialog(const WaitDialog &) = delete;
    WaitDialog &operator=(const WaitDialog &) = delete;

    // With no form these return null, which the transfer accepts: it then skips the bar and
    // labels.
    QProgressBar *bar() const { return form_ ? form_->GA : nullptr; }
    QLabel *percent() const { return form_ ? form_->GALabel : nullptr; }
    QLabel *status() const { return form_ ? form_->LBL1 : nullptr; }

private:
    // Not owned: closed at the end but never deleted here.
    TWAITform *form_;
};

// A missing box counts as unticked, so the timer list is left out.
bool ticked(const QAbstractButton *box) {
    return box && box->isChecked();
}

} // namespace

SettingsSendReceive::SettingsSendReceive(Session &session, SettingsTransfer &transfer,
                                         const SettingsFolders &folders,
                                         SettingsSendReceiveControls controls, QString programDir,
                                         TWAITform &waitForm, const LocaleTable &texts,
                                         UserPrompts &prompts, const ConnectionSettings &connection,
                                         std::function<bool()> BeforeSend)
    : BeforeSend(std::move(BeforeSend)), session_(session), transfer_(transfer), folders_(folders),
      c_(controls), programDir_(std::move(programDir)), waitForm_(waitForm), texts_(texts),
      prompts_(prompts), connection_(connection) {
    // The member needs "this->" because the parameter of the same name has already been moved
    // from.
    requireHook(this->BeforeSend, "BeforeSend");
}

QString SettingsSendReceive::receiveDir() const {
    // For example, "/opt/app" gives "/opt/app/My Last Settings/".
    return QDir(programDir_).filePath(QStringLiteral("My Last Settings")) + QDir::separator();
}

void SettingsSendReceive::SB_inviaSettingsClick() {
    // The button is enabled only while an own folder is set.
    if (folders_.OwnSettingsDir.isEmpty())
        return;
    // The reload requests at the end must be able to log in: checked before any session opens.
    if (const auto refused = WebLoginProblem(connection_)) {
        prompts_.beep(BeepKind::Error);
        prompts_.message(MsgKind::Error, *refused);
        return;
    }
    // Asked before the closer and the dialog exist, so a refusal has nothing to undo.
    if (!BeforeSend())
        return;
    // The session closes after the dialog (destroyed in reverse order).
    SessionCloser closer(session_);
    WaitDialog dialog(&waitForm_, texts_.GetStr(120), texts_.GetStr(121));
    try {
        if (!session_.TempDirAndConnect(false))
            return; // the session has shown why
        // The last two arguments are NoReload and AllSettings: the box is asked to reload, and
        // names that match only "config", "registry", "playlist" or "timeOffsetMap" stay unsent.
        const SettingsTransferResult result = transfer_.RESTORE_SETTINGS(
            folders_.OwnSettingsDir + QDir::separator(), QStringLiteral("/"), dialog.bar(),
            dialog.percent(), dialog.status(), ticked(c_.CB_Tlist1), false, false);
        if (result) {
            prompts_.beep(BeepKind::Default);
            prompts_.message(MsgKind::Information, texts_.GetStr(122));
        } else {
            prompts_.beep(BeepKind::Error);
            prompts_.message(MsgKind::Error, result.message);
        }
    } catch (const PlatformError &e) {
        prompts_.beep(BeepKind::Error);
        prompts_.message(MsgKind::Error, e.text());
    }
}

// Needs no web login check, since a backup makes no reload requests.
void SettingsSendReceive::SB_riceviSettingsClick() {
    WaitDialog dialog(&waitForm_, texts_.GetStr(24), texts_.GetStr(24));
    // Optional so that the session can be ended early; declared after the dialog, it also closes
    // first on the early return.
    std::optional<SessionCloser> closer(std::in_place, session_);
    try {
        if (!session_.TempDirAndConnect(false))
            return; // the session has shown why
        const SettingsTransferResult result = transfer_.BACKUP_SETTINGS(
            receiveDir(), dialog.bar(), dialog.percent(), ticked(c_.CB_Tlist2));
        closer.reset(); // the session closes before the message; the dialog stays up meanwhile
        if (result) {
            prompts_.beep(BeepKind::Default);
            prompts_.message(MsgKind::Information, texts_.GetStr(259));
        } else {
            prompts_.beep(BeepKind::Error);
            prompts_.message(MsgKind::Error, result.message);
        }
    } catch (const PlatformError &e) {
        // Does nothing if the closer was already reset above.
        closer.reset();
        prompts_.beep(BeepKind::Error);
        prompts_.message(MsgKind::Error, e.text());
    }
}

} // namespace bl
