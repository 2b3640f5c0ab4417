/*
 * Wraps the settings backup and restore routines of a transfer built on the current session in
 * hooks that count each call and then forward it unchanged.
 */
#include "FlashBoxFixture.h"
#include "settings/SettingsTransfer.h"

namespace bl::test {

// The settings section's own routines inside the test's session, counted.
FlashRunHooks FlashBox::settingsHooks() {
    // The session must already be started, as it is dereferenced here.
    transfer = std::make_unique<SettingsTransfer>(*session, connection, texts, prompts);
    FlashRunHooks hooks;
    hooks.BACKUP_SETTINGS = [this, hook = transfer->backupHook()](
                                const QString &dir, QProgressBar *bar, QLabel *label, bool timers) {
        // Counted before forwarding, so a backup that throws still counts.
        ++backups;
        return hook(dir, bar, label, timers);
    };
    hooks.RESTORE_SETTINGS =
        [this, hook = transfer->restoreHook()](const QString &dir, const QString &root,
                                               QProgressBar *bar, QLabel *label, QLabel *status,
                                               bool timers, bool noReload, bool all) {
            ++restores;
            return hook(dir, root, bar, label, status, timers, noReload, all);
        };
    // Only these two hooks are set here; startBox adds the others.
    return hooks;
}

} // namespace bl::test
