// The search for the multiboot medium against the simulated box: which medium, which image runs,
// the boot menu and the free space, the XFree86 entry across a write, a boot menu that cannot be
// read, and the plug-in checks with their offers.
#include "tests/multiboot/multiboot_box_fixture.h"

#include <QDir>
#include <functional>

using namespace bl;
using namespace bl::test;

namespace {

// Builds the set-up the tests put on a box, with "Main" as the flash image's name. `def` counts
// menu entries, not images: 0 is the flash image, so with {"Alpha", "Beta"} a 2 means Beta. An
// empty `plugin` gives a medium without the plug-in. Layout values and the XFree86 entry stay at
// the defaults of MultibootSetup unless the test sets them on the result.
MultibootSetup setup(std::vector<std::string> images, int def = 0,
                     std::string plugin = "corvantine") {
    MultibootSetup s;
    s.flashName = "Main";
    s.images = std::move(images);
    s.defaultEntry = def;
    s.plugin = std::move(plugin);
    return s;
}

} // namespace

// The plain case the other tests depart from: a readable menu on the hard disk ends in filled
// lists and labels, no message and a window that is enabled again.
TEST_F(MultibootBox, HardDiskWithABootMenu) {
    SimBox::Options o;
    o.hddFreeKb = 123456;
    startBox(o);
    box->setupMultiboot(Medium::Hdd, setup({"Alpha", "Beta"}, 2));
    search();
    EXPECT_EQ(state->MountPoint, "/hdd");
    EXPECT_EQ(state->MediumName, "hard disk");
    EXPECT_TRUE(state->BootMenuLoaded);
    EXPECT_EQ(state->FlashName(), "Main");
    EXPECT_EQ(state->ImageNames(), QStringList({"Alpha", "Beta"}));
    // The flash image counts as an entry, so two images give 3; the "3" in the ST_immagini label
    // is the same number.
    EXPECT_EQ(state->EntryCount, 3);
    EXPECT_EQ(state->DefaultEntry, 2);
    // No image was set to run on this box, so the running entry is 0, the flash image.
    EXPECT_EQ(state->RunningEntry, 0);
    EXPECT_EQ(state->FreeSpaceKb, 123456);
    EXPECT_EQ(ST_immagini->text(), "T74 3");
    EXPECT_EQ(ST_MBfreeSpace->text(), "T75 123456 Kb");
    EXPECT_EQ(ST_cvautodetect->text(), "T71 hard disk.");
    EXPECT_TRUE(IM_usbpen->isHidden());
    EXPECT_FALSE(IM_hdd->isHidden());
    EXPECT_TRUE(refreshButton.icon().isNull());
    EXPECT_FALSE(medium->MbImagesTimer.isActive());
    EXPECT_TRUE(prompts.messages.empty()) << str(prompts.lastText());
    // front() and back() on an empty vector are undefined, so the test has to stop here if nothing
    // was recorded. The first record has to be false and the last true: disabled as the search
    // starts, enabled when it is over.
    ASSERT_FALSE(view.enabled.empty());
    EXPECT_TRUE(view.enabled.back());
    EXPECT_FALSE(view.enabled.front());
    // A second click on the section button does not ask the box again.
    const qsizetype seen = lines.size();
    search();
    EXPECT_EQ(lines.size(), seen);
}

