#pragma once
// The Multiboot section against the simulated box: the box world (tests/support/BoxWorld.h), the
// page's controls and the section's objects on them.
#include "boxtools/Payloads.h"
#include "link/BoxShell.h"
#include "link/Reboots.h"
#include "multiboot/ImageLists.h"
#include "multiboot/ImageNames.h"
#include "multiboot/MultibootMedium.h"
#include "multiboot/MultibootState.h"
#include "multiboot/PluginInstall.h"
#include "tests/support/BoxWorld.h"
#include "widgets/SharedDialogs.h"

#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QStackedWidget>
#include <QTabWidget>
#include <QToolButton>
#include <gtest/gtest.h>
#include <memory>

namespace bl::test {

class MultibootBox : public BoxWorld {
protected:
    void SetUp() override {
        BoxWorld::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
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
        startSession(options);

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
        c.ST_cvautodetect = ST_cvautodetect;
        c.IM_usbpen = IM_usbpen;
        c.IM_hdd = IM_hdd;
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
            const bool ok =
                BoxShell(*session).RunOk("mount /dev/scsi/host0/bus0/target0/lun0/disc "
                                         "/mnt/usb || mount /dev/scsi/host0/bus0/target0/"
                                         "lun0/part1 /mnt/usb");
            return ok ? QStringLiteral("/mnt/usb") : QStringLiteral("***");
        };
        reboots = std::make_unique<Reboots>(*session, prompts, texts, connection,
                                            &payloadBytesByResource);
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
    TSimpleWaitForm simpleWait{texts};
    QWidget page;
    QListWidget *LB_inflash = new QListWidget(&page);
    QListWidget *LB_img = new QListWidget(&page);
    QToolButton *SBrimuovi, *SBbackup, *SB_imageSize, *SBboot, *TelnetHereSB, *SBrinomina;
    QLabel *ST_immagini, *ST_MBfreeSpace, *ST_cvautodetect, *IM_usbpen, *IM_hdd, *Refresh;
    QToolButton refreshButton{&page};
    QString lastPluginDir;
    int installsOffered = 0;
    std::unique_ptr<MultibootState> state;
    std::unique_ptr<MultibootMedium> medium;
    std::unique_ptr<ImageLists> lists;
    std::unique_ptr<PluginInstall> plugin;
    std::unique_ptr<Reboots> reboots;
};

} // namespace bl::test
