#include "multiboot/PluginInstall.h"
#include "core/Errors.h"
#include "core/LocaleTable.h"
#include "core/TempFolder.h"
#include "core/TextHelpers.h"
#include "core/UserPrompts.h"
#include "link/BoxShell.h"
#include "link/Session.h"
#include "multiboot/MultibootState.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace bl {

namespace {
const QString kPlugins = QStringLiteral("/var/tuxbox/plugins/");
} // namespace

// Cuts by position alone and checks nothing: in "version=0107" index 9 is "1" and indexes 10 and
// 11 are "07", which gives "1.07". An empty line gives just ".", which PluginVersionFor answers
// with an empty text.
QString FirmwareVersionFromLine(const QString &line) {
    return line.mid(9, 1) + QStringLiteral(".") + line.mid(10, 2);
}

// Compares whole folder names, so "2.4.20-x" would not count as "2.4.20". The two tests are
// separate on purpose of the result: the later one overwrites the earlier.
QString FirmwareVersionFromKernels(const QStringList &folders) {
    QString version;
    if (folders.contains(QStringLiteral("2.4.20")))
        version = QStringLiteral("1.07");
    if (folders.contains(QStringLiteral("2.6.5")))
        version = QStringLiteral("1.08");
    return version;
}

// The empty result is the sign for an unknown firmware; InstallCorvantineClick then warns and
// offers the plug-in files of both versions.
QString PluginVersionFor(const QString &firmware) {
    if (firmware == QStringLiteral("1.07"))
        return QStringLiteral("1.3b");
    if (firmware == QStringLiteral("1.08"))
        return QStringLiteral("1.4");
    return QString();
}

QString PluginFilterFor(const QString &firmware) {
    if (firmware == QStringLiteral("1.07"))
        return QStringLiteral("Corvantine 1.3b Plugin (flash_setup.so)|flash_setup.so");
    if (firmware == QStringLiteral("1.08"))
        return QStringLiteral("Corvantine 1.4 Plugin (corvantine.so)|corvantine.so");
    return QStringLiteral("Corvantine Plugin (*.so)|corvantine.so;flash_setup.so");
}

// Only the archive's place depends on the plug-in: with base "flash_setup" it goes to
// /tmp/tools.tar.gz, with "corvantine" to /var/tuxbox/plugins/tools.tar.gz.
QString PluginBoxPath(const QString &base, const QString &localName) {
    if (localName == QStringLiteral("tools.tar.gz"))
        return base == QStringLiteral("flash_setup") ? QStringLiteral("/tmp/tools.tar.gz")
                                                     : kPlugins + QStringLiteral("tools.tar.gz");
    return kPlugins + localName;
}

// mountPoint must not be empty, or the list would name /image and /tools in the box's root;
// RemoveCorvantineClick checks that first. The names with * are patterns for the box's shell to
// expand, so they must reach it unquoted.
QStringList PluginRemovalList(const QString &mountPoint) {
    return {QStringLiteral("/var/.init"),           QStringLiteral("/var/tmp/init"),
            mountPoint + QStringLiteral("/image"),  mountPoint + QStringLiteral("/tools"),
            kPlugins + QStringLiteral("flash_*.*"), kPlugins + QStringLiteral("corvantine.*"),
            QStringLiteral("/var/etc/menu"),        QStringLiteral("/var/etc/go")};
}

// Keeps references to state and lastPluginDir, so both must outlive this object; a new folder is
// written straight into the caller's string.
PluginInstall::PluginInstall(MultibootState &state, PayloadSource payloads, QString &lastPluginDir)
    : s_(state), payloads_(std::move(payloads)), lastPluginDir_(lastPluginDir) {}

QString PluginInstall::readFirmwareVersion() {
    Session &link = s_.Link;
    const QString local = link.Temp().file(QStringLiteral("version"));
    try {
        // Removes a copy left by an earlier run, so that it cannot be read as this box's version.
        QFile::remove(local);
        link.IdFTP1.Get(QStringLiteral("/.version"), local);
        QFile file(local);
        if (!file.open(QIODevice::ReadOnly))
            throw PlatformError(file.errorString());
        QByteArray first = file.readLine();
        while (first.endsWith('\n') || first.endsWith('\r'))
            first.chop(1);
        return FirmwareVersionFromLine(QString::fromLatin1(first));
    } catch (const PlatformError &) {
        // No readable /.version: the kernel's module folders tell the firmware.
    }
    // Emptied first so that no name from an earlier listing can pass for a kernel folder of this
    // box. An error from this listing is not caught here and passes to the caller.
    link.RemoteList.clear();
    link.GetRemoteDirLIST(QStringLiteral("/lib/modules/"));
    return FirmwareVersionFromKernels(link.RemoteList);
}