// A medium counts through its boot menu, not through being plugged in: the stick wins when both
// hold a menu, and a stick without one falls back to the hard disk.
TEST_F(MultibootBox, WhichMediumIsChosen) {
    struct Case {
        const char *what;
        UsbStick stick;
        bool stickMenu, hddMenu;
        QString expected;
    };
    // The stick appears once as a whole disc and once as a first partition with a menu; both are
    // expected at the same mount point, /mnt/usb.
    const Case cases[] = {
        {"stick only", UsbStick::Disc, true, false, "/mnt/usb"},
        {"both", UsbStick::Part1, true, true, "/mnt/usb"},
        {"stick without menu", UsbStick::Disc, false, true, "/hdd"},
        {"no stick", UsbStick::None, false, true, "/hdd"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        SimBox::Options o;
        o.usb = c.stick;
        // The two sizes differ, so the free space checked below also tells which medium was
        // measured: 777 for the stick, 888 for the hard disk.
        o.usbFreeKb = 777;
        o.hddFreeKb = 888;
        startBox(o);
        if (c.stickMenu)
            box->setupMultiboot(Medium::UsbStick, setup({"OnStick"}));
        if (c.hddMenu)
            box->setupMultiboot(Medium::Hdd, setup({"OnDisk", "Two"}));
        search();
        EXPECT_EQ(state->MountPoint, c.expected);
        const bool stick = c.expected == "/mnt/usb";
        EXPECT_EQ(state->MediumName, stick ? "usb stick" : "hard disk");
        EXPECT_EQ(state->ImageNames(),
                  stick ? QStringList({"OnStick"}) : QStringList({"OnDisk", "Two"}));
        EXPECT_EQ(state->FreeSpaceKb, stick ? 777 : 888);
        EXPECT_EQ(IM_usbpen->isHidden(), !stick);
        // The state outlives the box of one case. Without clearing the mount point and the
        // recorded lines, the next case would start with the medium found by this one.
        box.reset();
        state->ResetMOUNTPOINT();
        lines.clear();
    }
}

// The running entry is found by comparing the name in /Image.info with the image names of the
// menu, and a name that does not settle on exactly one image gives RunningUnknown.
TEST_F(MultibootBox, RunningImageFromImageInfo) {
    struct Case {
        std::vector<std::string> images;
        std::string running;
        int expected;
    };
    // Whole names have to match: with {"Be", "Beta"} running "Beta" gives 2, and {"Beta"} running
    // "Be" gives unknown instead of a prefix match. Two images called "Alpha" cannot be told
    // apart, so neither is picked. "Main" is the flash image's name, yet finding it in /Image.info
    // does not make the result entry 0.
    const Case cases[] = {
        {{"Alpha", "Beta"}, "Beta", 2},
        {{"Be", "Beta"}, "Beta", 2},
        {{"Beta", "Be"}, "Be", 2},
        {{"Beta"}, "Be", MultibootState::RunningUnknown},
        {{"Alpha", "Alpha"}, "Alpha", MultibootState::RunningUnknown},
        {{"Alpha"}, "Main", MultibootState::RunningUnknown},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.running);
        startBox();
        box->setupMultiboot(Medium::Hdd, setup(c.images));
        runImage(c.running);
        search();
        EXPECT_EQ(state->MountPoint, "/hdd");
        EXPECT_EQ(state->RunningEntry, c.expected);
        box.reset();
        state->ResetMOUNTPOINT();
    }
}

// The file counts the XFree86 entry and the state does not, so entry numbers have to be converted
// in both directions. The test follows one write with the entry present and one after it has gone.
TEST_F(MultibootBox, XFree86EntryStaysInItsPlaceAcrossAWrite) {
    startBox();
    // A default of -1 is a number that neither the flash image nor an image has; the search must
    // hand it on unchanged and not turn it into entry 0.
    MultibootSetup s = setup({"Alpha", "Beta"}, -1);
    s.xfree86 = true;
    s.textAlign = 2;
    s.menuColor = 5;
    box->setupMultiboot(Medium::Hdd, s);
    search();
    EXPECT_TRUE(state->HasXFree86Entry);
    EXPECT_EQ(state->DefaultEntry, -1);
    // Main, Alpha and Beta make 3. The XFree86 entry is told apart by its own flag and by the
    // suffix in the label, not by this count.
    EXPECT_EQ(state->EntryCount, 3);
    EXPECT_EQ(ST_immagini->text(), "T74 3 (XFree86)");

    select(LB_img, 1);
    // The menu is written although the queued answer is No, so this answer does not decide whether
    // the boot choice is stored.
    prompts.answers = {MsgResult::No};
    click([&] { lists->SBbootClick(); });
    // Row 1 of the image list is Beta, entry 2 in the state. In the file XFree86 sits at 1 and
    // pushes Alpha to 2 and Beta to 3, hence default_entry=3, and line_spacing=4 counts all four
    // names. Alignment 2 and colour 5 come back as they were read.
    EXPECT_EQ(bootMenu(Medium::Hdd), "default_entry=3\nline_spacing=4\nmenu_items=Main,XFree86,"
                                     "Alpha,Beta,\ntext_align=2\nmenu_color=5\n");
    EXPECT_EQ(state->DefaultEntry, 2);

    // The box's menu loses its XFree86 entry: the next search forgets it.
    box->setupMultiboot(Medium::Hdd, setup({"Alpha", "Beta"}, 1));
    medium->MB_RefreshSBClick();
    EXPECT_FALSE(state->HasXFree86Entry);
    EXPECT_EQ(ST_immagini->text(), "T74 3");
    select(LB_inflash, 0);
    prompts.answers = {MsgResult::No};
    click([&] { lists->SBbootClick(); });
    // With the XFree86 entry gone, the names move up and line_spacing falls from 4 to 3. The
    // earlier alignment 2 and colour 5 must not reappear, as the file read last held 0 for both.
    EXPECT_EQ(bootMenu(Medium::Hdd), "default_entry=0\nline_spacing=3\nmenu_items=Main,Alpha,"
                                     "Beta,\ntext_align=0\nmenu_color=0\n");
}

