// The image list operations against the simulated box: delete with renumbering and its refusals,
// rename with hostile names, boot choice with the soft reboot, and the disk usage.
#include "tests/multiboot/multiboot_box_fixture.h"

#include <QElapsedTimer>
#include <QProcess>

using namespace bl;
using namespace bl::test;

namespace {

// Tests of the list buttons, each starting from the same four images. An image in folder n is
// entry n + 1 of the boot menu, since entry 0 is the flash image: A1 lies in folder 1 and is entry
// 2. Folder numbers and list rows count from 0, default and running entries count the flash image
// too.
class ListOps : public MultibootBox {
protected:
    // Four disk images A0..A3 in folders 0-3 on the hard disk.
    void fourImages(int def, std::optional<std::string> running = std::nullopt,
                    SimBox::Options options = SimBox::Options()) {
        startBox(options);
        MultibootSetup s;
        s.images = {"A0", "A1", "A2", "A3"};
        s.defaultEntry = def;
        box->setupMultiboot(Medium::Hdd, s);
        // The running image is chosen before the search, because the search is what finds out the
        // running entry.
        if (running)
            runImage(*running);
        search();
        // A failed ASSERT leaves only this helper; the test that called it goes on.
        ASSERT_EQ(state->ImageCount(), 4);
    }
    // The image names in folders 0, 1, ... as their Image.info files say.
    std::vector<std::string> folders() const {
        // Names come in the order listDir gives the folders. A folder whose name is not a number
        // would make stoi throw.
        std::vector<std::string> names;
        for (const std::string &f : box->listDir("/hdd/image"))
            names.push_back(imageInfo(Medium::Hdd, std::stoi(f)));
        return names;
    }
    // Selects the row and queues the answer before the click, since the question comes up while
    // the click is being handled.
    void remove(int folder, MsgResult answer = MsgResult::Yes) {
        select(LB_img, folder);
        prompts.answers.push_back(answer);
        click([&] { lists->SBrimuoviClick(); });
    }
    // A shell function defined in the profile takes the place of the command of that name in login
    // shells started later, which is how the tests make rm, mv or du fail or hang.
    void addToProfile(const std::string &text) {
        box->writeFile("/etc/profile", box->readFile("/etc/profile") + text + "\n");
    }
    // The whole content of an Image.info file, with its line end, so that comparisons are exact.
    static std::string info(const std::string &name) { return "name=" + name + "\n"; }
};

} // namespace

// Deleting folder 1 moves folders 2 and 3 down to 1 and 2, and every later entry number drops by
// one. The default has to follow its image, not keep its number.
TEST_F(ListOps, DeleteRenumbersTheLaterFoldersAndKeepsTheDefaultImage) {
    struct Case {
        int def, folder;
        std::vector<std::string> left;
        int newDefault;
        std::string items;
    };
    // In the first case entry 4 is A3; with A1 gone it lies in folder 2 and is entry 3. In the
    // second the default A1 is itself deleted: the number 2 stays and now means A2. In the third
    // the default was the last image, so 4 would point past the end and becomes 3. In the fourth
    // the flash image is the default and stays 0.
    const Case cases[] = {
        {4, 1, {"A0", "A2", "A3"}, 3, "Flash,A0,A2,A3,"},
        {2, 1, {"A0", "A2", "A3"}, 2, "Flash,A0,A2,A3,"},
        {4, 3, {"A0", "A1", "A2"}, 3, "Flash,A0,A1,A2,"},
        {0, 0, {"A1", "A2", "A3"}, 0, "Flash,A1,A2,A3,"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.folder);
        fourImages(c.def);
        // Drops what the search left, so that the message at index 0 is the question of the
        // delete.
        prompts.clear();
        remove(c.folder);
        EXPECT_EQ(prompts.messages.at(0).text, "T152 \"A" + QString::number(c.folder) + "\"?");
        ASSERT_TRUE(prompts.exceptions.isEmpty()) << str(prompts.exceptions.join("|"));
        ASSERT_EQ(prompts.messages.size(), 1u) << str(prompts.lastText());
        std::vector<std::string> expected;
        for (const auto &n : c.left)
            expected.push_back(info(n));
        EXPECT_EQ(folders(), expected);
        // Four entries are the flash image and the three images left.
        EXPECT_EQ(state->EntryCount, 4);
        EXPECT_EQ(state->DefaultEntry, c.newDefault);
        EXPECT_EQ(state->ImageNames().size(), 3);
        // The whole file is compared, so the comma after the last name counts as well.
        // line_spacing is 4 with four entries here, where the tests that keep all five entries
        // expect 5.
        EXPECT_EQ(bootMenu(Medium::Hdd), "default_entry=" + std::to_string(c.newDefault) +
                                             "\nline_spacing=4\nmenu_items=" + c.items +
                                             "\ntext_align=0\nmenu_color=0\n");
        EXPECT_EQ(ST_immagini->text(), "T74 4");
        // The row that was deleted must not leave a selection behind, or the next click would hit
        // the image that moved into its place.
        EXPECT_TRUE(LB_img->selectedItems().isEmpty());
        EXPECT_FALSE(SBrimuovi->isEnabled());
        EXPECT_EQ(prompts.beeps.back(), BeepKind::Default); // the free space was read
        EXPECT_TRUE(view.enabled.back());
        // Ends this box and forgets its mount point, so that the next case starts from a new box
        // and its own search.
        box.reset();
        state->ResetMOUNTPOINT();
    }
}

