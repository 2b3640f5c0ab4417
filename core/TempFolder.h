#pragma once
#include <QString>

namespace bl {

class LocaleTable;
class UserPrompts;

// The program's temporary folder, TempDir: the system temporary path plus "bltmp". It exists
// only while a session with the box is open.
class TempFolder {
public:
    TempFolder(const LocaleTable &texts, UserPrompts &prompts) : texts_(texts), prompts_(prompts) {}

    void setPath(const QString &path) { TempDir = path; }
    const QString &path() const { return TempDir; }
    // A file inside the folder.
    QString file(const QString &name) const;

    // True: creates the folder (only the folder itself, not missing parents); reports and gives
    // false when it cannot. False: deletes the files in it, then the folder; failures are ignored
    // (a subfolder or a file in use keeps the folder in place); gives true.
    bool TEMP_DIR(bool create);

    QString TempDir;

private:
    const LocaleTable &texts_;
    UserPrompts &prompts_;
};

} // namespace bl
