// Time of a full flash of a 6 MiB image against the simulated box, and the program's overhead over
// the bare work: the raw FTP upload of the image plus the image writer's own run (from its start
// to its reboot line), measured on the same box with the same image.
//
// Three runs, each on a freshly booted box:
//   settings the program's flash run with the settings kept (backup, restart wait, restore);
//   raw      session open, tools delivered (not timed), then timed: upload of /tmp/img and
//            /tmp/zw until "--- REBOOT ---";
//   flash    the program's flash run without copying the settings back (drop to final report).
//
// Not a test: run it by hand as root, e.g. bench/flash/flash-bench (builds it) or
// build/bench/flash/flash_bench [image size in bytes, default 6291456].
#include "boxtools/Payloads.h"
#include "core/ConnectionSettings.h"
#include "core/LocaleTable.h"
#include "core/SettingsFolders.h"
#include "core/TempFolder.h"
#include "core/UserPrompts.h"
#include "flash/FlashPage.h"
#include "flash/FlashRun.h"
#include "flash/RecentImages.h"
#include "flash/ToolFollower.h"
#include "flash/ToolWait.h"
#include "link/PayloadDelivery.h"
#include "link/Session.h"
#include "settings/SettingsTransfer.h"
#include "tests/box/SimBox.h"
#include "widgets/SharedDialogs.h"

#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QLabel>
#include <QListWidget>
#include <QMenu>
#include <QProgressBar>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QToolButton>

#include <cstdio>
#include <memory>

using namespace bl;
using bl::test::SimBox;

namespace {

// Answers every question with Yes; keeps the last message and any error.
class AutoPrompts : public UserPrompts {
public:
    QString last, error;
    MsgResult message(MsgKind kind, const QString &text, MsgButtons buttons,
                      const QString &) override {
        last = text;
        if (kind == MsgKind::Error)
            error = text;
        return buttons == MsgButtons::Ok ? MsgResult::Ok : MsgResult::Yes;
    }
    void beep(BeepKind) override {}
    QString openFile(const QString &, const QString &, const QString &) override { return {}; }
    QStringList openFiles(const QString &, const QString &, const QString &) override { return {}; }
    QString saveFile(const QString &, const QString &, const QString &) override { return {}; }
    QString chooseFolder(const QString &, const QString &) override { return {}; }
    bool openWithShell(const QString &) override { return false; }
    bool runModal(QDialog *) override { return false; }
    void reportException(const QString &text) override { error = text; }
};

class NoView : public LinkView {
public:
    void setMainWindowEnabled(bool) override {}
    bool imageTransferInView() const override { return false; }
    void setImageTransferPercent(int) override {}
    void setImageTransferText(const QString &) override {}
    void setTransferPercent(int) override {}
    void setTransferText(const QString &) override {}
};

struct Bench {
    QTemporaryDir work;
    LocaleTable texts;
    AutoPrompts prompts;
    TempFolder temp{texts, prompts};
    NoView view;
    std::unique_ptr<SimBox> box;
    std::unique_ptr<FixedConnection> connection;
    std::unique_ptr<Session> session;

    QWidget page;
    FlashPageControls c;
    SettingsFolders folders;
    RecentImageList recent;
    std::unique_ptr<FlashPage> flashPage;
    TWND_RIAVVIO restart{texts};

    Bench() {
        temp.Prepare(work.path());
        folders.SettingsDir = work.filePath("settings") + "/";
        SimBox::Options options;
        options.rebootDelayMs = 300;
        box = SimBox::start(options);
        connection = std::make_unique<FixedConnection>(QString::fromStdString(box->ip()),
                                                       QString::fromStdString(box->user()),
                                                       QString::fromStdString(box->password()));
        session = std::make_unique<Session>(*connection, temp, prompts, texts, view);
        for (int i = 0; i < 8; ++i) {
            c.LBL_step[i] = new QLabel(&page);
            c.IM_step[i] = new QLabel(&page);
        }
        c.LBL_step_0B = new QLabel(&page);
        c.LBL_step_2B = new QLabel(&page);
        c.LBL_step_7B = new QLabel(&page);
        c.LB_flash = new QLabel(&page);
        c.PBar_percento = new QProgressBar(&page);
        c.Lab_percento = new QLabel(&page);
        c.CopiaSettingsCheckBox = new QCheckBox(&page);
        c.TimerLbox = new QCheckBox(&page);
        c.SB_SETTINGS1 = new QToolButton(&page);
        c.SB_SETTINGS2 = new QToolButton(&page);
        c.settingpanel = new QWidget(&page);
        c.LBL_settingspath = new QLabel(&page);
        c.LB_recent = new QListWidget(&page);
        c.Popup_Recent = new QMenu(&page);
        recent.setListBox(c.LB_recent);
        flashPage = std::make_unique<FlashPage>(c, folders, recent, texts, prompts, [] {});
        page.show();
    }

    QString makeImage(qint64 size) {
        QByteArray data("\x45\x3d\xcd\x28", 4);
        data = data.leftJustified(16, '\0') + "Compressed ROMFS";
        QRandomGenerator rng(1);
        data.reserve(size);
        while (data.size() < size)
            data += static_cast<char>(rng.bounded(256));
        data.truncate(size);
        const QString path = work.filePath("bench.img");
        QFile f(path);
        f.open(QIODevice::WriteOnly);
        f.write(data);
        return path;
    }