// Deleting an image before the running one would renumber the folder the box is running from, so
// both are refused, each with its own message. Only images after the running one may go.
TEST_F(ListOps, TheRunningImageAndThoseBeforeItAreNotDeleted) {
    fourImages(0, "A1"); // disk image 2 runs, folder 1
    ASSERT_EQ(state->RunningEntry, 2);
    // Menu and folders are kept from before the refusals, to show that neither changed.
    const std::string menu = bootMenu(Medium::Hdd);
    const auto before = folders();
    prompts.clear();
    remove(1);
    EXPECT_EQ(prompts.lastText(), "T84\rT85\r\rT86");
    remove(0);
    EXPECT_EQ(prompts.lastText(), "T87\rT88\r\rT89\rT90\rT91\r\rT86");
    EXPECT_EQ(prompts.beeps.back(), BeepKind::Error);
    EXPECT_EQ(folders(), before);
    EXPECT_EQ(bootMenu(Medium::Hdd), menu);
    // The refusal must come before any rm is sent, not merely leave the folders looking right.
    EXPECT_FALSE(sentLineHolding("rm -rf"));
    // A later image goes.
    remove(2);
    // With A2 gone, A3 moves from folder 3 to folder 2. A1 keeps folder 1, so the running entry is
    // still 2.
    EXPECT_EQ(folders(), std::vector<std::string>({info("A0"), info("A1"), info("A3")}));
    EXPECT_EQ(state->RunningEntry, 2);
}

// The entry found by the search can be out of date when the button is pressed, so the delete has
// to go by the box's /Image.info as it is then.
TEST_F(ListOps, DeleteReadsTheRunningImageAgainInItsOwnSession) {
    fourImages(0);
    // By the lists alone the flash image runs, and each of the four images could be deleted.
    ASSERT_EQ(state->RunningEntry, 0);
    // The box has booted A2 since the search.
    box->writeFile("/Image.info", "name=A2\n");
    prompts.clear();
    remove(2);
    EXPECT_EQ(prompts.lastText(), "T84\rT85\r\rT86");
    remove(1);
    EXPECT_EQ(prompts.lastText(), "T87\rT88\r\rT89\rT90\rT91\r\rT86");
    EXPECT_EQ(folders().size(), 4u);
    EXPECT_FALSE(sentLineHolding("rm -rf"));
    // The refused delete has also brought the state up to date: A2 in folder 2 is entry 3.
    EXPECT_EQ(state->RunningEntry, 3);

    // A running image that no entry names: nothing is deleted at all.
    box->writeFile("/Image.info", "name=Somebody else\n");
    // Folder 3 is the last one, so nothing would be renumbered, yet it could be the running image
    // itself. Without knowing which one runs, no folder can be ruled out.
    remove(3);
    EXPECT_TRUE(prompts.lastText().contains("not known")) << str(prompts.lastText());
    EXPECT_TRUE(state->RunningImageUnknown());
    // The second try shows that the first refusal did not clear the unknown state.
    remove(3);
    EXPECT_TRUE(prompts.lastText().contains("not known"));
    EXPECT_EQ(folders().size(), 4u);
    EXPECT_FALSE(sentLineHolding("rm -rf"));
}

