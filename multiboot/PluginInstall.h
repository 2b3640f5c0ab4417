#pragma once
// The multiboot plug-in in the flash image (/var/tuxbox/plugins/): its install from the files the
// user picks, with the plug-in version chosen by the box's firmware version, and its removal
// together with every image and the boot menu on the medium, followed by the hard reboot.
#include "core/SectionBase.h"
#include "link/PayloadDelivery.h"

#include <QString>
#include <QStringList>

namespace bl {

class MultibootState;

// The firmware version from the first line of /.version: its character 10 + "." + characters 11
// and 12 (counted from 1); shorter lines give a shorter text.
QString FirmwareVersionFromLine(const QString &line);
// The firmware version from the folder names of /lib/modules/: "2.4.20" gives "1.07", "2.6.5"
// "1.08" (the second wins when both are there); empty otherwise.
QString FirmwareVersionFromKernels(const QStringList &folders);
// The plug-in version for a firmware version ("1.07" "1.3b", "1.08" "1.4", else empty) and the
// filter of the plug-in file dialog.
QString PluginVersionFor(const QString &firmware);
QString PluginFilterFor(const QString &firmware);
// The box path a plug-in file goes to, for the chosen file's base name (without ".so").
QString PluginBoxPath(const QString &base, const QString &localName);
// The paths the removal deletes, in order.
QStringList PluginRemovalList(const QString &mountPoint);

class PluginInstall {
public:
    // lastPluginDir: the folder of the plug-in file chosen last (kept in the settings file).
    PluginInstall(MultibootState &state, PayloadSource payloads, QString &lastPluginDir);

    void InstallCorvantineClick();
    void RemoveCorvantineClick();

    // The pause after the reboot tool was started.
    int RebootPauseMs = 500;

private:
    QString readFirmwareVersion();
    MultibootState &s_;
    PayloadSource payloads_;
    QString &lastPluginDir_;
};

} // namespace bl
