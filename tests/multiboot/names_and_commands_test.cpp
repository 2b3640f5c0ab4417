// Image names, the checked command lines and the Image.info writer run by real shells (the host's
// sh and BusyBox's ash, as the box runs it), and the plug-in's version and file tables.
#include "link/BoxShell.h"
#include "multiboot/ImageNames.h"
#include "multiboot/PluginInstall.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace bl;

namespace {

struct ShellRun {
    int exitCode = -1;
    QByteArray out;
};

QStringList shells() {
    QStringList found;
    if (!QStandardPaths::findExecutable("busybox").isEmpty())
        found << "busybox";
    found << "sh";
    return found;
}

ShellRun runShell(const QString &shell, const QString &line, const QString &dir) {
    QProcess p;
    p.setWorkingDirectory(dir);
    if (shell == "busybox")
        p.start("busybox", {"sh", "-c", line});
    else
        p.start("sh", {"-c", line});
    EXPECT_TRUE(p.waitForFinished(10000));
    return {p.exitCode(), p.readAllStandardOutput()};
}

} // namespace

TEST(ImageNames, CheckStringBlanksTheSeparators) {
    EXPECT_EQ(CheckString("a,b/c:d\\e_f"), "a b c d e f");
    EXPECT_EQ(CheckString("Alpha 1.08"), "Alpha 1.08");
    EXPECT_EQ(CheckString(",,"), "  ");
    EXPECT_EQ(CheckString(""), "");
}

TEST(ImageNames, WhatTheBootMenuCannotHold) {
    struct Case {
        QString name;
        bool storable;
    };
    const Case cases[] = {
        {"Alpha", true},
        {"", false},
        {"it's \"$x\" `y`", true},
        {"   ", false},
        {" a ", true},
        {"a;b&c|d", true},
        {"BL> x", true},
        {QString::fromLatin1("Fl\xe4sh"), true},
        {"a=b", false},
        {"a,b", false},
        {"a\nb", false},
        {"a\rb", false},
        {"tab\there", false},
        {QString("x") + QChar(0x7f), false},
        {"XFree86", false},
        {"XFree86 2", true},
        {QString::fromUtf8("\u20ac"), false},
    };
    for (const Case &c : cases)
        EXPECT_EQ(IsStorableImageName(c.name), c.storable) << c.name.toStdString();
}

TEST(CheckedCommands, StatusComesBackFromRealShells) {
    QTemporaryDir dir;
    for (const QString &shell : shells()) {
        for (const auto &[command, status] :
             std::vector<std::pair<QString, int>>{{"true", 0},
                                                  {"false", 1},
                                                  {"echo noise; exit_code() { return 7; }; "
                                                   "exit_code",
                                                   7},
                                                  {"ls /no/such/folder", -2}}) {
            const QString marker = "@RC1a2b=";
            const QString line = CheckedCommandLine(command, marker);
            // The echo of the line itself can never be read as a status.
            EXPECT_FALSE(line.contains(marker));
            EXPECT_FALSE(StatusFromLine(line, marker));
            const ShellRun r = runShell(shell, line, dir.path());
            const QString out = QString::fromLatin1(r.out);
            // Only the status line comes out.
            EXPECT_TRUE(out.startsWith(marker)) << shell.toStdString() << ": " << out.toStdString();
            const auto got = StatusFromLine(out, marker);
            ASSERT_TRUE(got) << out.toStdString();
            if (status >= 0)
                EXPECT_EQ(*got, status) << command.toStdString();
            else
                EXPECT_NE(*got, 0) << command.toStdString();
        }
    }
}

TEST(CheckedCommands, StatusLineParsing) {
    EXPECT_EQ(StatusFromLine("@RCab=0\r", "@RCab="), 0);
    EXPECT_EQ(StatusFromLine("x @RCab=127", "@RCab="), 127);
    EXPECT_FALSE(StatusFromLine("@RCab=", "@RCab="));
    EXPECT_FALSE(StatusFromLine("@RCab=x1", "@RCab="));
    EXPECT_FALSE(StatusFromLine("@RCcd=0", "@RCab="));
    EXPECT_FALSE(StatusFromLine("@RCab=12345", "@RCab="));
}

TEST(PluginTables, FirmwareVersion) {
    EXPECT_EQ(FirmwareVersionFromLine("x00000000107200512011234"), "1.07");
    EXPECT_EQ(FirmwareVersionFromLine("x000000001082005"), "1.08");
    EXPECT_EQ(FirmwareVersionFromLine("0123456781"), "1.");
    EXPECT_EQ(FirmwareVersionFromLine("short"), ".");
    EXPECT_EQ(FirmwareVersionFromKernels({"2.4.20"}), "1.07");
    EXPECT_EQ(FirmwareVersionFromKernels({"2.6.5"}), "1.08");
    EXPECT_EQ(FirmwareVersionFromKernels({"2.6.5", "2.4.20"}), "1.08");
    EXPECT_EQ(FirmwareVersionFromKernels({"2.4.19", "2.6.50"}), "");
}

TEST(PluginTables, VersionsFiltersAndPaths) {
    EXPECT_EQ(PluginVersionFor("1.07"), "1.3b");
    EXPECT_EQ(PluginVersionFor("1.08"), "1.4");
    EXPECT_EQ(PluginVersionFor("1.09"), "");
    EXPECT_EQ(PluginFilterFor("1.07"), "Corvantine 1.3b Plugin (flash_setup.so)|flash_setup.so");
    EXPECT_EQ(PluginFilterFor("1.08"), "Corvantine 1.4 Plugin (corvantine.so)|corvantine.so");
    EXPECT_EQ(PluginFilterFor(""), "Corvantine Plugin (*.so)|corvantine.so;flash_setup.so");
    EXPECT_EQ(PluginBoxPath("flash_setup", "flash_setup.so"), "/var/tuxbox/plugins/flash_setup.so");
    EXPECT_EQ(PluginBoxPath("flash_setup", "tools.tar.gz"), "/tmp/tools.tar.gz");
    EXPECT_EQ(PluginBoxPath("corvantine", "tools.tar.gz"), "/var/tuxbox/plugins/tools.tar.gz");
    EXPECT_EQ(PluginRemovalList("/mnt/usb"),
              QStringList({"/var/.init", "/var/tmp/init", "/mnt/usb/image", "/mnt/usb/tools",
                           "/var/tuxbox/plugins/flash_*.*", "/var/tuxbox/plugins/corvantine.*",
                           "/var/etc/menu", "/var/etc/go"}));
}