// The delete first removes the folder, then renames the later ones. A failing rm leaves all four
// images; a failing mv comes after A1 is gone and leaves a gap at folder 1. Each step has its own
// message.
TEST_F(ListOps, FailedRmOrMvStopsTheDelete) {
    struct Case {
        const char *fault;
        int folder;
        std::vector<std::string> left;
        const char *message;
    };
    const Case cases[] = {
        {"rm() { return 1; }", 1, {"A0", "A1", "A2", "A3"}, "could not be deleted"},
        {"mv() { return 1; }", 1, {"A0", "A2", "A3"}, "could not be renamed"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.fault);
        fourImages(4);
        const std::string menu = bootMenu(Medium::Hdd);
        // Added only after the search, so that the setup works with the real commands and the
        // session of the delete meets the fault.
        addToProfile(c.fault);
        prompts.clear();
        remove(c.folder);
        EXPECT_TRUE(prompts.lastText().contains(c.message)) << str(prompts.lastText());
        EXPECT_EQ(prompts.messages.back().kind, MsgKind::Error);
        // The folder numbers may have a gap here, so the names are collected and sorted: what
        // counts is which images are left, not where.
        std::vector<std::string> left;
        for (const auto &f : box->listDir("/hdd/image"))
            left.push_back(imageInfo(Medium::Hdd, std::stoi(f)));
        std::vector<std::string> expected;
        for (const auto &n : c.left)
            expected.push_back(info(n));
        std::sort(left.begin(), left.end());
        EXPECT_EQ(left, expected);
        // The boot menu is not rewritten and the lists are not trusted any longer.
        EXPECT_EQ(bootMenu(Medium::Hdd), menu);
        EXPECT_TRUE(state->MountPoint.isEmpty());
        EXPECT_TRUE(view.enabled.back());
        box.reset();
        state->ResetMOUNTPOINT();
    }
}

// The menu names four images while the folders are 0, 1 and 3, so entry and folder numbers can no
// longer be matched up by counting. The delete must notice this before it removes folder 1, not
// when it comes to rename folder 2.
TEST_F(ListOps, MissingFolderRefusesTheDelete) {
    fourImages(0);
    box->removeFile("/hdd/image/2");
    const std::string menu = bootMenu(Medium::Hdd);
    prompts.clear();
    remove(1);
    EXPECT_TRUE(prompts.lastText().contains("do not match")) << str(prompts.lastText());
    EXPECT_TRUE(box->exists("/hdd/image/1"));
    EXPECT_TRUE(box->exists("/hdd/image/3"));
    EXPECT_EQ(bootMenu(Medium::Hdd), menu);
}

// Answering No to the question leaves both the folders on the box and the lists as they were.
TEST_F(ListOps, DeclinedDeleteDoesNothing) {
    fourImages(0);
    remove(1, MsgResult::No);
    EXPECT_EQ(folders().size(), 4u);
    EXPECT_EQ(state->ImageCount(), 4);
}

