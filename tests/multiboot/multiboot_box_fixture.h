#pragma once
// The Multiboot section against the simulated box: a session, the page's controls, the section's
// objects on them, scripted prompts that also keep the file dialogs' titles and filters, and a
// record of every line the box's shell sent back (the echo of each command among them).
#include "boxtools/Payloads.h"
#include "core/ConnectionSettings.h"
#include "core/LocaleTable.h"
#include "core/TempFolder.h"
#include "link/Reboots.h"
#include "link/Session.h"
#include "multiboot/BoxShell.h"
#include "multiboot/ImageLists.h"
#include "multiboot/ImageNames.h"
#include "multiboot/MultibootMedium.h"
#include "multiboot/MultibootState.h"
#include "multiboot/PluginInstall.h"
#include "tests/box/SimBox.h"
#include "tests/link/support/LinkFakes.h"
#include "tests/support/ScriptedPrompts.h"
#include "widgets/SharedDialogs.h"

#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QStackedWidget>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QToolButton>
#include <gtest/gtest.h>
#include <memory>

namespace bl::test {

inline std::string str(const QString &s) {
    return s.toStdString();
}
inline QString qs(const std::string &s) {
    return QString::fromStdString(s);
}

class DialogPrompts : public ScriptedPrompts {
public:
    struct FileDialog {
        QString title, dir, filter;
    };
    std::vector<FileDialog> fileDialogs;
    QString openFile(const QString &title, const QString &dir, const QString &filter) override {
        fileDialogs.push_back({title, dir, filter});
        return ScriptedPrompts::openFile(title, dir, filter);
    }
};

class MultibootBox : public ::testing::Test {
protected:
    void SetUp() override {
        if (!SimBox::canRun())
            GTEST_SKIP() << "the simulated box needs root";
        for (int n = 0; n < LocaleTable::Count; ++n)
            texts.setText(n, QStringLiteral("T%1").arg(n));
        ASSERT_TRUE(temp.Prepare(tempBase.path())) << temp.problem().toStdString();
        for (auto **b : {&SBrimuovi, &SBbackup, &SB_imageSize, &SBboot, &TelnetHereSB, &SBrinomina})
            *b = new QToolButton(&page);
        for (auto **l :
             {&ST_immagini, &ST_MBfreeSpace, &ST_cvautodetect, &IM_usbpen, &IM_hdd, &Refresh})
            *l = new QLabel(&page);
        QPixmap picture(32, 32);
        picture.fill(Qt::blue);
        Refresh->setPixmap(picture);
    }

    void startBox(SimBox::Options options = SimBox::Options()) {
        box = SimBox::start(options);
        settings.set(qs(box->ip()), qs(box->user()), qs(box->password()));
        session = std::make_unique<Session>(settings, temp, prompts, texts, view);
        session->setWaitProgress(&wait);
        session->Channel.setLineObserver([this](const QString &l) { lines << l; });

        MultibootStateControls c;
        c.LB_inflash = LB_inflash;
        c.LB_img = LB_img;
        c.ST_immagini = ST_immagini;
        c.ST_MBfreeSpace = ST_MBfreeSpace;
        c.SBrimuovi = SBrimuovi;
        c.SBbackup = SBbackup;
        c.SB_imageSize = SB_imageSize;
        c.SBboot = SBboot;
        c.TelnetHereSB = TelnetHereSB;
        c.SBrinomina = SBrinomina;
        state =
            std::make_unique<MultibootState>(*session, view, texts, prompts, c, &simpleWait, &wait);

        MultibootMediumControls mc;
        mc.ST_cvautodetect = ST_cvautodetect;
        mc.IM_usbpen = IM_usbpen;
        mc.IM_hdd = IM_hdd;
        mc.MB_RefreshSB = &refreshButton;
        mc.Refresh = Refresh;
        plugin = std::make_unique<PluginInstall>(*state, &payloadBytesByResource, lastPluginDir);
        medium = std::make_unique<MultibootMedium>(*state, mc, [this] {
            ++installsOffered;
            plugin->InstallCorvantineClick();
        });
        lists = std::make_unique<ImageLists>(*state, QPixmap(), QPixmap(),
                                             [this] { reboots->RIAVVIASOFT(); });
        // The stick as the box's mount command mounts it.
        medium->MOUNT_USB_STICK = [this](bool) {
            const bool ok = RunOk(*session, "mount /dev/scsi/host0/bus0/target0/lun0/disc "
                                            "/mnt/usb || mount /dev/scsi/host0/bus0/target0/"
                                            "lun0/part1 /mnt/usb");
            return ok ? QStringLiteral("/mnt/usb") : QStringLiteral("***");
        };
        reboots =
            std::make_unique<Reboots>(*session, prompts, texts, settings, &payloadBytesByResource);
        reboots->SoftRebootWaitMs = 5000;
    }

