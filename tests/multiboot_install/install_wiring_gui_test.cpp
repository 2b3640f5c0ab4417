// The install sheet, the backup button and the USB stick buttons inside the whole program: the
// section objects, their hooks, and each control reaching its handler.
#include "multiboot/ImageBackup.h"
#include "multiboot/ImageInstall.h"
#include "multiboot/MultibootMedium.h"
#include "multiboot/MultibootState.h"
#include "multiboot/UsbStick.h"
#include "tests/app/app_fixture.h"

#include <QCheckBox>
#include <QDir>
#include <QFile>
#include <QTabWidget>
#include <QTest>

using namespace bl;

namespace {

class InstallWindow : public test::AppFixture {
protected:
    void SetUp() override {
        AppFixture::SetUp();
        writeLanguage("English", "E");
        writeIni(iniWith(
            {"0", "root", "pw", "127.0.0.1", "", "", "", "", "", "1", "1", "0", "", "## EOF"}));
        ASSERT_TRUE(start());
        state = form().sections.multiboot.get();
        install = form().sections.imageInstall.get();
        ASSERT_NE(state, nullptr);
        ASSERT_NE(install, nullptr);
        BootMenu menu;
        menu.flashName = "Main";
        menu.images = {"Alpha"};
        state->ShowMenu(menu);
        state->MountPoint = "/hdd";
        state->FreeSpaceKb = 50000;
    }
    QString textFile() {
        const QString path = QDir(root.path()).filePath("notes.txt");
        QFile f(path);
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("not an image, not a backup");
        return path;
    }
    MultibootState *state = nullptr;
    ImageInstall *install = nullptr;
};

TEST_F(InstallWindow, SectionObjectsAndHooks) {
    EXPECT_NE(form().sections.imageBackup.get(), nullptr);
    EXPECT_NE(form().sections.usbStick.get(), nullptr);
    ASSERT_NE(form().sections.medium.get(), nullptr);
    EXPECT_TRUE(form().sections.medium.get()->MOUNT_USB_STICK);
    EXPECT_EQ(form().sections.imageBackup.get()->MB_chkbox5, form().ui.MB_chkbox5);
}

// A section is never built with a hook missing: the constructor names the empty one.
TEST_F(InstallWindow, AnInstallWithoutItsHooksIsNotBuilt) {
    ImageInstallHooks hooks;
    hooks.BACKUP_SETTINGS = [](const QString &, QProgressBar *, QLabel *, bool) {
        return SettingsTransferResult::success();
    };
    QString lastImageDir;
    const auto build = [&] {
        ImageInstall(*state, ImageInstallControls{}, hooks, nullptr, lastImageDir);
    };
    try {
        build();
        ADD_FAILURE() << "built without RESTORE_SETTINGS";
    } catch (const std::invalid_argument &e) {
        EXPECT_NE(std::string(e.what()).find("RESTORE_SETTINGS"), std::string::npos) << e.what();
    }
}

TEST_F(InstallWindow, ControlsReachTheirHandlers) {
    // A drop from the desktop on the install sheet's panel.
    const QString notes = textFile();
    form().ui.DragDropPanel2->deliverDrop(QPoint(5, 5), {notes});
    EXPECT_EQ(prompts.texts(), QStringList({"\"notes.txt\" E 29"}));

    // The open button of the install sheet, and the one of the Flash page.
    prompts.clear();
    prompts.fileAnswers = {notes};
    QTest::mouseClick(form().ui.SB_MBopenImage, Qt::LeftButton);
    EXPECT_EQ(prompts.texts(), QStringList({"\"notes.txt\" E 29"}));
    // the Flash page's button opens the same dialog and hands the file to the flash check
    prompts.clear();
    prompts.fileAnswers = {notes};
    QTest::mouseClick(form().ui.SB_FlashOpenImage, Qt::LeftButton);
    EXPECT_EQ(prompts.texts(), QStringList({"\"notes.txt\" E 29"}));
    EXPECT_TRUE(prompts.fileAnswers.empty());

    // The copy option greys its two steps.
    QTest::mouseClick(form().ui.MB_chkboxCOPY, Qt::LeftButton);
    EXPECT_FALSE(form().ui.MB_chkboxCOPY->isChecked());
    EXPECT_TRUE(form().ui.MB_step0b->font().italic());
    EXPECT_TRUE(form().ui.MB_step4->font().italic());

    // The format asks first; No ends it.
    prompts.clear();
    prompts.answers = {MsgResult::No};
    form().ui.FormatUsbStick->setEnabled(true);
    QTest::mouseClick(form().ui.FormatUsbStick, Qt::LeftButton);
    EXPECT_EQ(prompts.texts(), QStringList({"E 172"}));
}

TEST_F(InstallWindow, SearchAfterAFormatKeepsTheStickSheet) {
    bl::UsbStick *usb = form().sections.usbStick.get();
    ASSERT_TRUE(usb->RefreshMedium);
    form().ui.PageControl2->setCurrentWidget(form().ui.TabSheet6);
    prompts.clear();
    usb->RefreshMedium(); // no box answers on 127.0.0.1: the search ends with its message
    EXPECT_FALSE(prompts.texts().isEmpty());
    EXPECT_EQ(form().ui.PageControl2->currentWidget(), form().ui.TabSheet6);
    // The section button itself still opens the install sheet.
    form().ui.PageControl2->setCurrentWidget(form().ui.TabSheet6);
    form().sections.medium.get()->SB_MultibootClick();
    EXPECT_EQ(form().ui.PageControl2->currentWidget(), form().ui.TabSheet5);
}

} // namespace