TEST_F(MultibootBox, LayoutValuesComeFromTheFileJustRead) {
    startBox();
    MultibootSetup s = setup({"Alpha", "Beta"});
    s.textAlign = 2;
    s.menuColor = 3;
    box->setupMultiboot(Medium::Hdd, s);
    search();
    // These have to be non-zero before the file is replaced; otherwise the zeros written later
    // would not show that the old values were dropped.
    ASSERT_EQ(state->TextAlign, 2);
    ASSERT_EQ(state->MenuColor, 3);
    EXPECT_TRUE(prompts.messages.empty()) << str(prompts.lastText());

    // The file on the box now lacks one or both layout lines: the search says which, and the
    // next write puts in 0 for each, never the value of the file read before.
    struct Case {
        const char *why;
        std::string layout;
        const char *missing;
        std::string written;
    };
    // In the first case the state holds 2 and 3 from the file before, and 0 and 0 must be written.
    // In the second the 5 that is present has to survive beside the 0 filled in for the missing
    // line.
    const Case cases[] = {
        {"both missing", "", "has no text_align and no menu_color line",
         "text_align=0\nmenu_color=0\n"},
        {"no menu_color", "text_align=5\n", "has no menu_color line",
         "text_align=5\nmenu_color=0\n"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.why);
        box->writeFile("/hdd/tools/lcdmenu.conf",
                       "default_entry=0\nline_spacing=3\nmenu_items=Main,Alpha,Beta,\n" + c.layout);
        prompts.clear();
        medium->MB_RefreshSBClick();
        // Checked before the message count so that an error raised by the refresh is printed with
        // its text instead of showing up as a wrong number of messages.
        ASSERT_TRUE(prompts.exceptions.isEmpty()) << str(prompts.exceptions.join("|"));
        ASSERT_EQ(prompts.messages.size(), 1u);
        EXPECT_EQ(prompts.messages[0].kind, MsgKind::Warning);
        const QString warning = prompts.lastText();
        for (const QString &part :
             {QString("/hdd/tools/lcdmenu.conf ") + c.missing, QString("writes ")})
            EXPECT_TRUE(warning.contains(part)) << str(part) << " in " << str(warning);
        // A missing layout line costs a warning and nothing else: the names are still read and the
        // menu can still be written, as the next steps do.
        EXPECT_EQ(state->ImageNames(), QStringList({"Alpha", "Beta"}));

        select(LB_img, 1);
        prompts.clear();
        prompts.answers = {MsgResult::No};
        click([&] { lists->SBbootClick(); });
        ASSERT_TRUE(prompts.exceptions.isEmpty()) << str(prompts.exceptions.join("|"));
        EXPECT_EQ(bootMenu(Medium::Hdd),
                  "default_entry=2\nline_spacing=3\nmenu_items=Main,Alpha,Beta,\n" + c.written);
    }
}