    // A disk image runs: its Image.info in the box's root. (The box's boot decides what runs
    // from the boot menu, so the file is written once the box is up.)
    void runImage(const std::string &name) { box->writeFile("/Image.info", "name=" + name + "\n"); }

    // A search as the section button runs it.
    void search() {
        medium->SB_MultibootClick();
        ASSERT_TRUE(prompts.exceptions.isEmpty()) << str(prompts.exceptions.join("|"));
    }
    // Runs an operation as a click handler does: an exception goes to the default handler.
    template <class F> void click(F &&operation) {
        try {
            operation();
        } catch (const PlatformError &e) {
            prompts.reportException(e.text());
        }
    }
    void select(QListWidget *list, int row) {
        lists->LB_imgMouseDown(list);
        list->setCurrentRow(row);
        lists->LB_imgClick(list);
    }

    std::string medium_(Medium m) const { return m == Medium::Hdd ? "/hdd" : "/mnt/usb"; }
    std::string bootMenu(Medium m) const {
        return readHost(box->mediumDir(m) + "/tools/lcdmenu.conf");
    }
    static std::string readHost(const std::string &path) {
        QFile f(qs(path));
        if (!f.open(QIODevice::ReadOnly))
            return "<missing>";
        return f.readAll().toStdString();
    }
    std::string imageInfo(Medium m, int folder) const {
        return readHost(box->mediumDir(m) + "/image/" + std::to_string(folder) + "/Image.info");
    }
    // Whether the box's shell sent back a line holding the text (the echo of a command).
    bool sentLineHolding(const QString &text) const {
        for (const QString &l : lines)
            if (l.contains(text))
                return true;
        return false;
    }

    LocaleTable texts;
    DialogPrompts prompts;
    QTemporaryDir tempBase;
    TempFolder temp{texts, prompts};
    FixedConnection settings{"", "", ""};
    RecordingView view;
    TWAITform wait;
    TSimpleWaitForm simpleWait{texts};
    QWidget page;
    QListWidget *LB_inflash = new QListWidget(&page);
    QListWidget *LB_img = new QListWidget(&page);
    QToolButton *SBrimuovi, *SBbackup, *SB_imageSize, *SBboot, *TelnetHereSB, *SBrinomina;
    QLabel *ST_immagini, *ST_MBfreeSpace, *ST_cvautodetect, *IM_usbpen, *IM_hdd, *Refresh;
    QToolButton refreshButton{&page};
    QString lastPluginDir;
    int installsOffered = 0;
    std::unique_ptr<SimBox> box;
    std::unique_ptr<Session> session;
    std::unique_ptr<MultibootState> state;
    std::unique_ptr<MultibootMedium> medium;
    std::unique_ptr<ImageLists> lists;
    std::unique_ptr<PluginInstall> plugin;
    std::unique_ptr<Reboots> reboots;
    QStringList lines;
};

} // namespace bl::test
