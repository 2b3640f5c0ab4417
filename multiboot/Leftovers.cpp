/*
 * Clears the remains of an interrupted run through the box's shell. RemoveLeftovers first sweeps a
 * fixed set of names in the root of each medium, then looks at the one image folder the next image
 * would get. Both steps add to one path list, which LeftoversNote turns into a sentence for the
 * report.
 */
#include "multiboot/Leftovers.h"

#include "core/Errors.h"
#include "core/TextHelpers.h"
#include "link/WebRequest.h"
#include "multiboot/ImageInstallShell.h"
#include "multiboot/MultibootState.h"

namespace bl {

const QStringList &MediumWorkingFiles() {
    static const QStringList names{QStringLiteral("img"),     QStringLiteral("un"),
                                   QStringLiteral("unc"),     QStringLiteral("sqsh.tmp"),
                                   QStringLiteral("sqshdir"), QStringLiteral("img.tar")};
    return names;
}

QStringList RemoveLeftovers(InstallShell &shell, const MultibootState &state,
                            const QStringList &media) {
    QStringList removed;
    QStringList seen;
    for (const QString &medium : media) {
        if (medium.isEmpty() || seen.contains(medium))
            continue;
        seen << medium;
        for (const QString &name : MediumWorkingFiles()) {
            const QString path = medium + u'/' + name;
            // Testing first keeps the returned list to paths that were really there.
            if (!shell.Exists(path))
                continue;
            // An unpack cut off while its SquashFS part was mounted leaves the mount.
            if (name == QLatin1String("sqshdir"))
                shell.Run(QStringLiteral("umount ") + ShellQuote(path) +
                          QStringLiteral(" 2>/dev/null"));
            // Has to follow the umount: a mounted sqshdir is busy, so its folder could not be
            // removed.
            shell.Run(QStringLiteral("rm -rf ") + ShellQuote(path));
            removed << path;
        }
    }
    // Without a loaded menu the next folder number says nothing about which folders are in use,
    // and an empty MountPoint would turn the path into /image/N in the box's root.
    if (!state.BootMenuLoaded || state.MountPoint.isEmpty())
        return removed;
    const QString folder = state.ImageFolder(state.NextFolderNumber());
    if (shell.Exists(folder)) {
        shell.Run(QStringLiteral("rm -rf ") + ShellQuote(folder));
        // Looks again because new files put into a half-removed folder would mix with the old
        // ones.
        if (shell.Exists(folder))
            throw PlatformError(QStringLiteral("The folder ") + folder +
                                QStringLiteral(", left by an earlier install or restore that did "
                                               "not finish, cannot be removed; nothing was "
                                               "changed on the medium."));
        removed << folder;
    }
    return removed;
}

QString LeftoversNote(const QStringList &removed) {
    if (removed.isEmpty())
        return QString();
    return QStringLiteral("Removed what an earlier install or restore that did not finish had "
                          "left on the medium: ") +
           removed.join(QStringLiteral(", ")) + QStringLiteral(".");
}

} // namespace bl