    bool waitForBoot(int before) { return box->waitForBoot(before + 1, std::chrono::seconds(60)); }

    // Upload plus zw up to its reboot line, on a session of its own.
    bool raw(const QString &image, double &upload, double &tool) {
        SessionCloser closer(*session);
        if (!session->TempDirAndConnect(false))
            return false;
        PayloadDelivery delivery(*session, &payloadBytesByResource);
        delivery.Deliver(payloads::zw(), true);
        delivery.Deliver(payloads::rb(), true);
        QElapsedTimer t;
        t.start();
        session->IdFTP1.Put(image, QStringLiteral("/tmp/img"));
        upload = static_cast<double>(t.nsecsElapsed()) / 1e9;
        ToolFollower zw;
        ToolWaitLoop loop{session->Channel, session->TnCnx1, session->Pump(), zw};
        loop.start();
        t.restart();
        session->Channel.TelnetString(QStringLiteral("/tmp/zw"), true);
        const ToolWaitEnd end = loop.wait([&] { return zw.rebootSeen(); }, {60000, 600000}, 0);
        tool = static_cast<double>(t.nsecsElapsed()) / 1e9;
        // Closing the session now would end zw before its reboot tool has run.
        loop.wait([&] { return !session->TnCnx1.isConnected(); }, {0, 90000}, 10);
        loop.stop();
        if (end != ToolWaitEnd::Done || zw.hasError())
            prompts.error = QStringLiteral("zw: wait ended %1, %2, last line \"%3\"")
                                .arg(static_cast<int>(end))
                                .arg(zw.firstError(), zw.lastLine());
        return end == ToolWaitEnd::Done && !zw.hasError();
    }

    // The program's flash run from the drop to its final report.
    bool flash(const QString &image, bool keepSettings, double &seconds) {
        c.CopiaSettingsCheckBox->setChecked(keepSettings);
        c.TimerLbox->setChecked(true);
        FlashRunControls rc;
        SettingsTransfer transfer(*session, *connection, texts, prompts);
        FlashRunHooks hooks;
        hooks.BACKUP_SETTINGS = transfer.backupHook();
        hooks.RESTORE_SETTINGS = transfer.restoreHook();
        hooks.ResetMOUNTPOINT = [] {};
        hooks.Flash_Restore = [](const QString &) {};
        hooks.setImageBitmap = [](QLabel *, int) {};
        FlashRun run(*session, *flashPage, rc, std::move(hooks), restart, folders, recent, texts,
                     prompts, *connection, &payloadBytesByResource);
        prompts.error.clear();
        QElapsedTimer t;
        t.start();
        try {
            run.DragDropPanel1FileDropped(nullptr, 0, 0, image);
        } catch (const std::exception &e) {
            prompts.error = QString::fromUtf8(e.what());
        }
        seconds = static_cast<double>(t.nsecsElapsed()) / 1e9;
        return prompts.error.isEmpty();
    }
};

} // namespace

int main(int argc, char **argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    if (!SimBox::canRun()) {
        std::fprintf(stderr, "the simulated box needs root\n");
        return 2;
    }
    const qint64 size = argc > 1 ? QByteArray(argv[1]).toLongLong() : kMaxImageSize;
    Bench b;
    const QString image = b.makeImage(size);
    std::printf("image: %lld bytes, box %s\n", static_cast<long long>(size), b.box->ip().c_str());

    // The run that keeps the settings goes first, while the box still holds some; the bare run
    // erases them.
    double upload = 0, tool = 0, plain = 0, kept = 0;
    int boots = b.box->boots();
    if (!b.flash(image, true, kept) || !b.waitForBoot(boots)) {
        std::fprintf(stderr, "flash run with settings failed: %s\n", qPrintable(b.prompts.error));
        return 1;
    }
    boots = b.box->boots();
    if (!b.raw(image, upload, tool) || !b.waitForBoot(boots)) {
        if (b.prompts.error.isEmpty())
            b.prompts.error = QStringLiteral("no boot after the raw run; box state ") +
                              QString::fromStdString(b.box->state());
        std::fprintf(stderr, "raw run failed: %s\n", qPrintable(b.prompts.error));
        return 1;
    }
    boots = b.box->boots();
    if (!b.flash(image, false, plain) || !b.waitForBoot(boots)) {
        std::fprintf(stderr, "flash run failed: %s\n", qPrintable(b.prompts.error));
        return 1;
    }
    const double bare = upload + tool;
    std::printf("raw FTP upload          %7.3f s  (%.1f MB/s)\n", upload,
                static_cast<double>(size) / 1e6 / upload);
    std::printf("zw, start to reboot     %7.3f s\n", tool);
    std::printf("bare work               %7.3f s\n", bare);
    std::printf("flash run               %7.3f s  overhead %+.3f s (%+.0f %%)\n", plain,
                plain - bare, (plain - bare) * 100.0 / bare);
    std::printf("flash run with settings %7.3f s  overhead %+.3f s (%+.0f %%; includes the "
                "box's restart and the settings transfer)\n",
                kept, kept - bare, (kept - bare) * 100.0 / bare);
    return 0;
}