// Reading a menu and being able to write it back are separate conditions. Here the first holds and
// the second does not, so the lists fill while each operation that would rewrite the file has to
// refuse and leave it byte for byte as it was.
TEST_F(MultibootBox, BootMenuThatCannotBeWrittenBackIsShownAndLeftAlone) {
    startBox();
    box->setupMultiboot(Medium::Hdd, setup({"Alpha", "Beta"}));
    // Fewer names than line_spacing gives, a comment after the default, an XFree86 entry out of
    // its place: read and shown, but a write would change it.
    const std::string kept = "default_entry=3 # Beta\nline_spacing=6\nmenu_items=Main,Alpha,"
                             "XFree86,Beta,\ntext_align=0\nmenu_color=0\n";
    box->writeFile("/hdd/tools/lcdmenu.conf", kept);
    search();
    // All the reasons come in one warning, not one message per reason.
    ASSERT_EQ(prompts.messages.size(), 1u);
    EXPECT_EQ(prompts.messages[0].kind, MsgKind::Warning);
    const QString warning = prompts.lastText();
    for (const char *part : {"/hdd/tools/lcdmenu.conf", "line_spacing gives 6 entries",
                             "default_entry holds more than its number", "XFree86",
                             "Deleting, renaming, choosing the boot entry, installing and "
                             "restoring images wait until it is repaired",
                             "the image size, the image backup and the terminal work"})
        EXPECT_TRUE(warning.contains(part)) << part << " in " << str(warning);
    EXPECT_EQ(state->MountPoint, "/hdd");
    // Still true, so BootMenuLoaded alone does not tell that the menu may be written;
    // BootMenuKeptReason has to be empty as well.
    EXPECT_TRUE(state->BootMenuLoaded);
    EXPECT_EQ(state->FlashName(), "Main");
    EXPECT_EQ(state->ImageNames(), QStringList({"Alpha", "Beta"}));
    // In the file Main is 0, Alpha 1, XFree86 2 and Beta 3. Taking XFree86 out turns 3 into 2.
    EXPECT_EQ(state->DefaultEntry, 2); // Beta, behind the XFree86 entry
    EXPECT_TRUE(state->HasXFree86Entry);
    EXPECT_EQ(ST_immagini->text(), "T74 3 (XFree86)");

    // The entry buttons follow the selection; what rewrites the menu refuses, saying why.
    select(LB_img, 0);
    // Backup, image size and terminal do not touch the menu file, so their buttons stay usable.
    EXPECT_TRUE(SBbackup->isEnabled());
    EXPECT_TRUE(SB_imageSize->isEnabled());
    EXPECT_TRUE(TelnetHereSB->isEnabled());
    struct Op {
        const char *what;
        std::function<void()> run;
    };
    const Op refusing[] = {
        {"delete", [&] { lists->MB_DeleteImage(0); }},
        {"rename", [&] { lists->SBrinominaClick(); }},
        {"boot choice", [&] { lists->SBbootClick(); }},
    };
    for (const Op &op : refusing) {
        SCOPED_TRACE(op.what);
        prompts.clear();
        // Emptied for each operation, so that the check below proves that this refusal came before
        // any contact with the box.
        lines.clear();
        select(LB_img, 0);
        click(op.run);
        ASSERT_EQ(prompts.messages.size(), 1u);
        EXPECT_EQ(prompts.messages[0].kind, MsgKind::Error);
        EXPECT_TRUE(prompts.lastText().contains("wait until it is repaired"))
            << str(prompts.lastText());
        EXPECT_TRUE(lines.isEmpty()) << "no session: " << str(lines.join("|"));
    }
    EXPECT_EQ(bootMenu(Medium::Hdd), kept);
    EXPECT_EQ(state->ImageNames(), QStringList({"Alpha", "Beta"}));

    // The image size does not rewrite the menu: it runs.
    select(LB_img, 1);
    prompts.clear();
    click([&] { lists->SB_imageSizeClick(); });
    ASSERT_EQ(prompts.messages.size(), 1u);
    EXPECT_EQ(prompts.messages[0].kind, MsgKind::Information) << str(prompts.lastText());
    EXPECT_TRUE(prompts.lastText().startsWith("Beta\r")) << str(prompts.lastText());
    EXPECT_TRUE(prompts.lastText().endsWith(" Kb")) << str(prompts.lastText());

    // Nothing can write the file now.
    ASSERT_TRUE(session->TempDirAndConnect(false));
    EXPECT_THROW(state->PrepareAndWriteLcdmenuConf(2, 3, 0, 0), PlatformError);
    session->TempDirAndConnect(true);
    EXPECT_EQ(bootMenu(Medium::Hdd), kept);

    // Mended on the box, the next search reads it for writing again.
    box->setupMultiboot(Medium::Hdd, setup({"Alpha", "Beta"}, 2));
    prompts.clear();
    medium->MB_RefreshSBClick();
    EXPECT_TRUE(prompts.messages.empty()) << str(prompts.lastText());
    // Reading a sound file has to clear the reason; if it stayed, writes would go on being refused
    // after the repair.
    EXPECT_TRUE(state->BootMenuKeptReason.isEmpty());
}

