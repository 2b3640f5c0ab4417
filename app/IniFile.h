#pragma once
// The settings file brimmerlode.ini in the program's folder: the connection settings, the
// language, the settings-folder mode, the last folders of the dialogs and the recent images.
#include "app/MainWindowUi.h"
#include "core/SecretStore.h"
#include "core/SettingsFolders.h"
#include "core/UserPrompts.h"
#include "flash/RecentImages.h"

#include <QString>

namespace bl {

class IniFile {
public:
    IniFile(MainWindowUi &ui, SettingsFolders &settings, RecentImageList &recent,
            SecretStore &secrets, UserPrompts &prompts, QString programDir);

    // Puts the defaults into the controls, then what the file holds (when it is of this
    // version). The language list must be filled before.
    void load();
    // False when the file could not be written (the error has been reported).
    bool save();

    // Line 7 as read when this run could not open it (another key, a damaged line); kept by
    // save() while the password field stays empty.
    QString UnreadablePasswordLine;
    QString IniVersion;
    // The folders the dialogs open in, with a trailing separator.
    QString LastImageDir, LastBackupDir, LastPluginDir;

private:
    void setOwnFolderMode();
    // The own folder in the Flash page's panel and on the Configure page; sending it is possible.
    void showOwnFolder();
    QString passwordLine();
    QString storedPasswordLine() const;

    MainWindowUi &ui;
    SettingsFolders &Settings;
    RecentImageList &Recent;
    SecretStore &secrets_;
    UserPrompts &prompts_;
    QString programDir_;
    QString path_;
};

} // namespace bl
