#pragma once
// One disk image of the multiboot medium backed up into a multiboot backup archive on the PC
// ("BRIMMERLODE MBKP", the image's name and the tar's size in the header, the single entry
// imgbkp: the tar of the image folder), and such an archive restored as a new image at the end
// of the image list. The tar file goes to whichever medium, hard disk or USB stick, has more room.
//
// Beyond the bare steps: the du answer must name the folder; a failed cd stops before tar runs
// (tar never packs or unpacks the wrong folder); tar's exit status is checked; the sizes of the
// tar on the box, the downloaded or extracted copy and the archive entry must agree; the archive
// components' results are checked; a restored archive's tar is listed on the PC first and refused
// when a member could reach outside the new folder; its image name passes the checks of a typed
// name; the new folder must not exist yet, and carries the mark of an unfinished image until the
// image is complete (Leftovers.h). The backup's report comes after its last box command (the
// removal of the tar file) and says what the PC and the box hold. Both operations first check
// that the medium is still there (MediumPresence.h). Every wait is bounded.
#include "core/SectionBase.h"

#include <QString>
#include <functional>
#include <optional>

class QCheckBox;

namespace bl {

namespace archive {
class TZip;
class TUnZip;
} // namespace archive

class BoxShell;
class MultibootState;
class TWAITform;

// The medium that receives the tar file: its mount point, its name in messages, its free space.
struct TarTarget {
    QString path; // "/hdd" or "/mnt/usb"
    QString name; // "hard disk" or "usb stick"
    long long freeKb = -1;
};

// The tar target for the free spaces H (hard disk) and U (USB stick) in KB, -1 for a medium that
// could not be read: the only one known, or with both the USB stick when it has more room (the
// hard disk wins a tie); nothing when neither is known.
std::optional<TarTarget> ChooseTarTarget(long long H, long long U);

// The question before a backup (head 219, size label 220) or a restore (235, 236): the image,
// its size, the free space of the target or of both media, and the target's name.
QString TarTargetQuestion(const QString &head, const QString &sizeLabel, const QString &spaceLabel,
                          const QString &targetLabel, const QString &imageName, long long sizeKb,
                          long long H, long long U, const TarTarget &target);

// The file name that the save dialog proposes for the backup of an image: the image's name made
// a plain file name, since the name comes from the box's boot menu ("/", "\\" and control
// characters become "_"; a name of dots only, or none, becomes "image").
QString ArchiveFileName(const QString &imageName);

class ImageBackup {
public:
    // SaveImageDialog: the save dialog for backup archives, the chosen path (empty when
    // cancelled).
    ImageBackup(MultibootState &state, archive::TZip &zip, archive::TUnZip &unzip,
                std::function<QString(const QString &proposedPath)> SaveImageDialog);

    // OnClick of SBbackup: backs the disk image selected in LB_img up.
    void SBbackupClick();
    // Restores the multiboot backup at FileName as a new image; the caller closes the session
    // once more afterwards (harmless).
    void Multiboot_Restore(const QString &FileName);

    const std::function<QString(const QString &proposedPath)> SaveImageDialog;
    // The folder the save dialog proposes the image's name in (as ArchiveFileName gives it).
    QString ProgramDir;
    // The install sheet's option "the new image becomes the default entry" (may be null).
    QCheckBox *MB_chkbox5 = nullptr;

    // The message of a backup for which df's answer gives the free space of neither medium.
    static inline const QString NoFreeSpaceText = QStringLiteral(
        "The free space of the hard disk and of the USB stick cannot be read from the box's "
        "answer to df; no backup was made.");

    // Set by the last backup or restore: true only when it ended with its success message.
    bool LastSucceeded = false;

    // Bounds of the waits (ms): simple commands; du and tar.
    int PromptMs = 60000;
    int LongMs = 30 * 60 * 1000;

private:
    // The backup and its phases, in order.
    void backupImage();
    long long imageSizeKb(BoxShell &shell, const QString &folder);
    void makeArchive(BoxShell &shell, TWAITform *w, const QString &tar, const QString &imageName,
                     const QString &archivePath);
    void packOnBox(BoxShell &shell, const QString &tar);
    QString downloadTar(BoxShell &shell, TWAITform *w, const QString &tar,
                        const QString &imageName);
    // The restore and its phases, in order.
    void restoreImage(const QString &FileName);
    struct RestoreSource;
    std::optional<RestoreSource> checkArchive(const QString &FileName, const QString &notValid);
    std::optional<TarTarget> restoreTarget(BoxShell &shell, const QString &imageName, long long KB);
    bool extractTar(const QString &FileName, TWAITform *w, const QString &dir, qint64 size,
                    const QString &notValid);
    void placeImage(BoxShell &shell, TWAITform *w, const QString &local, const QString &tar,
                    const QString &imageName, qint64 size);
    void uploadTar(BoxShell &shell, TWAITform *w, const QString &local, const QString &tar,
                   qint64 size);
    void makeImageFolder(BoxShell &shell, int n, const QString &folder, bool &folderMade);
    void unpackOnBox(BoxShell &shell, const QString &tar, bool &tarOnBox);
    long long freeKb(BoxShell &shell, const QString &mountPoint);
    // What the box and the PC hold when the backup ends with an error (the last line of its
    // report).
    QString backupHolds_;
    MultibootState &s_;
    archive::TZip &zip_;
    archive::TUnZip &unzip_;
};

} // namespace bl
