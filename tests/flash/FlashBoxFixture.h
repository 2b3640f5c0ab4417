#pragma once
// The Flash section against the simulated box: the box world (tests/support/BoxWorld.h), the
// Flash page's controls on a bare widget, the shared dialogs, the archive components and the
// section's three objects, wired as the window wires them.
#include "archive/TUnZip.h"
#include "archive/TZip.h"
#include "boxtools/Payloads.h"
#include "core/SettingsFolders.h"
#include "flash/FlashPage.h"
#include "flash/FlashRun.h"
#include "flash/FullBackup.h"
#include "flash/FullRestore.h"
#include "flash/RecentImages.h"
#include "settings/SettingsTransfer.h"
#include "tests/support/BoxWorld.h"
#include "widgets/SharedDialogs.h"

#include <QCheckBox>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QListWidget>
#include <QMenu>
#include <QProcess>
#include <QProgressBar>
#include <QRandomGenerator>
#include <QToolButton>
#include <gtest/gtest.h>

#include <memory>

namespace bl::test {

inline QByteArray bytes(const std::string &s) {
    return QByteArray::fromStdString(s);
}

class FlashBox : public BoxWorld {
protected:
    void SetUp() override {
        BoxWorld::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        folders.SettingsDir = work.filePath("prog/settings") + "/";
        QDir().mkpath(folders.SettingsDir);
        buildPage();
    }

    void buildPage() {
        for (int i = 0; i < 8; ++i) {
            c.LBL_step[i] = new QLabel(QStringLiteral("step %1").arg(i), &page);
            c.LBL_step[i]->move(30, 20 * i);
            c.IM_step[i] = new QLabel(&page);
        }
        c.LBL_step_0B = new QLabel(&page);
        c.LBL_step_2B = new QLabel(&page);
        c.LBL_step_7B = new QLabel(&page);
        c.LB_flash = new QLabel(&page);
        c.PBar_percento = new QProgressBar(&page);
        c.Lab_percento = new QLabel(&page);
        c.CopiaSettingsCheckBox = new QCheckBox(&page);
        c.CopiaSettingsCheckBox->setChecked(true);
        c.TimerLbox = new QCheckBox(&page);
        c.TimerLbox->setChecked(true);
        auto *b1 = new QToolButton(&page);
        auto *b2 = new QToolButton(&page);
        b1->setCheckable(true);
        b2->setCheckable(true);
        b1->setChecked(true);
        c.SB_SETTINGS1 = b1;
        c.SB_SETTINGS2 = b2;
        c.settingpanel = new QWidget(&page);
        c.LBL_settingspath = new QLabel(c.settingpanel);
        c.LB_recent = new QListWidget(&page);
        c.Popup_Recent = new QMenu(&page);
        standBy = new QCheckBox(&page);
        helpLabel = new QLabel(&page);
        recent.setListBox(c.LB_recent);
        flashPage = std::make_unique<FlashPage>(c, folders, recent, texts, prompts, [] {});
        page.show();
    }

    // Starts the box and builds the section on a session with it.
    void startBox(SimBox::Options options = SimBox::Options()) {
        if (options.rebootDelayMs == 1000)
            options.rebootDelayMs = 300;
        startSession(options);
        for (archive::TArchiveComponent *a : {static_cast<archive::TArchiveComponent *>(&zip),
                                              static_cast<archive::TArchiveComponent *>(&unzip)})
            a->OnError = [this](archive::TArchiveComponent &, const std::string &text) {
                prompts.message(MsgKind::Warning, qs(text), MsgButtons::Ok, QString());
            };

        FlashRunControls rc;
        rc.StandByCheckBox = standBy;
        rc.HelpLabel = helpLabel;
        backup = std::make_unique<FullBackup>(*session, prompts, texts, &payloadBytesByResource,
                                              zip, wait);
        restore = std::make_unique<FullRestore>(*session, prompts, texts, connection,
                                                &payloadBytesByResource, unzip, wait);
        backup->LastBackupDir = &lastBackupDir;
        restore->StandByCheckBox = standBy;
        FlashRunHooks hooks = settingsHooks();
        hooks.setImageBitmap = [](QLabel *image, int state) {
            image->setText(QString::number(state));
        };
        hooks.Flash_Restore = [this](const QString &f) { restore->Flash_Restore(f); };
        hooks.ResetMOUNTPOINT = [this] { ++mountPointResets; };
        run =
            std::make_unique<FlashRun>(*session, *flashPage, rc, std::move(hooks), restart, folders,
                                       recent, texts, prompts, connection, payloadSource);
        flashPage->DragDropPanel1FileDropped = [this](QObject *s, int x, int y, const QString &f) {
            run->DragDropPanel1FileDropped(s, x, y, f);
        };
    }

