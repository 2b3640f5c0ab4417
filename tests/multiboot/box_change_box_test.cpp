// The Multiboot page against two simulated boxes: what it shows and writes belongs to the box it
// was read from. The page reads the box the settings name when it is shown again, and nothing
// built from one box's lists reaches another box.
#include "tests/multiboot/multiboot_box_fixture.h"

#include <functional>

// Readable QStrings in the test output.
inline void PrintTo(const QString &s, std::ostream *os) {
    *os << '"' << s.toStdString() << '"';
}

using namespace bl;
using namespace bl::test;

namespace {

class BoxChange : public MultibootBox {
protected:
    // Box A: a hard disk with three images, Gemini the default. Box B: a USB stick with a boot
    // menu of its own. The settings name A, and the Multiboot page has read it.
    void twoBoxes() {
        SimBox::Options a;
        a.hddFreeKb = 1111;
        startBox(a);
        MultibootSetup onA;
        onA.flashName = "Flash 1.08";
        onA.images = {"Gemini", "Nova", "Orion"};
        onA.defaultEntry = 1;
        onA.textAlign = 2;
        onA.menuColor = 3;
        box->setupMultiboot(Medium::Hdd, onA);

        SimBox::Options b;
        b.usb = UsbStick::Disc;
        b.usbFreeKb = 2222;
        b.hdd = false;
        other = SimBox::start(b);
        MultibootSetup onB;
        onB.flashName = "Main";
        onB.images = {"Vega"};
        other->setupMultiboot(Medium::UsbStick, onB);
        menuA = bootMenu(Medium::Hdd);
        menuB = bootMenuOfB();

        search();
        ASSERT_EQ(state->ImageNames(), QStringList({"Gemini", "Nova", "Orion"}));
        ASSERT_EQ(state->ListsBox.ip, qs(box->ip()));
    }
    void pointAtB() { connection.set(qs(other->ip()), qs(other->user()), qs(other->password())); }
    std::string bootMenuOfB() const {
        return readHost(other->mediumDir(Medium::UsbStick) + "/tools/lcdmenu.conf");
    }
    // The settings name B while the lists are A's: the operation is refused with the message
    // that names both boxes, the lists are forgotten, and neither box hears of it.
    void expectRefusedUntouched(const char *what) {
        SCOPED_TRACE(what);
        ASSERT_FALSE(prompts.messages.empty()) << "no message";
        EXPECT_EQ(prompts.messages.back().kind, MsgKind::Error);
        const QString text = prompts.lastText();
        EXPECT_TRUE(text.contains(qs(box->ip()))) << str(text);
        EXPECT_TRUE(text.contains(qs(other->ip()))) << str(text);
        EXPECT_TRUE(text.contains("Nothing was sent")) << str(text);
        EXPECT_TRUE(state->MountPoint.isEmpty());
        EXPECT_EQ(LB_img->count(), 0);
        EXPECT_TRUE(ST_cvautodetect->isHidden());
        EXPECT_EQ(bootMenu(Medium::Hdd), menuA);
        EXPECT_EQ(bootMenuOfB(), menuB);
        EXPECT_TRUE(other->commandLines().empty()) << other->commandLines().front();
        EXPECT_TRUE(prompts.exceptions.isEmpty()) << str(prompts.exceptions.join("|"));
    }

    std::unique_ptr<SimBox> other;
    std::string menuA, menuB;
};

} // namespace

TEST_F(BoxChange, ShowingThePageAgainReadsTheBoxTheSettingsName) {
    twoBoxes();
    EXPECT_EQ(ST_cvautodetect->text(), "T71 hard disk.");
    EXPECT_EQ(ST_MBfreeSpace->text(), "T75 1111 Kb");

    pointAtB();
    search(); // the section button
    EXPECT_EQ(state->MountPoint, "/mnt/usb");
    EXPECT_EQ(state->FlashName(), "Main");
    EXPECT_EQ(state->ImageNames(), QStringList({"Vega"}));
    EXPECT_EQ(state->DefaultEntry, 0);
    EXPECT_EQ(ST_cvautodetect->text(), "T71 usb stick.");
    EXPECT_EQ(ST_MBfreeSpace->text(), "T75 2222 Kb");
    EXPECT_EQ(ST_immagini->text(), "T74 2");
    EXPECT_EQ(state->ListsBox.ip, qs(other->ip()));

    // "Set as default" writes B's own menu: none of A's entries or layout reach it.
    select(LB_img, 0);
    prompts.clear();
    prompts.answers = {MsgResult::No};
    click([&] { lists->SBbootClick(); });
    ASSERT_TRUE(prompts.exceptions.isEmpty()) << str(prompts.exceptions.join("|"));
    EXPECT_EQ(bootMenuOfB(), "default_entry=1\nline_spacing=2\nmenu_items=Main,Vega,\n"
                             "text_align=0\nmenu_color=0\n");
    EXPECT_EQ(bootMenu(Medium::Hdd), menuA);

    // Back to A: A is read again, B's lists are gone.
    connection.set(qs(box->ip()), qs(box->user()), qs(box->password()));
    search();
    EXPECT_EQ(state->ImageNames(), QStringList({"Gemini", "Nova", "Orion"}));
    EXPECT_EQ(ST_cvautodetect->text(), "T71 hard disk.");
}