// "3 # Beta" in the test above still begins with a number and is loaded with a warning. "one"
// gives no number at all, so nothing of the menu is taken over, though the medium itself stays
// chosen.
TEST_F(MultibootBox, BootMenuWithAValueThatIsNoNumberIsNotRead) {
    startBox();
    box->setupMultiboot(Medium::Hdd, setup({"Alpha", "Beta"}));
    const std::string broken = "default_entry=one\nline_spacing=3\nmenu_items=Main,Alpha,Beta,\n";
    box->writeFile("/hdd/tools/lcdmenu.conf", broken);
    search();
    ASSERT_EQ(prompts.messages.size(), 1u);
    EXPECT_EQ(prompts.messages[0].kind, MsgKind::Warning);
    EXPECT_TRUE(prompts.lastText().contains("cannot be read")) << str(prompts.lastText());
    EXPECT_EQ(state->MountPoint, "/hdd");
    EXPECT_FALSE(state->BootMenuLoaded);
    EXPECT_EQ(LB_img->count(), 0);
    ASSERT_TRUE(session->TempDirAndConnect(false));
    // A menu that was not loaded must not be written either: the state has no names from it, and a
    // write would replace the user's file.
    EXPECT_THROW(state->PrepareAndWriteLcdmenuConf(0, 1, 0, 0), PlatformError);
    session->TempDirAndConnect(true);
    EXPECT_EQ(bootMenu(Medium::Hdd), broken);
}

// Both answers run against a fresh box with a boot menu but no plug-in. No leaves no medium
// chosen; Yes keeps the medium and goes on to the install.
TEST_F(MultibootBox, MediumWithoutPluginOffersTheInstall) {
    for (const MsgResult answer : {MsgResult::No, MsgResult::Yes}) {
        startBox();
        box->setupMultiboot(Medium::Hdd, setup({"Alpha"}, 0, ""));
        prompts.clear();
        prompts.answers = {answer};
        installsOffered = 0;
        search();
        // At least one, because further messages may follow the offer; the offer has to be the
        // first.
        ASSERT_GE(prompts.messages.size(), 1u);
        EXPECT_EQ(prompts.messages[0].text, "T128 \"/hdd\",\rT129\rT130");
        EXPECT_EQ(prompts.beeps.at(0), BeepKind::Information);
        if (answer == MsgResult::No) {
            EXPECT_EQ(state->MountPoint, "");
            EXPECT_EQ(installsOffered, 0);
            // The refresh button carries an icon after a search that ends without a medium; in the
            // hard disk test, where one was found, it has none.
            EXPECT_FALSE(refreshButton.icon().isNull());
        } else {
            // The install ran (its file dialog was cancelled); the medium is kept without its
            // boot menu, which nothing may write until it is read.
            EXPECT_EQ(installsOffered, 1);
            EXPECT_EQ(prompts.fileDialogs.size(), 1u);
            EXPECT_EQ(state->MountPoint, "/hdd");
            EXPECT_FALSE(state->BootMenuLoaded);
            EXPECT_EQ(LB_img->count(), 0);
            // Once the plug-in is in place, the refresh reads the boot menu.
            box->writeFile("/var/tuxbox/plugins/corvantine.so", "x");
            prompts.clear();
            medium->MB_RefreshSBClick();
            EXPECT_TRUE(prompts.messages.empty()) << str(prompts.lastText());
            EXPECT_TRUE(state->BootMenuLoaded);
            EXPECT_EQ(state->ImageNames(), QStringList({"Alpha"}));
        }
        box.reset();
        state->ResetMOUNTPOINT();
    }
}