    // The settings routines the flash calls around the write: the settings section's own.
    FlashRunHooks settingsHooks();

    // What a drop on the panel does, with the default handler of the window for what leaves it.
    void drop(const QString &file) {
        try {
            run->DragDropPanel1FileDropped(nullptr, 0, 0, file);
        } catch (const std::exception &e) {
            prompts.reportException(QString::fromUtf8(e.what()));
        }
    }
    template <class F> void guarded(F &&f) {
        try {
            f();
        } catch (const std::exception &e) {
            prompts.reportException(QString::fromUtf8(e.what()));
        }
    }

    // A CRAMFS image made by mkfs.cramfs from a small tree of files.
    QString makeCramfs(const QString &name, int payloadBytes = 20000) {
        const QString tree = work.filePath("tree-" + name);
        QDir().mkpath(tree + "/etc/init.d");
        QDir().mkpath(tree + "/bin");
        writeFile(tree + "/etc/init.d/rcS", "#!/bin/sh\necho booting " + name.toUtf8() + "\n");
        QByteArray blob(payloadBytes, Qt::Uninitialized);
        QRandomGenerator rng(static_cast<quint32>(qHash(name)));
        for (char &ch : blob)
            ch = static_cast<char>(rng.bounded(256));
        writeFile(tree + "/bin/blob", blob);
        const QString image = work.filePath(name);
        QProcess p;
        p.start("mkfs.cramfs", {tree, image});
        EXPECT_TRUE(p.waitForFinished(30000));
        EXPECT_EQ(p.exitCode(), 0) << p.readAllStandardError().toStdString();
        return image;
    }
    // A file that the check takes for a CRAMFS image: "Compressed ROMFS" at byte 16.
    QString makeFakeImage(const QString &name, qint64 size, const QByteArray &first16 = {}) {
        QByteArray head = (first16.isEmpty() ? QByteArray("\x45\x3d\xcd\x28", 4) : first16)
                              .leftJustified(16, '\0', true);
        head += "Compressed ROMFS";
        QByteArray data = head;
        QRandomGenerator rng(7);
        while (data.size() < size)
            data += static_cast<char>(rng.bounded(256));
        data.truncate(size);
        writeFile(work.filePath(name), data);
        return work.filePath(name);
    }
    static void writeFile(const QString &path, const QByteArray &data) {
        QDir().mkpath(QFileInfo(path).absolutePath());
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        ASSERT_EQ(f.write(data), data.size());
    }
    static QByteArray readFile(const QString &path) {
        QFile f(path);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }

    // Binds a host file over a box path inside the box's own mount namespace (a fault for the
    // tools: /dev/null over a flash device makes its information request fail). The box drops
    // the mount at its next reboot.
    void bindOverBoxPath(const std::string &hostFile, const std::string &boxPath) {
        const auto r = runProcess({"/usr/bin/nsenter", "-t", std::to_string(boxPid()), "-m", "--",
                                   "/usr/bin/mount", "--bind", hostFile, box->root() + boxPath});
        ASSERT_EQ(r.exitCode, 0) << r.err;
    }
    // The supervisor of the box (its process 1), from the box's view path.
    int boxPid() const {
        const std::string view = box->path("/");
        const auto start = view.find("/proc/");
        EXPECT_EQ(start, 0u) << view;
        return std::stoi(view.substr(6));
    }
    bool tempDirGone() const { return !QFileInfo::exists(temp.path()); }
    bool windowEnabled() const { return !view.enabled.empty() && view.enabled.back(); }
    QString settingsFile(const QString &name) const {
        return QDir(folders.SettingsDir).filePath(name);
    }
    std::vector<int> icons() const {
        return std::vector<int>(std::begin(run->StepIcon), std::end(run->StepIcon));
    }

    QWidget page;
    FlashPageControls c;
    QCheckBox *standBy = nullptr;
    QLabel *helpLabel = nullptr;
    SettingsFolders folders;
    RecentImageList recent;
    std::unique_ptr<FlashPage> flashPage;
    TWND_RIAVVIO restart{texts};
    archive::TZip zip;
    archive::TUnZip unzip;
    std::unique_ptr<FlashRun> run;
    std::unique_ptr<FullBackup> backup;
    std::unique_ptr<FullRestore> restore;
    std::unique_ptr<SettingsTransfer> transfer;
    QString lastBackupDir;
    // What the section delivers to the box (the program's own payloads unless a test says).
    PayloadSource payloadSource = &payloadBytesByResource;
    int mountPointResets = 0;
    int backups = 0, restores = 0;
};

} // namespace bl::test
