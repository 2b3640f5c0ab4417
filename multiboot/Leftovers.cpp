/*
 * Clears the remains of an unfinished image from the box before a new one is written, and handles
 * the mark that tells such a folder from a complete image. RemoveLeftovers works in two phases: it
 * inspects the folder the next image would take and asks if need be, and only then deletes, so
 * both early returns leave the box as it was. The mark functions act through the box's shell and
 * then look at the result. LeftoversNote turns the returned record into report lines.
 */
#include "multiboot/Leftovers.h"

#include "core/Errors.h"
#include "core/TempFolder.h"
#include "core/TextHelpers.h"
#include "core/UserPrompts.h"
#include "link/BoxShell.h"
#include "link/LinkErrors.h"
#include "link/Session.h"
#include "link/WebRequest.h"
#include "multiboot/BootMenu.h"
#include "multiboot/MultibootState.h"

#include <QFile>

namespace bl {

namespace {

// The most characters of a name that a message shows.
constexpr qsizetype kShownNameChars = 64;

// What a folder's Image.info holds: none when the folder has none, an empty array when it is
// too large to be an Image.info.
std::optional<QByteArray> ReadFolderImageInfo(BoxShell &shell, Session &link,
                                              const QString &folder) {
    const QString path = folder + QStringLiteral("/Image.info");
    if (!shell.Exists(path))
        return std::nullopt;
    const qint64 size = shell.BoxFileSize(path);
    // A negative size is treated like one over the limit: nothing is downloaded, and the caller
    // does not compare an empty array with the running image.
    if (size < 0 || size > MultibootState::MaxImageInfoBytes)
        return QByteArray();
    const QString local = link.Temp().file(QStringLiteral("leftover-Image.info"));
    // The local name is fixed, so a copy from an earlier call is removed first; the bytes read
    // below can then only come from this download.
    QFile::remove(local);
    try {
        link.IdFTP1.Get(path, local, MultibootState::MaxImageInfoBytes);
    } catch (const OversizeError &) {
        QFile::remove(local);
        return QByteArray(); // the box sends more than the size it gave
    }
    QFile file(local);
    QByteArray bytes;
    // A local copy that cannot be opened leaves the array empty, the same answer as for an
    // oversized file.
    if (file.open(QIODevice::ReadOnly))
        bytes = file.readAll();
    file.close();
    QFile::remove(local);
    return bytes;
}

// What the folder in the new image's place holds, for the question.
QString FolderContents(const std::optional<QByteArray> &info) {
    if (!info)
        return QStringLiteral("it holds files, but no Image.info");
    if (const std::optional<QString> name = ImageInfoName(*info))
        return QStringLiteral("it holds the image ") + DQ + Excerpt(*name, kShownNameChars) + DQ +
               QStringLiteral(" (named in its Image.info)");
    return QStringLiteral("it holds an Image.info without an image name");
}

} // namespace

const QStringList &MediumWorkingFiles() {
    static const QStringList names{QStringLiteral("img"),     QStringLiteral("un"),
                                   QStringLiteral("unc"),     QStringLiteral("sqsh.tmp"),
                                   QStringLiteral("sqshdir"), QStringLiteral("img.tar")};
    return names;
}

const QString &UnfinishedMarkName() {
    // The unpack script on the box checks for the same name.
    static const QString name = QStringLiteral(".brimmerlode-unfinished");
    return name;
}

void MarkFolderUnfinished(BoxShell &shell, const QString &folder) {
    // The mark counts only when the command succeeded and the file is then seen. Without it, a
    // folder cut off halfway would later look like a possibly complete image and lead to the
    // question.
    const QString mark = folder + u'/' + UnfinishedMarkName();
    if (shell.RunStatus(QStringLiteral("echo unfinished >") + ShellQuote(mark)) != 0 ||
        !shell.Exists(mark))
        throw PlatformError(QStringLiteral("The image folder ") + folder +
                            QStringLiteral(" cannot be marked as being filled."));
}

void MarkFolderFinished(BoxShell &shell, const QString &folder) {
    const QString mark = folder + u'/' + UnfinishedMarkName();
    // rm -f also succeeds when there is no mark, so only the look afterwards decides. A mark left
    // behind would let a later RemoveLeftovers delete the complete image without asking, should
    // the folder stand in the next image's place.
    shell.Run(QStringLiteral("rm -f ") + ShellQuote(mark));
    if (shell.Exists(mark))
        throw PlatformError(QStringLiteral("The mark ") + mark +
                            QStringLiteral(" of an unfinished image cannot be removed."));
}

std::optional<RemovedLeftovers> RemoveLeftovers(BoxShell &shell, MultibootState &state,
                                                const QStringList &media,
                                                const QString &operation) {
    // First what stands in the new image's place, so that nothing is changed before the answer.
    QString folder;
    bool asked = false;
    // Without a loaded boot menu or a medium there is no next folder to look for: folder stays
    // empty and only the working files are removed.
    if (state.BootMenuLoaded && !state.MountPoint.isEmpty()) {
        const QString next = state.ImageFolder(state.NextFolderNumber());
        if (shell.Exists(next)) {
            const std::optional<QByteArray> info = ReadFolderImageInfo(shell, state.Link, next);
            const std::optional<QString> running = state.ReadRunningName();
            // This test comes before the one for the mark, so the running image is refused even if
            // its folder still holds a mark. When the box gives no running name, nothing can
            // match.
            if (running && info && !info->isEmpty() && ImageInfoIdentity(*info) == *running) {
                errorWithBeep(
                    state.Prompts,
                    QStringLiteral("The folder ") + next +
                        QStringLiteral(", where the new image goes, holds the image ") + DQ +
                        Excerpt(ImageInfoName(*info).value_or(QString()), kShownNameChars) + DQ +
                        QStringLiteral(" that runs on the box (/Image.info names it), "
                                       "though the boot menu does not list it. It is "
                                       "not removed: the ") +
                        operation + QStringLiteral(" ends with nothing changed."));
                return std::nullopt;
            }
            if (!shell.Exists(next + u'/' + UnfinishedMarkName())) {
                state.Prompts.beep(BeepKind::Warning);
                const MsgResult answer = state.Prompts.message(
                    MsgKind::Question,
                    QStringLiteral("The folder ") + next +
                        QStringLiteral(" is where the new image goes, but ") +
                        FolderContents(info) +
                        QStringLiteral(", and the boot menu does not list it.") + CR +
                        QStringLiteral("Remove ") + next + QStringLiteral(" and go on with the ") +
                        operation + QStringLiteral("? No ends the ") + operation +
                        QStringLiteral(" with nothing changed."),
                    MsgButtons::YesNoDefaultNo);
                // Every answer other than Yes ends the operation, and nothing has been deleted up
                // to here.
                if (answer != MsgResult::Yes)
                    return std::nullopt;
                asked = true;
            }
            folder = next;
        }
    }

    RemovedLeftovers removed;
    QStringList seen;
    for (const QString &medium : media) {
        // An empty medium would give paths in the box's root, such as "/img", so it is skipped. A
        // medium named twice is cleared once.
        if (medium.isEmpty() || seen.contains(medium))
            continue;
        seen << medium;
        for (const QString &name : MediumWorkingFiles()) {
            const QString path = medium + u'/' + name;
            if (!shell.Exists(path))
                continue;
            // An unpack cut off while its SquashFS part was mounted leaves the mount.
            if (name == QLatin1String("sqshdir"))
                shell.Run(QStringLiteral("umount ") + ShellQuote(path) +
                          QStringLiteral(" 2>/dev/null"));
            // The unmount has to come first: with the mount still in place, rm -rf would descend
            // into the mounted files and could not remove the mount point.
            shell.Run(QStringLiteral("rm -rf ") + ShellQuote(path));
            removed.unfinished << path;
        }
    }
    if (!folder.isEmpty()) {
        shell.Run(QStringLiteral("rm -rf ") + ShellQuote(folder));
        // The new image must not mix with old files, so the folder has to be seen gone before the
        // caller goes on.
        if (shell.Exists(folder))
            throw PlatformError(QStringLiteral("The folder ") + folder +
                                QStringLiteral(", where the new image goes, cannot be removed; "
                                               "nothing was put into it."));
        // A folder let go by the user is reported apart from one that the mark allowed to be
        // removed without a question.
        if (asked)
            removed.confirmed = folder;
        else
            removed.unfinished << folder;
    }
    return removed;
}

QString LeftoversNote(const RemovedLeftovers &removed) {
    QStringList lines;
    // For "/hdd/img" and "/hdd/un" this line ends in "/hdd/img, /hdd/un."; a confirmed folder gets
    // a line of its own.
    if (!removed.unfinished.isEmpty())
        lines << QStringLiteral("Removed what an earlier install or restore that did not finish "
                                "had left on the medium: ") +
                     removed.unfinished.join(QStringLiteral(", ")) + QStringLiteral(".");
    if (!removed.confirmed.isEmpty())
        lines << QStringLiteral("Removed as you confirmed, to make room for the new image: ") +
                     removed.confirmed + QStringLiteral(".");
    return lines.join(CR);
}

} // namespace bl
