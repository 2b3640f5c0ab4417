#pragma once
// The sections of the main window, one member each, alive as long as the window. The window
// builds them in the order of the members: a section is given the sections it needs in its
// constructor, so those come before it.
#include "flash/FlashPage.h"
#include "flash/FlashRun.h"
#include "flash/FullBackup.h"
#include "flash/FullRestore.h"
#include "multiboot/ImageBackup.h"
#include "multiboot/ImageInstall.h"
#include "multiboot/ImageLists.h"
#include "multiboot/MultibootMedium.h"
#include "multiboot/MultibootState.h"
#include "multiboot/PluginInstall.h"
#include "multiboot/UsbStick.h"
#include "settings/SettingsFolderChooser.h"
#include "settings/SettingsSendReceive.h"
#include "settings/SettingsTransfer.h"

#include <memory>

namespace bl {

struct Sections {
    // The Flash page and the Configure page's settings-folder chooser.
    std::unique_ptr<FlashPage> flashPage;
    std::unique_ptr<SettingsFolderChooser> settingsChooser;
    // The settings backup and restore inside the window's session, and the Configure page's
    // send and receive.
    std::unique_ptr<SettingsTransfer> settingsTransfer;
    std::unique_ptr<SettingsSendReceive> settingsPage;
    // The Multiboot section's shared state, its medium, its lists and the plugin.
    std::unique_ptr<MultibootState> multiboot;
    std::unique_ptr<MultibootMedium> medium;
    std::unique_ptr<ImageLists> imageLists;
    std::unique_ptr<PluginInstall> plugin;
    // The Flash section's run, full backup and full restore.
    std::unique_ptr<FullBackup> fullBackup;
    std::unique_ptr<FullRestore> fullRestore;
    std::unique_ptr<FlashRun> flashRun;
    // The Multiboot section's image backup, USB stick and image install.
    std::unique_ptr<ImageBackup> imageBackup;
    std::unique_ptr<UsbStick> usbStick;
    std::unique_ptr<ImageInstall> imageInstall;
};

} // namespace bl