TEST_F(MultibootBox, PluginChecksWithoutAMedium) {
    // Only the 1.3b set-up file: the set-up is not finished.
    startBox();
    box->writeFile("/var/tuxbox/plugins/flash_setup.so", "x");
    search();
    EXPECT_EQ(prompts.lastText(), "T123\r\rT124\rT125");
    EXPECT_EQ(state->MountPoint, "");
    // The mount point needs no reset between these rounds, since each of them ends with it empty.
    box.reset();

    // No plug-in, no medium: offered, declined.
    prompts.clear();
    startBox();
    prompts.answers = {MsgResult::No};
    search();
    EXPECT_EQ(prompts.lastText(), "T269\rT130");
    EXPECT_EQ(installsOffered, 0);
    box.reset();

    // The plug-in without a medium: its files are removed and the install offered.
    prompts.clear();
    startBox();
    box->writeFile("/var/tuxbox/plugins/corvantine.so", "x");
    box->writeFile("/var/tuxbox/plugins/corvantine.cfg", "x");
    box->writeFile("/var/tuxbox/plugins/flash_install.so", "x");
    prompts.answers = {MsgResult::Yes};
    search();
    EXPECT_EQ(prompts.messages.at(0).text, "T131\rT132\rT133");
    // The round before was declined and left the counter at 0, so 1 here stands for this offer
    // alone.
    EXPECT_EQ(installsOffered, 1);
    EXPECT_FALSE(box->exists("/var/tuxbox/plugins/corvantine.so"));
    EXPECT_FALSE(box->exists("/var/tuxbox/plugins/corvantine.cfg"));
    EXPECT_FALSE(box->exists("/var/tuxbox/plugins/flash_install.so"));
    EXPECT_EQ(state->MountPoint, "");
}

// A disk image is running, so its medium ought to exist. Finding no boot menu is therefore an
// error, and the install is not offered: the single message is of kind Error.
TEST_F(MultibootBox, DiskImageRunsButNoMediumHoldsABootMenu) {
    startBox();
    runImage("Alpha");
    search();
    EXPECT_EQ(state->MountPoint, "");
    ASSERT_EQ(prompts.messages.size(), 1u);
    EXPECT_EQ(prompts.messages[0].kind, MsgKind::Error);
    EXPECT_TRUE(view.enabled.back());
}

TEST_F(MultibootBox, RootThatCannotBeListedIsNotTakenForTheFlashImage) {
    startBox();
    runImage("Alpha");
    ASSERT_TRUE(session->TempDirAndConnect(false));
    // Shows that the connection works and that the name can be read, so the failure below belongs
    // to the listing alone.
    EXPECT_EQ(state->ReadRunningName(), QString("Alpha"));
    // The FTP connection goes at the next command: the listing of "/" fails.
    box->dropFtpAfterCommands(1);
    // A failed listing has to throw. Treated as "no Image.info in the root", it would report entry
    // 0, the flash image, while Alpha runs.
    EXPECT_THROW(state->RecheckRunningEntry(), PlatformError);
    session->TempDirAndConnect(true);
}

TEST_F(MultibootBox, SearchEndedByAnErrorLeavesNoMediumAndTheWindowEnabled) {
    startBox();
    box->setupMultiboot(Medium::Hdd, setup({"Alpha"}));
    // /Image.info is there, but as a folder the FTP server cannot send.
    box->writeFile("/Image.info/inside", "x");
    // The error does not leave click(): it is collected in prompts.exceptions, where the next line
    // counts it.
    click([&] { medium->SB_MultibootClick(); });
    ASSERT_EQ(prompts.exceptions.size(), 1);
    EXPECT_TRUE(state->MountPoint.isEmpty());
    EXPECT_EQ(LB_img->count(), 0);
    EXPECT_FALSE(medium->MbImagesTimer.isActive());
    EXPECT_TRUE(view.enabled.back());
    EXPECT_FALSE(QDir(temp.path()).exists()); // the session was closed
}

