#include "app/TForm1.h"
#include "settings/SettingsTransfer.h"

namespace bl {

void TForm1::wireSettingsTransfer() {
    auto transfer = std::make_shared<SettingsTransfer>(*Link, *this, LocaleStrings, prompts_);
    BACKUP_SETTINGS = transfer->backupHook();
    RESTORE_SETTINGS = transfer->restoreHook();
    SectionObjects.push_back(transfer);
}

} // namespace bl
