#pragma once
#include <QString>

namespace bl {

// Which local folder holds the copies of the box's settings: the program's own "settings" folder
// (program-folder mode) or a folder the user chose (own-folder mode).
struct SettingsFolders {
    bool UseProgramSettingsDir = true;
    // The active folder, with a trailing separator.
    QString SettingsDir;
    // The user's folder, no trailing separator; empty when none is set.
    QString OwnSettingsDir;
    // Where the settings-folder dialog opens next, with a trailing separator.
    QString LastSettingsDir;

    // The program's own settings folder for a program folder, with a trailing separator.
    static QString programSettingsDir(const QString &programDir);

    // Short form shown by the labels: the first 12 characters, "...", then the part from the last
    // separator on (nothing when there is none).
    static QString shortForm(const QString &folder);
};

} // namespace bl