// The names hold quotes, a variable, command substitutions, separators, a pipe and a redirection,
// and "BL>" in the middle of a name. Each must arrive in Image.info, the boot menu and the list
// exactly as CheckString leaves it.
TEST_F(ListOps, RenameStoresHostileNamesExactlyAndRunsNothing) {
    fourImages(0);
    // The shell's working folder is "/": a name that ran would leave a file there.
    const QString names[] = {
        "it's \"$HOME\"", "`touch p1`",  "a;touch p2",   "b&c|d >p4",
        "x BL> y",        "$(touch p3)", "a_b,c:d/e\\f",
    };
    int folder = 0;
    for (const QString &typed : names) {
        SCOPED_TRACE(str(typed));
        // Seven names go over four folders, so the fifth to seventh replace the first three:
        // folder 0 first gets the name with $HOME and ends with "x BL> y".
        const int n = folder++ % 4;
        select(LB_img, n);
        const QString old = state->ImageName(n);
        // Runs inside the click, while typed and old are still alive, so it may hold them by
        // reference. Returning true closes the dialog as with OK.
        prompts.modalActions.push_back([&typed, &old, this](QDialog *d) {
            auto *f = static_cast<TWAITform *>(d);
            EXPECT_EQ(f->windowTitle(), "T141");
            EXPECT_EQ(f->LBL1->text(), "T142");
            // The dialog offers the old name cut to 16 characters.
            EXPECT_EQ(f->ImageNameEdit->text(), old.left(16));
            f->ImageNameEdit->setText(typed);
            return true;
        });
        // The action queued above must outlive this call; the test counts on clear() leaving
        // modalActions alone.
        prompts.clear();
        click([&] { lists->SBrinominaClick(); });
        ASSERT_TRUE(prompts.exceptions.isEmpty()) << str(prompts.exceptions.join("|"));
        EXPECT_TRUE(prompts.messages.empty()) << str(prompts.lastText());
        const QString stored = CheckString(typed);
        EXPECT_EQ(state->ImageName(n), stored);
        EXPECT_EQ(imageInfo(Medium::Hdd, n), "name=" + str(stored) + "\n");
        // The commas on both sides make this match a whole entry: the flash name stands before the
        // first image and the last one is followed by a comma too.
        EXPECT_NE(bootMenu(Medium::Hdd).find("," + str(stored) + ","), std::string::npos)
            << bootMenu(Medium::Hdd);
        // Another file of the image is still in the same folder, so the rename did not move or
        // empty it.
        EXPECT_TRUE(box->exists("/hdd/image/" + std::to_string(n) + "/go"));
    }
    for (const char *canary : {"/p1", "/p2", "/p3", "/p4"})
        EXPECT_FALSE(box->exists(canary)) << canary;
    EXPECT_EQ(state->ImageName(0), "x BL> y");
    EXPECT_EQ(state->ImageName(1), "$(touch p3)");
    // The underscore, comma, colon, slash and backslash have each become a blank.
    EXPECT_EQ(state->ImageName(2), "a b c d e f");
    EXPECT_EQ(state->ImageName(3), "b&c|d >p4");
}

// The new name goes to Image.info.new first and is then moved over Image.info, so a failed upload
// never touches the file in use.
TEST_F(ListOps, RenameOnTheOldBoxWritesImageInfoAndAFailureKeepsTheOldOne) {
    fourImages(0);
    // The box has no printf: the name goes up over FTP, beside the old file, then over it.
    select(LB_img, 1);
    prompts.modalActions.push_back([](QDialog *d) {
        static_cast<TWAITform *>(d)->ImageNameEdit->setText("Renamed");
        return true;
    });
    prompts.clear();
    click([&] { lists->SBrinominaClick(); });
    ASSERT_TRUE(prompts.exceptions.isEmpty()) << str(prompts.exceptions.join("|"));
    EXPECT_TRUE(prompts.messages.empty()) << str(prompts.lastText());
    EXPECT_EQ(imageInfo(Medium::Hdd, 1), info("Renamed"));
    // The move has used up the side file; a copy would have left it there.
    EXPECT_FALSE(box->exists("/hdd/image/1/Image.info.new"));
    EXPECT_EQ(state->ImageName(1), "Renamed");

    // The new file cannot be put beside the old one (a folder of that name is in the way): the
    // rename is refused and Image.info keeps the name it had.
    box->writeFile("/hdd/image/2/Image.info.new/blocker", "x");
    const std::string menu = bootMenu(Medium::Hdd);
    select(LB_img, 2);
    prompts.modalActions.push_back([](QDialog *d) {
        static_cast<TWAITform *>(d)->ImageNameEdit->setText("Never");
        return true;
    });
    prompts.clear();
    click([&] { lists->SBrinominaClick(); });
    ASSERT_EQ(prompts.messages.size(), 1u) << str(prompts.texts().join("|"));
    EXPECT_EQ(prompts.messages.back().kind, MsgKind::Error);
    EXPECT_TRUE(prompts.messages.back().text.contains("Nothing was renamed"));
    EXPECT_EQ(imageInfo(Medium::Hdd, 2), info("A2"));
    // Box, list and boot menu must agree after the refusal, so the old name is checked in all
    // three.
    EXPECT_EQ(state->ImageName(2), "A2");
    EXPECT_EQ(bootMenu(Medium::Hdd), menu);
}

