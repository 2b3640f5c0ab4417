#pragma once
// The restore of a full backup: the archive is extracted into TempDir; only when that succeeded
// without any error and it gave a non-empty jimg of at most 1,835,008 bytes and a non-empty cimg
// of at most 6,291,456 bytes is anything sent to the box. Then the partition writer pw and the
// reboot tool are delivered, the JFFS image uploaded and pw started; after pw has written the
// JFFS partition the CRAMFS image and the go-ahead marker /tmp/goc follow, pw writes the CRAMFS
// partition and restarts the box. Progress goes to the wait dialog.
//
// Once pw runs, the restore never closes the session while pw writes: an error line of pw (an
// erase failure: pw goes on) is reported, but only after pw finished the write it was doing. An
// error in the JFFS stage stops the restore there (pw then waits for the marker, which never
// comes; the CRAMFS partition stays as it was); one in the CRAMFS stage is followed to pw's end.
#include "core/SectionBase.h"
#include "flash/ToolFollower.h"
#include "link/PayloadDelivery.h"

#include <QString>
#include <functional>

class QCheckBox;

namespace bl {

namespace archive {
class TUnZip;
}
class ConnectionSettings;
class LocaleTable;
class Session;
class TWAITform;
class UserPrompts;

class FullRestore {
public:
    FullRestore(Session &session, UserPrompts &prompts, const LocaleTable &texts,
                const ConnectionSettings &connection, PayloadSource payloads,
                archive::TUnZip &unzip, TWAITform &wait);

    // Restores the full backup FileName (full path). Errors leave as exceptions (PlatformError)
    // after the wait dialog and the session are closed.
    void Flash_Restore(const QString &FileName);

    QCheckBox *StandByCheckBox = nullptr;

    // Bounds, in milliseconds.
    int PromptTimeoutMs = 30000;  // a shell command answers with the prompt
    int StallTimeoutMs = 120000;  // pw prints nothing for this long
    int StageTimeoutMs = 1800000; // one erase or write takes longer than this
    int RebootTimeoutMs = 90000;  // from the last end line to the box going down

    static constexpr qint64 MaxJffs = 1835008;
    static constexpr qint64 MaxCramfs = 6291456;

    // The follower of pw's lines of the last restore (for tests and diagnosis).
    const ToolFollower &pwLines() const { return pw_; }

private:
    void command(const QString &line);
    void upload(const QString &local, const QString &boxPath, qint64 total);
    // The restore and its phases, in order.
    void restore(const QString &FileName);
    void extractArchive(TWAITform *wait, const QString &FileName, const QString &jimg,
                        const QString &cimg);
    QString deliverTools();
    void writeFlash(TWAITform *wait, const QString &localPw, const QString &jimg,
                    const QString &cimg);
    void followStage(const QString &tag, int label);
    // What the box's flash holds now, for the message of a failure.
    QString holds_;

    Session &session_;
    UserPrompts &prompts_;
    const LocaleTable &texts_;
    const ConnectionSettings &connection_;
    PayloadSource payloads_;
    archive::TUnZip &unzip_;
    // The shared wait dialog the restore shows its progress in.
    TWAITform &wait_;
    TWAITform *waitForm() const { return &wait_; }
    ToolFollower pw_;
};

} // namespace bl