// What the box sends for the boot menu, Image.info and the root folder has a bound: beyond it the
// search ends with a message naming what was too big, and nothing of it is shown.
TEST_F(MultibootBox, SearchStopsAtBoxFilesBeyondTheirBound) {
    // `plant` spoils a box that is already set up, and `named` is the piece of the message that
    // tells what was too big.
    struct Case {
        const char *name;
        std::function<void(SimBox &)> plant;
        const char *named;
    };
    const std::string menu = "default_entry=0\nline_spacing=2\nmenu_items=Main,Alpha,\n";
    const std::vector<Case> cases = {
        {"boot menu",
         [&](SimBox &b) {
             // The padding alone is as long as the bound, so with the valid lines in front the
             // file is certain to exceed it. Those lines would parse, which leaves the size as the
             // reason for the failure.
             b.writeFile("/hdd/tools/lcdmenu.conf",
                         menu + std::string(size_t(MaxBootMenuBytes), '#') + "\n");
         },
         "/hdd/tools/lcdmenu.conf is larger than"},
        {"Image.info",
         [](SimBox &b) {
             b.writeFile("/Image.info",
                         "name=Alpha\n" +
                             std::string(size_t(MultibootState::MaxImageInfoBytes), 'x'));
         },
         "/Image.info is larger than"},
        {"root listing",
         [](SimBox &b) {
             // The extra bytes equal the bound and come on top of the real listing. The expected
             // message names /hdd/tools/, the folder whose listing runs into the bound here.
             b.setFault("ftp_send_extra_bytes", std::to_string(FtpClient::MaxListingBytes));
         },
         "The listing of the box folder \"/hdd/tools/\" is larger than 1048576 bytes"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        startBox();
        box->setupMultiboot(Medium::Hdd, setup({"Alpha"}));
        // Has to come after setupMultiboot, which writes the boot menu that the first case
        // overwrites.
        c.plant(*box);
        prompts.clear();
        click([&] { medium->SB_MultibootClick(); });
        ASSERT_EQ(prompts.exceptions.size(), 1) << str(prompts.texts().join("|"));
        EXPECT_TRUE(prompts.exceptions[0].contains(c.named)) << str(prompts.exceptions[0]);
        // The oversized content must not be carried into the message, which would make it as long
        // as the file.
        EXPECT_LT(prompts.exceptions[0].size(), 300);
        EXPECT_TRUE(state->MountPoint.isEmpty());
        EXPECT_EQ(LB_img->count(), 0);
        EXPECT_TRUE(view.enabled.back());
        EXPECT_FALSE(QDir(temp.path()).exists());
        box.reset();
        state->ResetMOUNTPOINT();
    }
}

// The long text stands in two places, behind the default's number and as a line of its own, and
// each is quoted in the warning by its beginning.
TEST_F(MultibootBox, BootMenuWarningQuotesOnlyAPieceOfALongLine) {
    startBox();
    box->setupMultiboot(Medium::Hdd, setup({"Alpha"}));
    const std::string longLine(100000, 'z');
    box->writeFile("/hdd/tools/lcdmenu.conf", "default_entry=0 " + longLine +
                                                  "\nline_spacing=2\nmenu_items=Main,Alpha,\n" +
                                                  longLine + "\n");
    search();
    ASSERT_EQ(prompts.messages.size(), 1u);
    const QString warning = prompts.lastText();
    EXPECT_TRUE(warning.contains("not written back (\"zzz")) << str(warning.left(300));
    EXPECT_TRUE(warning.contains("default_entry holds more than its number (\"0 zzz"))
        << str(warning.left(300));
    // The file holds 200000 characters of "z"; a bound of 2000 on the whole warning shows that
    // both quotes were cut.
    EXPECT_LT(warning.size(), 2000);
    // The 0 in front of the long text is still read as the default and the names are still shown,
    // as in the other menu that is kept from being written.
    EXPECT_EQ(state->ImageNames(), QStringList({"Alpha"}));
}
