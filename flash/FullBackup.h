#pragma once
// The full flash backup: the partition reader pr copies the JFFS and the CRAMFS partition of the
// box into /tmp/jimg and /tmp/cimg, one after the other (the go-ahead marker /tmp/goc lets it read
// the second only after the first was fetched and deleted); both are downloaded and packed into a
// backup archive with the signature "BRIMMERLODE FBKP". Progress goes to the wait dialog.
//
// The backup is reported done only when both images arrived with the size the box holds for them,
// matching the percentage pr reported for them, and the archive was written without an error;
// otherwise the user sees the error, and the archive component leaves no archive (nor a
// truncated one) under the chosen name, keeping an earlier file of that name.
#include "core/SectionBase.h"
#include "flash/ToolFollower.h"
#include "link/PayloadDelivery.h"

#include <QString>
#include <functional>

namespace bl {

namespace archive {
class TZip;
}
class LocaleTable;
class Session;
class TWAITform;
class UserPrompts;

class FullBackup {
public:
    // wait: the shared wait dialog the backup shows its progress in.
    FullBackup(Session &session, UserPrompts &prompts, const LocaleTable &texts,
               PayloadSource payloads, archive::TZip &zip, TWAITform &wait);

    // OnClick of SB_flashBackup: the whole backup. Errors leave as exceptions (PlatformError)
    // after the session and the wait dialog are closed.
    void SB_flashBackupClick();
    // The save dialog for backup archives: true when the user chose a file, which is then in
    // SaveDialog1FileName (".blz" added when it has no extension).
    bool SaveImageDialog(const QString &FileName);
    QString SaveDialog1FileName;

    // The folder of the last archive.
    QString *LastBackupDir = nullptr;

    // Bounds, in milliseconds.
    int PromptTimeoutMs = 30000;  // a shell command answers with the prompt
    int StallTimeoutMs = 120000;  // pr prints nothing for this long
    int StageTimeoutMs = 1800000; // one partition read takes longer than this

    // Sizes that the percentages of the two images are taken against.
    static constexpr qint64 JffsScale = 1835008;
    static constexpr qint64 CramfsScale = 6291456;

private:
    void command(const QString &line);
    void backup();
    void fetch(const QString &tag, const QString &boxPath, const QString &localName, qint64 scale);

    Session &session_;
    UserPrompts &prompts_;
    const LocaleTable &texts_;
    PayloadSource payloads_;
    archive::TZip &zip_;
    TWAITform &wait_;
    TWAITform *waitForm() const { return &wait_; }
    ToolFollower pr_;
};

} // namespace bl