TEST_F(BoxChange, AnotherLoginIsAnotherBoxToo) {
    twoBoxes();
    connection.set(qs(box->ip()), "someoneelse", qs(box->password()));
    prompts.clear();
    medium->SB_MultibootClick();
    // The box refuses that login: nothing of the earlier lists is left to act on.
    EXPECT_TRUE(state->MountPoint.isEmpty());
    EXPECT_EQ(LB_img->count(), 0);
    EXPECT_EQ(LB_inflash->count(), 0);
    EXPECT_TRUE(ST_MBfreeSpace->text().isEmpty());
    EXPECT_TRUE(ST_cvautodetect->isHidden());
    ASSERT_FALSE(prompts.messages.empty());
    EXPECT_TRUE(prompts.lastText().startsWith("T33 ")) << str(prompts.lastText());
}

TEST_F(BoxChange, NothingBuiltFromOneBoxsListsReachesAnother) {
    struct Op {
        const char *what;
        QListWidget *list; // the entry selected first (null: none)
        int row;
        std::function<void()> run;
    };
    const Op ops[] = {
        {"set as default", LB_img, 2, [this] { lists->SBbootClick(); }},
        {"rename", LB_img, 1, [this] { lists->SBrinominaClick(); }},
        {"rename the flash entry", LB_inflash, 0, [this] { lists->SBrinominaClick(); }},
        {"delete", LB_img, 2, [this] { lists->SBrimuoviClick(); }},
        {"image size", LB_img, 0, [this] { lists->SB_imageSizeClick(); }},
        {"plug-in removal", nullptr, 0, [this] { plugin->RemoveCorvantineClick(); }},
        {"plug-in install", nullptr, 0, [this] { plugin->InstallCorvantineClick(); }},
    };
    for (const Op &op : ops) {
        twoBoxes();
        if (op.list)
            select(op.list, op.row);
        // Every question is answered Yes, every name dialog with a new name.
        prompts.clear();
        prompts.answers = {MsgResult::Yes, MsgResult::Yes, MsgResult::Yes};
        prompts.modalActions.push_back([](QDialog *d) {
            static_cast<TWAITform *>(d)->ImageNameEdit->setText("Renamed");
            return true;
        });
        pointAtB();
        click(op.run);
        expectRefusedUntouched(op.what);
        EXPECT_EQ(view.enabled.empty() || view.enabled.back(), true);
        EXPECT_TRUE(lists->TelnetHereStartDir().isEmpty());
        other.reset();
        box.reset();
    }
}

TEST_F(BoxChange, TheWriteChecksTheBoxItsSessionLoggedInto) {
    twoBoxes();
    // A session on B, with the lists of A: the boot menu is not written, and the check that
    // each operation makes right after opening its session refuses and forgets the lists.
    pointAtB();
    ASSERT_TRUE(session->TempDirAndConnect(false));
    EXPECT_EQ(session->OpenBox().ip, qs(other->ip()));
    EXPECT_THROW(state->PrepareAndWriteLcdmenuConf(0, state->EntryCount, 0, 0), PlatformError);
    prompts.clear();
    EXPECT_FALSE(state->SessionOnListsBox());
    EXPECT_FALSE(session->IsOpen());
    ASSERT_EQ(prompts.messages.size(), 1u);
    EXPECT_TRUE(prompts.lastText().contains(qs(other->ip()))) << str(prompts.lastText());
    EXPECT_TRUE(prompts.lastText().contains(qs(box->ip()))) << str(prompts.lastText());
    EXPECT_TRUE(state->MountPoint.isEmpty());
    EXPECT_EQ(bootMenuOfB(), menuB);
    EXPECT_EQ(bootMenu(Medium::Hdd), menuA);

    // A rename whose settings change while its name dialog is open: its session opens on B and
    // goes no further.
    connection.set(qs(box->ip()), qs(box->user()), qs(box->password()));
    search();
    select(LB_img, 0);
    prompts.clear();
    prompts.modalActions.push_back([this](QDialog *d) {
        static_cast<TWAITform *>(d)->ImageNameEdit->setText("Renamed");
        pointAtB();
        return true;
    });
    click([&] { lists->SBrinominaClick(); });
    EXPECT_TRUE(prompts.modalActions.empty());
    ASSERT_EQ(prompts.messages.size(), 1u) << str(prompts.texts().join("|"));
    EXPECT_TRUE(prompts.lastText().contains("Nothing was sent")) << str(prompts.lastText());
    EXPECT_EQ(bootMenuOfB(), menuB);
    EXPECT_EQ(readHost(other->mediumDir(Medium::UsbStick) + "/image/0/Image.info"), "name=Vega\n");
    EXPECT_EQ(imageInfo(Medium::Hdd, 0), "name=Gemini\n");
    for (const std::string &line : other->commandLines())
        EXPECT_EQ(line.find("Image.info"), std::string::npos) << line;
    EXPECT_TRUE(state->MountPoint.isEmpty());

    // On the box the lists came from, the same check lets the write through.
    connection.set(qs(box->ip()), qs(box->user()), qs(box->password()));
    search();
    ASSERT_TRUE(session->TempDirAndConnect(false));
    EXPECT_TRUE(state->SessionOnListsBox());
    EXPECT_NO_THROW(state->PrepareAndWriteLcdmenuConf(3, state->EntryCount, 2, 3));
    session->TempDirAndConnect(true);
    EXPECT_EQ(bootMenu(Medium::Hdd), "default_entry=3\nline_spacing=4\nmenu_items=Flash 1.08,"
                                     "Gemini,Nova,Orion,\ntext_align=2\nmenu_color=3\n");
}
