#include "settings/SettingsTransfer.h"

#include "link/Session.h"

namespace bl {

SettingsTransfer::SettingsTransfer(Session &session, const ConnectionSettings &connection,
                                   const LocaleTable &texts, UserPrompts &prompts)
    : session_(session), connection_(connection), texts_(texts), prompts_(prompts) {}

SettingsTransferResult SettingsTransfer::BACKUP_SETTINGS(const QString &, QProgressBar *, QLabel *,
                                                         bool) {
    return SettingsTransferResult::failure(QStringLiteral("The settings backup is not available."));
}

SettingsTransferResult SettingsTransfer::RESTORE_SETTINGS(const QString &, const QString &,
                                                          QProgressBar *, QLabel *, QLabel *, bool,
                                                          bool, bool) {
    return SettingsTransferResult::failure(
        QStringLiteral("The settings restore is not available."));
}

BackupSettingsFn SettingsTransfer::backupHook() {
    return [this](const QString &Dir, QProgressBar *Bar, QLabel *PercentLabel, bool WithTimers) {
        return BACKUP_SETTINGS(Dir, Bar, PercentLabel, WithTimers);
    };
}

RestoreSettingsFn SettingsTransfer::restoreHook() {
    return [this](const QString &Dir, const QString &Root, QProgressBar *Bar, QLabel *PercentLabel,
                  QLabel *StatusLabel, bool WithTimers, bool NoReload, bool AllSettings) {
        return RESTORE_SETTINGS(Dir, Root, Bar, PercentLabel, StatusLabel, WithTimers, NoReload,
                                AllSettings);
    };
}

bool SettingsTransfer::isBackupName(const QString &, bool) {
    return false;
}
bool SettingsTransfer::isRestoreName(const QString &, bool, bool) {
    return false;
}
bool SettingsTransfer::isSafeName(const QString &) {
    return false;
}

std::optional<QStringList> SettingsTransfer::listBoxFolder(const QString &) {
    return {};
}
std::optional<int> SettingsTransfer::runForStatus(const QString &, const std::function<void()> &) {
    return {};
}

} // namespace bl
