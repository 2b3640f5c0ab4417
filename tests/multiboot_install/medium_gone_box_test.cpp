// Operations on the image lists after their medium is gone, against the simulated box: the
// images are on the USB stick, the stick is taken out of the box after the search (or, on the
// hard disk, its boot menu is removed).
#include "install_fixture.h"

#include "core/TextHelpers.h"
#include "multiboot/ImageLists.h"

using namespace bl;
using namespace bl::test;

namespace {

enum class Op { ImageSize, Backup, SetAsDefault, Delete, Install, Restore };

struct GoneCase {
    const char *name;
    Op op;
    bool stick = true; // else the hard disk, whose boot menu goes
};

// GoogleTest finds this overload by argument-dependent lookup and prints the case's name when a
// test fails, instead of the raw bytes of the struct.
void PrintTo(const GoneCase &c, std::ostream *os) {
    *os << c.name;
}

class MediumGone : public InstallBox, public ::testing::WithParamInterface<GoneCase> {
protected:
    // Leaves the program with a filled image list while the medium is still in place. The search
    // must run before the test removes anything, because the operations have to start from lists
    // that no longer match the box.
    void startWithImages(bool stick) {
        SimBox::Options options;
        if (stick)
            options.usb = bl::test::UsbStick::Disc;
        startBox(options);
        MultibootSetup setup;
        setup.images = {"Alpha", "Beta"};
        setup.defaultEntry = 1;
        box->setupMultiboot(stick ? Medium::UsbStick : Medium::Hdd, setup);
        search();
        ASSERT_EQ(state->MountPoint, stick ? "/mnt/usb" : "/hdd");
        ASSERT_EQ(state->ImageNames(), QStringList({"Alpha", "Beta"}));
        // An operation that runs on as far as offering a soft reboot fails the test here, even if
        // its messages look right.
        lists = std::make_unique<ImageLists>(*state, QPixmap(), QPixmap(),
                                             [] { ADD_FAILURE() << "soft reboot offered"; });
    }

    // Answers are queued only for Install and Restore. The test later expects the queue to be used
    // up, so these two must get past their first question before they report that the medium is
    // gone.
    void run(Op op) {
        switch (op) {
        case Op::ImageSize:
            LB_img.setCurrentRow(1);
            click([&] { lists->SB_imageSizeClick(); });
            break;
        case Op::Backup:
            LB_img.setCurrentRow(0);
            click([&] { backup->SBbackupClick(); });
            break;
        case Op::SetAsDefault:
            LB_img.setCurrentRow(1);
            click([&] { lists->SBbootClick(); });
            break;
        case Op::Delete:
            click([&] { lists->MB_DeleteImage(0); });
            break;
        case Op::Install: {
            const TestImage img = MakeTestImage(work.filePath("img"));
            copyBox.setChecked(false);
            prompts.answers = {MsgResult::Yes};
            answerName();
            drop(img.path);
            break;
        }
        case Op::Restore: {
            const QString arc = smallImageBackup("Restored");
            prompts.answers = {MsgResult::Yes};
            click([&] { backup->Multiboot_Restore(arc); });
            break;
        }
        }
    }

    std::unique_ptr<ImageLists> lists;
};

TEST_P(MediumGone, OperationSaysTheMediumIsGone) {
    const GoneCase &c = GetParam();
    startWithImages(c.stick);
    // Read after the search and before the operation, so that the comparison at the end shows
    // whether the operation itself changed the default.
    const int defaultBefore = state->DefaultEntry;
    if (c.stick)
        box->setUsbStick(bl::test::UsbStick::None);
    else
        box->removeFile("/hdd/tools/lcdmenu.conf");
    run(c.op);

    ASSERT_TRUE(prompts.exceptions.isEmpty()) << str(prompts.exceptions.join("|"));
    EXPECT_TRUE(prompts.answers.empty());
    const QString gone =
        c.stick ? "T176\rThe boot menu /mnt/usb/tools/lcdmenu.conf is not there: the stick was "
                  "taken out or is no longer mounted. Nothing was changed; put the stick back "
                  "and search the media again."
                : "The boot menu /hdd/tools/lcdmenu.conf is not there: the hard disk is no "
                  "longer mounted, or the file was removed. Nothing was changed; search the "
                  "media again.";
    // Comparing the whole list allows exactly one error: a second message, or one that names the
    // other medium's path, fails as well.
    EXPECT_EQ(errorTexts(), QStringList({gone})) << str(prompts.texts().join("|"));
    // Nothing went on after the check: no other message, no change of the lists.
    for (const auto &m : prompts.messages)
        EXPECT_TRUE(m.kind == MsgKind::Error || m.buttons == MsgButtons::YesNo) << str(m.text);
    EXPECT_EQ(state->ImageNames(), QStringList({"Alpha", "Beta"}));
    EXPECT_EQ(state->DefaultEntry, defaultBefore);
    // The early end must still close the session, or the next operation would start with one left
    // open.
    EXPECT_FALSE(session->IsOpen());
}

// The case name becomes part of the test name, so each one has to be unique and hold only letters,
// digits and underscores.
INSTANTIATE_TEST_SUITE_P(
    Cases, MediumGone,
    ::testing::Values(GoneCase{"ImageSize", Op::ImageSize}, GoneCase{"Backup", Op::Backup},
                      GoneCase{"SetAsDefault", Op::SetAsDefault}, GoneCase{"Delete", Op::Delete},
                      GoneCase{"Install", Op::Install}, GoneCase{"Restore", Op::Restore},
                      GoneCase{"InstallOnTheHardDisk", Op::Install, false},
                      GoneCase{"SetAsDefaultOnTheHardDisk", Op::SetAsDefault, false}),
    [](const ::testing::TestParamInfo<GoneCase> &info) { return info.param.name; });

} // namespace