void PluginInstall::InstallCorvantineClick() {
    const auto text = [this](int n) { return s_.Texts.GetStr(n); };
    UserPrompts &prompts = s_.Prompts;
    if (s_.ListsOfOtherBoxRefused())
        return;
    if (!s_.MountPoint.isEmpty()) {
        prompts.message(MsgKind::Warning, text(135));
        return;
    }
    s_.showSimpleWait(text(264));
    SimpleWaitCloser waitCloser(s_);
    Session &link = s_.Link;
    SessionCloser closer(link);
    if (!link.TempDirAndConnect(false))
        return;

    QString version = readFirmwareVersion();
    const QString plugin = PluginVersionFor(version);
    if (plugin.isEmpty())
        version.clear();
    const QString filter = PluginFilterFor(version);
    if (!version.isEmpty())
        prompts.message(MsgKind::Information, text(265) + QStringLiteral(" ") + version + CR +
                                                  text(266) + QStringLiteral(" ") + plugin);
    else
        prompts.message(MsgKind::Warning, text(267) + CR + text(268));

    const QString chosen = prompts.openFile(text(93), lastPluginDir_, filter);
    if (chosen.isEmpty())
        return;
    const QFileInfo info(chosen);
    const QString fileName = info.fileName();
    for (const QChar c : fileName) {
        if (c.unicode() < 0x20 || c.unicode() == 0x7f || c == u'/') {
            errorWithBeep(prompts, QStringLiteral("The plug-in file's name cannot be used."));
            return;
        }
    }
    if (!fileName.endsWith(QStringLiteral(".so")) || fileName.size() <= 3) {
        errorWithBeep(prompts, QStringLiteral("The plug-in file must be a .so file."));
        return;
    }
    const QString base = fileName.left(fileName.size() - 3);
    const QDir folder = info.absoluteDir();
    lastPluginDir_ = QDir::toNativeSeparators(folder.absolutePath()) + QDir::separator();
    s_.showSimpleWait(text(94));
    link.Pump().runOnce();

    const QStringList files = {base + QStringLiteral(".so"), base + QStringLiteral(".cfg"),
                               QStringLiteral("tools.tar.gz")};
    QStringList missing;
    for (const QString &f : files)
        if (!QFileInfo(folder.filePath(f)).isFile())
            missing << QDir::toNativeSeparators(folder.filePath(f));
    if (!missing.isEmpty()) {
        link.TempDirAndConnect(true);
        s_.closeSimpleWait();
        errorWithBeep(prompts, QStringLiteral("These files of the plug-in are missing, nothing was "
                                              "copied to the box:") +
                                   CR + missing.join(CR));
        return;
    }
    for (const QString &f : files)
        link.IdFTP1.Put(folder.filePath(f), PluginBoxPath(base, f));
    prompts.beep(BeepKind::Default);
    prompts.message(MsgKind::Information, text(126) + CR + text(127) + CR + text(125));
}

void PluginInstall::RemoveCorvantineClick() {
    const auto text = [this](int n) { return s_.Texts.GetStr(n); };
    UserPrompts &prompts = s_.Prompts;
    const auto refuseRunning = [&] { errorWithBeep(prompts, text(147) + CR + text(148)); };
    if (s_.ListsOfOtherBoxRefused())
        return;
    if (s_.RunningEntry != 0) {
        refuseRunning();
        return;
    }
    if (s_.MountPoint.isEmpty()) {
        prompts.message(MsgKind::Warning, text(134));
        return;
    }
    if (prompts.message(MsgKind::Question, text(136) + CR + text(137), MsgButtons::YesNo) !=
        MsgResult::Yes)
        return;
    s_.showSimpleWait(text(146));
    SimpleWaitCloser waitCloser(s_);
    Session &link = s_.Link;
    SessionCloser closer(link);
    if (!link.TempDirAndConnect(false) || !s_.SessionOnListsBox())
        return;

    // Only while the flash image runs: read again in this session.
    if (s_.RecheckRunningEntry() != 0) {
        link.TempDirAndConnect(true);
        s_.closeSimpleWait();
        refuseRunning();
        return;
    }
    const QStringList paths = PluginRemovalList(s_.MountPoint);
    for (qsizetype i = 0; i < paths.size(); ++i) {
        if (!BoxShell(link).RunOk(QStringLiteral("rm -rf ") + paths[i])) {
            link.TempDirAndConnect(true);
            s_.closeSimpleWait();
            if (i > 0)
                s_.ResetMOUNTPOINT();
            errorWithBeep(prompts, QStringLiteral("The box could not remove ") + paths[i] +
                                       QStringLiteral(". The removal stopped there and the box "
                                                      "is not rebooted."));
            return;
        }
    }
    PayloadDelivery delivery(link, payloads_);
    delivery.Deliver(payloads::rb(), false);
    s_.closeSimpleWait();
    prompts.message(MsgKind::Question, text(149) + CR + text(150) + CR + text(151));
    link.Channel.TelnetString(payloads::rb().startLine, true);
    s_.ResetMOUNTPOINT();
    link.Pump().runThenPause(1, RebootPauseMs);
}

} // namespace bl