// "=" and the name XFree86 cannot stand in a menu entry, and "_,:" turns into blanks with nothing
// left of it.
TEST_F(ListOps, RenameRefusesNamesTheBootMenuCannotHold) {
    fourImages(0);
    const std::string menu = bootMenu(Medium::Hdd);
    // No name at all (also what is left of one made only of separators) is refused like a
    // name the menu cannot hold, for a disk image and for the flash entry, before any session.
    struct Case {
        QString typed;
        QListWidget *list;
        int row;
    };
    const Case cases[] = {
        {"a=b", LB_img, 1}, {"XFree86", LB_img, 1}, {"", LB_img, 1},
        {"   ", LB_img, 1}, {"_,:", LB_img, 1},     {"", LB_inflash, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(str(c.typed));
        select(c.list, c.row);
        const QString typed = c.typed;
        prompts.modalActions.push_back([typed](QDialog *d) {
            static_cast<TWAITform *>(d)->ImageNameEdit->setText(typed);
            return true;
        });
        prompts.clear();
        // Emptied after the search, so that a line seen later can only come from a session the
        // rename opened.
        lines.clear();
        click([&] { lists->SBrinominaClick(); });
        ASSERT_EQ(prompts.messages.size(), 1u);
        EXPECT_EQ(prompts.messages.back().kind, MsgKind::Error);
        EXPECT_TRUE(lines.isEmpty()) << "a session was opened: " << str(lines.join("|"));
        EXPECT_EQ(state->ImageName(1), "A1");
        EXPECT_EQ(state->FlashName(), "Flash");
    }
    // The last message is that of the last case, the empty name for the flash entry.
    EXPECT_TRUE(prompts.messages.back().text.contains("cannot be empty"))
        << str(prompts.lastText());
    EXPECT_EQ(imageInfo(Medium::Hdd, 1), info("A1"));
    EXPECT_EQ(bootMenu(Medium::Hdd), menu);
}

TEST_F(ListOps, RenamingTheFlashEntryWritesOnlyTheBootMenu) {
    fourImages(0);
    select(LB_inflash, 0);
    prompts.modalActions.push_back([](QDialog *d) {
        static_cast<TWAITform *>(d)->ImageNameEdit->setText("Main 1.08");
        return false; // closed without OK: the rename goes on
    });
    lines.clear();
    click([&] { lists->SBrinominaClick(); });
    EXPECT_EQ(state->FlashName(), "Main 1.08");
    // Only the first name of menu_items differs from before; the default stays entry 0.
    EXPECT_EQ(bootMenu(Medium::Hdd),
              "default_entry=0\nline_spacing=5\nmenu_items=Main 1.08,A0,A1,A2,A3,\n"
              "text_align=0\nmenu_color=0\n");
    EXPECT_FALSE(sentLineHolding("Image.info"));
    EXPECT_FALSE(sentLineHolding("printf"));
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(imageInfo(Medium::Hdd, i), info("A" + std::to_string(i)));
}

// Choosing an image writes it to the boot menu first and only then asks about the reboot. No
// therefore keeps the new default without restarting the box; Yes sends the reboot request through
// the box's web interface.
TEST_F(ListOps, BootChoiceThenSoftReboot) {
    // The soft reboot's request carries the login: a password no shell or URL may misread.
    SimBox::Options o;
    // Quotes, blanks and "$(" matter to a shell, and "@", ":", "?", "#", "%" and "&" to a URL, so
    // a password passed on unescaped would be cut short or changed.
    o.password = "it's $(x) & \"y\" @:?#%";
    fourImages(0, std::nullopt, o);
    select(LB_img, 2);
    EXPECT_TRUE(SBboot->isEnabled());
    // Kept from before either click, so that any restart shows as a higher count.
    const int boots = box->boots();
    prompts.clear();
    prompts.answers = {MsgResult::No};
    click([&] { lists->SBbootClick(); });
    EXPECT_EQ(prompts.messages.at(0).text, "\"A2\" T163\rT164\r\rT165");
    // Row 2 of the list is entry 3, as the flash image is entry 0.
    EXPECT_EQ(state->DefaultEntry, 3);
    // The first 16 characters are exactly the line "default_entry=3" with its line end, so 30
    // would not pass for 3.
    EXPECT_EQ(bootMenu(Medium::Hdd).substr(0, 16), "default_entry=3\n");
    EXPECT_TRUE(box->webRequests().empty());
    EXPECT_EQ(box->boots(), boots);

    select(LB_img, 1);
    prompts.clear();
    prompts.answers = {MsgResult::Yes};
    click([&] { lists->SBbootClick(); });
    ASSERT_TRUE(prompts.exceptions.isEmpty()) << str(prompts.exceptions.join("|"));
    EXPECT_EQ(bootMenu(Medium::Hdd).substr(0, 16), "default_entry=2\n");
    // The reboot happens on the box after the click has returned, so the test waits for it before
    // looking at the requests.
    ASSERT_TRUE(box->waitForReboot(boots));
    const auto requests = box->webRequests();
    ASSERT_FALSE(requests.empty());
    EXPECT_EQ(requests.back().path, "/cgi-bin/admin");
    EXPECT_EQ(requests.back().param("command"), "reboot");
    EXPECT_EQ(requests.back().user, box->user());
    // The plug-in boots the new default: its Image.info is the running one now.
    EXPECT_EQ(box->readFile("/Image.info"), info("A1"));
}

// What du reports depends on the file system under the simulated box, so the expected number comes
// from the host's own du on the same folder instead of being written down here.
TEST_F(ListOps, ImageSizeFromDu) {
    fourImages(0);
    box->writeFile("/hdd/image/1/big", std::string(300 * 1024, 'x'));
    QProcess du;
    du.start("du", {"-sk", QString::fromStdString(box->mediumDir(Medium::Hdd) + "/image/1")});
    ASSERT_TRUE(du.waitForFinished());
    const QString kb = QString::fromLatin1(du.readAllStandardOutput()).section('\t', 0, 0);
    // The file added above is 300 * 1024 bytes, or 300 KB. A smaller result would mean that du
    // looked at another folder.
    ASSERT_GE(kb.toInt(), 300);
    select(LB_img, 1);
    prompts.clear();
    click([&] { lists->SB_imageSizeClick(); });
    ASSERT_EQ(prompts.messages.size(), 1u);
    // The number is shown just as du printed it, after the image's name.
    EXPECT_EQ(prompts.lastText(), "A1\r" + kb + " Kb");
    EXPECT_EQ(prompts.messages[0].kind, MsgKind::Information);
    EXPECT_TRUE(simpleWait.isHidden());
}

// The function put in place of du waits for input that does not come, so without a bound of its
// own the click would never return.
TEST_F(ListOps, ImageSizeGivesUpOnADuThatNeverAnswers) {
    fourImages(0);
    // The box's du hangs: the wait ends at its bound, with a message, and the window comes back.
    box->writeFile("/etc/profile", box->readFile("/etc/profile") + "\ndu() { read -r x; }\n");
    // Shortened to a second and a half, to keep the test quick.
    lists->DuTimeoutMs = 1500;
    select(LB_img, 1);
    prompts.clear();
    QElapsedTimer clock;
    clock.start();
    click([&] { lists->SB_imageSizeClick(); });
    // A wide limit: it shows that the wait ends at all, and leaves a slow machine time to close
    // the session.
    EXPECT_LT(clock.elapsed(), 60000);
    EXPECT_TRUE(prompts.exceptions.isEmpty()) << str(prompts.exceptions.join("|"));
    ASSERT_EQ(prompts.messages.size(), 1u) << str(prompts.texts().join("|"));
    // Giving up is a warning with a message of its own, not an exception and not a size of 0.
    EXPECT_EQ(prompts.messages[0].kind, MsgKind::Warning);
    EXPECT_EQ(prompts.lastText(),
              "A1\rThe box did not answer du in time; the size of the image is not known.");
    EXPECT_TRUE(simpleWait.isHidden());
}

// The running image is recognised by the name in /Image.info. If that still said A1 after the
// rename, no entry would match it, and every later delete would be refused because the running
// image is not known.
TEST_F(ListOps, RenamingTheRunningImageRenamesItInTheRootToo) {
    fourImages(0, "A1"); // disk image 2 runs, folder 1
    ASSERT_EQ(state->RunningEntry, 2);
    struct Case {
        int folder;
        const char *name;
        std::string root; // /Image.info afterwards
    };
    // The cases run on the same box one after the other, so the root still says "Renamed" when the
    // second one ends.
    const Case cases[] = {
        {1, "Renamed", info("Renamed")}, // the running image: its name in the root follows
        {2, "Other", info("Renamed")},   // another image: the root is left alone
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        select(LB_img, c.folder);
        const QString typed = c.name;
        prompts.modalActions.push_back([typed](QDialog *d) {
            static_cast<TWAITform *>(d)->ImageNameEdit->setText(typed);
            return true;
        });
        prompts.clear();
        click([&] { lists->SBrinominaClick(); });
        ASSERT_TRUE(prompts.exceptions.isEmpty()) << str(prompts.exceptions.join("|"));
        EXPECT_TRUE(prompts.messages.empty()) << str(prompts.lastText());
        EXPECT_EQ(imageInfo(Medium::Hdd, c.folder), info(c.name));
        EXPECT_EQ(box->readFile("/Image.info"), c.root);
        // The root's file is replaced through a side file as well, and that must not stay behind.
        EXPECT_FALSE(box->exists("/Image.info.new"));
    }
    // The next search still knows which image runs, and Delete knows what it may remove.
    medium->MB_RefreshSBClick();
    EXPECT_EQ(state->ImageNames(), QStringList({"A0", "Renamed", "Other", "A3"}));
    // The search has matched the new name in the root with the new name in the menu: entry 2, as
    // before.
    EXPECT_EQ(state->RunningEntry, 2);
    prompts.clear();
    remove(1);
    EXPECT_EQ(prompts.lastText(), "T84\rT85\r\rT86");
    // Folder 3 comes after the running image and may go, which shows that the refusal before it
    // was about folder 1 alone.
    remove(3);
    ASSERT_TRUE(prompts.exceptions.isEmpty()) << str(prompts.exceptions.join("|"));
    EXPECT_EQ(folders(), std::vector<std::string>({info("A0"), info("Renamed"), info("Other")}));
}

TEST_F(ListOps, RenameCutOffSaysWhatWasRenamedAndIsSetRightLater) {
    // The FTP session ends right after an Image.info took the new name, before the boot menu is
    // written. The message says what holds which name; the next search or rename puts the
    // Image.info files back to the name the boot menu kept.
    struct Case {
        const char *what;
        std::optional<std::string> running;
        std::string cutAfter; // the Image.info whose move ends the FTP session
        bool repairBySearch;  // else by renaming another image
        const char *holds;
    };
    // For the running image the cut comes after the move in the root, which follows the one in the
    // folder, so two files hold the new name and both have to be named in the message and set
    // back.
    const Case cases[] = {
        {"an image, then a search", std::nullopt, "/hdd/image/2/Image.info", true,
         "/hdd/image/2/Image.info holds the new name \"Cut\", but the boot menu still names the "
         "image \"A2\". The next search or rename sets it back to \"A2\"."},
        {"an image, then a rename", std::nullopt, "/hdd/image/2/Image.info", false,
         "/hdd/image/2/Image.info holds the new name \"Cut\""},
        {"the running image, then a search", "A2", "/Image.info", true,
         "/hdd/image/2/Image.info and /Image.info hold the new name \"Cut\", but the boot menu "
         "still names the image \"A2\". The next search or rename sets them back to \"A2\"."},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        fourImages(0, c.running);
        const std::string menu = bootMenu(Medium::Hdd);
        // The box's echo of a long command line comes in pieces: the lines are read as one text.
        const QString mark = qs("mv -f '" + c.cutAfter + ".new'");
        QString echoed;
        bool armed = true;
        // Adds up the echo without its carriage returns until the move shows up in it. The text
        // found stays in echoed, so armed makes sure that the cut is set only once.
        onLine = [&](const QString &line) {
            echoed += QString(line).remove(u'\r');
            if (armed && echoed.contains(mark)) {
                armed = false;
                box->dropFtpAfterCommands(1);
            }
        };
        select(LB_img, 2);
        prompts.modalActions.push_back([](QDialog *d) {
            static_cast<TWAITform *>(d)->ImageNameEdit->setText("Cut");
            return true;
        });
        prompts.clear();
        click([&] { lists->SBrinominaClick(); });
        // The handler refers to variables of this pass of the loop, so it must be gone before they
        // are.
        onLine = nullptr;
        // Had the mark never been echoed, the rename would have gone through uncut and the checks
        // below would be about nothing.
        ASSERT_FALSE(armed) << "the move was never sent";
        ASSERT_EQ(prompts.exceptions.size(), 1) << str(prompts.texts().join("|"));
        const QString text = prompts.exceptions.at(0);
        EXPECT_TRUE(text.startsWith("The image could not be renamed from \"A2\" to \"Cut\".\r"))
            << str(text);
        EXPECT_TRUE(text.contains(c.holds)) << str(text);
        // The list goes by the boot menu, which was not written, and so keeps the old name.
        EXPECT_EQ(state->ImageName(2), "A2");
        EXPECT_EQ(bootMenu(Medium::Hdd), menu);
        EXPECT_EQ(imageInfo(Medium::Hdd, 2), info("Cut"));
        if (c.running) {
            EXPECT_EQ(box->readFile("/Image.info"), info("Cut"));
        }
        EXPECT_TRUE(view.enabled.back());

        // The repair uploads Image.info over FTP again, so the cut must be off before it starts.
        box->dropFtpAfterCommands(0);
        prompts.clear();
        if (c.repairBySearch) {
            medium->MB_RefreshSBClick();
            ASSERT_TRUE(prompts.exceptions.isEmpty()) << str(prompts.exceptions.join("|"));
            EXPECT_TRUE(prompts.messages.empty()) << str(prompts.lastText());
            EXPECT_EQ(imageInfo(Medium::Hdd, 2), info("A2"));
            EXPECT_EQ(bootMenu(Medium::Hdd), menu);
            if (c.running) {
                EXPECT_EQ(box->readFile("/Image.info"), info("A2"));
                // With /Image.info back at A2, the search can match it again: folder 2 is entry 3.
                EXPECT_EQ(state->RunningEntry, 3);
            }
        } else {
            // Renames folder 0, an image that was not cut off; folder 2 must be set right on the
            // way.
            select(LB_img, 0);
            prompts.modalActions.push_back([](QDialog *d) {
                static_cast<TWAITform *>(d)->ImageNameEdit->setText("Other");
                return true;
            });
            click([&] { lists->SBrinominaClick(); });
            ASSERT_TRUE(prompts.exceptions.isEmpty()) << str(prompts.exceptions.join("|"));
            EXPECT_EQ(imageInfo(Medium::Hdd, 2), info("A2"));
            EXPECT_EQ(imageInfo(Medium::Hdd, 0), info("Other"));
            // The menu takes the one new name and still says A2, which the Image.info in folder 2
            // now agrees with.
            EXPECT_EQ(bootMenu(Medium::Hdd), "default_entry=0\nline_spacing=5\nmenu_items=Flash,"
                                             "Other,A1,A2,A3,\ntext_align=0\nmenu_color=0\n");
        }
        // Once the files are set back, nothing may stay noted, or a later search or rename would
        // set them back again.
        EXPECT_TRUE(state->CutRenames.isEmpty());
        box.reset();
        state->ResetMOUNTPOINT();
    }
}
