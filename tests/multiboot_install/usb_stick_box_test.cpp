// The USB stick against the simulated box: its mount, umount, sfdisk and mkfs.ext3 answer like
// the box's own, on emulated stick nodes.
#include "install_fixture.h"

#include "tests/box/TelnetProbe.h"

#include <QGroupBox>
#include <QRegularExpression>
#include <QTest>
#include <tuple>

using namespace bl;
using namespace bl::test;
using Stick = bl::test::UsbStick;

namespace {

// The directory of the stick's device nodes as the box names them. The trailing slash matters: the
// tests append "disc" or "part1" directly.
const QString P = "/dev/scsi/host0/bus0/target0/lun0/";

// Fixture for the stick tests. A test first calls startWith, then queues what the prompts and the
// device dialog shall answer, and only then clicks, because a click runs the whole action to its
// end. Afterwards it compares the commands the box was sent, the messages shown and the files left
// on the simulated stick.
class Usb : public InstallBox {
protected:
    // A box with the stick and a hard disk holding a boot menu (so a medium search after a
    // format finds one).
    void startWith(Stick stick, bool stickMenu = false,
                   std::optional<std::string> running = std::nullopt) {
        // The kind of stick is an option of the box's start, so it is set before startBox. A later
        // change, such as pulling the stick, goes through setUsbStick.
        SimBox::Options options;
        options.usb = stick;
        startBox(options);
        // A disk image runs: its Image.info in the box's root (the box's own boot would pick it
        // from the boot menu's default entry).
        if (running)
            box->writeFile("/Image.info", "name=" + *running + "\n");
        // Just these two kinds get a marker, in the directory that stands for the node's content:
        // "disc.d" for Disc, "part1.d" for Part1. The other kinds stay without one, so
        // mountedOnBox cannot mistake them for a mounted stick.
        if (stick == Stick::Disc || stick == Stick::Part1)
            box->writeFile("/etc/simbox/usb/" +
                               std::string(stick == Stick::Disc ? "disc" : "part1") + ".d/marker",
                           "on the stick\n");
        MultibootSetup hdd;
        hdd.images = {"HddImg"};
        box->setupMultiboot(Medium::Hdd, hdd);
        if (stickMenu) {
            MultibootSetup onStick;
            onStick.images = {"StickImg"};
            box->setupMultiboot(Medium::UsbStick, onStick);
        }
    }
    // Holds the stick's mount busy: a second shell on the box sits in /mnt/usb.
    void holdBusy() {
        // The shell keeps its working directory for as long as the probe lives, so probe.reset()
        // ends the hold. Call this after the stick is mounted: a cd into the bare mount point
        // would not hold the stick's file system. The login check is an ASSERT inside a helper, so
        // a failure leaves this helper but not the calling test.
        probe = std::make_unique<TelnetProbe>(box->ip());
        ASSERT_TRUE(probe->login(box->user(), box->password()));
        probe->run("cd /mnt/usb");
    }
    // The format's device choice: 0 disc, 1 part1; -1 leaves the dialog as it is.
    void answerNode(int node) {
        // The action is queued now and runs when the dialog opens, so node is captured by value.
        // It notes the choice the dialog came up with before it changes anything, which lets a
        // test see whether an earlier choice was remembered.
        prompts.modalActions.push_back([this, node](QDialog *) {
            shownChoices << wait.formatChoice();
            EXPECT_TRUE(wait.RGFormatusb->isVisibleTo(&wait));
            EXPECT_EQ(wait.LBL1->text(), "T109:");
            if (node >= 0)
                wait.setFormatChoice(node);
            return true;
        });
    }
    // The stick's file system is on /mnt/usb: its files show there.
    bool mountedOnBox() const {
        // Two files are looked for because a format removes the marker that startWith wrote, and a
        // fresh ext3 file system shows lost+found instead.
        return box->exists("/mnt/usb/marker") || box->exists("/mnt/usb/lost+found");
    }
    // Owns the second shell that keeps /mnt/usb busy; empty unless holdBusy was called.
    std::unique_ptr<TelnetProbe> probe;
    // The choices the device dialog showed on opening, one for each answerNode action that ran, in
    // order.
    QList<int> shownChoices;
};

// One row of the mount table: the kind of stick plugged in and the node the program should report
// for it.
struct MountCase {
    Stick stick;
    QString node; // "***": none
};

class UsbMount : public Usb, public ::testing::WithParamInterface<MountCase> {};

// Indexed by the enumerator's value, so the names must stand in the order of the enum, and a new
// kind of stick needs its name here or the index runs past the array.
const char *stickName(Stick stick) {
    static const char *const names[] = {"None", "Disc", "Part1", "Blank", "Partitioned"};
    return names[static_cast<int>(stick)];
}
// Names the test instance after its stick. GoogleTest requires these names to be unique, so a
// second row with the same kind of stick would need a longer name.
std::string mountCaseName(const ::testing::TestParamInfo<MountCase> &info) {
    return stickName(info.param.stick);
}
// Found by GoogleTest through the argument's type; failures then name the stick rather than print
// the struct's raw bytes.
void PrintTo(const MountCase &c, std::ostream *os) {
    *os << stickName(c.stick);
}

TEST_P(UsbMount, DiscFirstThenPart1AndOnlyWhatTheMountTableShows) {
    const MountCase c = GetParam();
    startWith(c.stick);
    click([&] { usb->MountUsbStickClick(); });

    ASSERT_TRUE(prompts.exceptions.isEmpty()) << str(prompts.exceptions.join("|"));
    if (c.node == "***") {
        EXPECT_EQ(prompts.texts(), QStringList({"T170"}));
        EXPECT_EQ(prompts.beeps, std::vector<BeepKind>({BeepKind::Error}));
        EXPECT_FALSE(mountedOnBox());
    } else {
        EXPECT_EQ(prompts.texts(), QStringList({"T169 (" + c.node + ")."}));
        EXPECT_TRUE(mountedOnBox());
    }
    // The disc node is tried first, and part1 follows whenever disc did not mount. For Part1 the
    // list is therefore umount, mount disc, mount part1; it is the same for a missing or blank
    // stick, where the second mount fails as well.
    QStringList expected = {"umount /mnt/usb", "mount " + P + "disc /mnt/usb"};
    if (c.node != "disc")
        expected << "mount " + P + "part1 /mnt/usb";
    // The two kinds of command are collected separately and joined, so this checks the order among
    // the mounts but not that the umount came before them.
    EXPECT_EQ(sent("umount ") + sent("mount "), expected);
    // The connection and the wait window must be gone after a failed mount too, which is why these
    // checks stand outside the branch.
    EXPECT_FALSE(session->IsOpen());
    EXPECT_FALSE(simpleWait.isVisible());
}

INSTANTIATE_TEST_SUITE_P(Table, UsbMount,
                         ::testing::Values(MountCase{Stick::Disc, "disc"},
                                           MountCase{Stick::Part1, "part1"},
                                           MountCase{Stick::None, "***"},
                                           MountCase{Stick::Blank, "***"},
                                           MountCase{Stick::Partitioned, "***"}),
                         mountCaseName);

TEST_F(Usb, BusyMountCountsAsTheNodeThatIsMounted) {
    for (const auto &[stick, node] :
         {std::pair{Stick::Disc, QString("disc")}, std::pair{Stick::Part1, QString("part1")}}) {
        // Each round gets a new box, so neither the mount nor the stick of the first round can
        // help the second.
        box.reset();
        startWith(stick);
        ASSERT_EQ(usb->MOUNT_USB_STICK(false), node);
        holdBusy();
        // Drops the commands of the first mount; the single umount expected below belongs to the
        // second call alone.
        lines.clear();
        EXPECT_EQ(usb->MOUNT_USB_STICK(false), node);
        // The mount point would not let go: the mount table tells which node it holds.
        EXPECT_EQ(usb->BusyNode, node);
        EXPECT_EQ(sent("umount "), QStringList({"umount /mnt/usb"})) << str(lines.join("|"));
        EXPECT_TRUE(mountedOnBox());
        // The probe is logged in to this round's box, so it goes before the next round replaces
        // that box.
        probe.reset();
    }
}

TEST_F(Usb, BusyAnswerWithoutAMountIsNoMount) {
    startWith(Stick::Disc);
    // The box's mount answers "busy" (it believes the stick is mounted), but /mnt/usb is not in
    // its mount table.
    box->writeFile("/etc/simbox/usb/mounted", "disc /mnt/usb\n");
    click([&] { usb->MountUsbStickClick(); });
    EXPECT_EQ(prompts.texts(), QStringList({"T170"}));
    // Both nodes were tried: the "busy" answer for disc was not accepted without an entry in the
    // mount table, so part1 had its turn as well.
    EXPECT_EQ(sent("mount ").size(), 2);
}

// The box's umount refuses the stick's device nodes ("Couldn't umount ...: Invalid argument"),
// mounted or not: a stick that nothing uses lets go of its mount point.
TEST_F(Usb, IdleMountedStickIsUnmountedByItsMountPointAndFormatted) {
    for (const auto &[stick, node, choice] : {std::tuple{Stick::Disc, QString("disc"), 0},
                                              std::tuple{Stick::Part1, QString("part1"), 1}}) {
        SCOPED_TRACE(str(node));
        box.reset();
        startWith(stick);
        // A file in the node's own directory. It must be gone after the format, which proves that
        // the chosen node was the one rewritten.
        box->writeFile("/etc/simbox/usb/" + node.toStdString() + ".d/keep", "old\n");
        ASSERT_EQ(usb->MOUNT_USB_STICK(false), node);
        ASSERT_TRUE(mountedOnBox());
        prompts.clear();
        lines.clear();
        // Yes answers the question that precedes the format; the device dialog comes next, and its
        // answer is queued separately.
        prompts.answers = {MsgResult::Yes};
        answerNode(choice);
        click([&] { usb->FormatUsbStickClick(); });

        ASSERT_TRUE(prompts.exceptions.isEmpty()) << str(prompts.exceptions.join("|"));
        ASSERT_EQ(prompts.messages.size(), 2u) << str(prompts.texts().join("|"));
        EXPECT_TRUE(prompts.messages[1].text.startsWith("T174 (" + node + ").\rT75 "))
            << str(prompts.messages[1].text);
        // value(0) yields an empty string if no umount was sent, so the check fails with a
        // readable difference instead of stopping on a bad index.
        EXPECT_EQ(sent("umount ").value(0), "umount /mnt/usb");
        EXPECT_EQ(sent("mkfs.ext3 "), QStringList({"mkfs.ext3 -q " + P + node}));
        EXPECT_FALSE(box->exists("/etc/simbox/usb/" + node.toStdString() + ".d/keep"));
        EXPECT_TRUE(mountedOnBox());
    }
}

TEST_F(Usb, FormatOfTheWholeStickAnswersMkfsAndRefreshesTheLists) {
    // The stick starts with a boot menu of its own, so the search finds StickImg there first. The
    // format erases that menu, and the change of lists below can be seen.
    startWith(Stick::Disc, true);
    search();
    ASSERT_EQ(state->MountPoint, "/mnt/usb");
    ASSERT_EQ(state->ImageNames(), QStringList({"StickImg"}));
    lines.clear();
    prompts.answers = {MsgResult::Yes};
    answerNode(0);
    click([&] { usb->FormatUsbStickClick(); });

    ASSERT_TRUE(prompts.exceptions.isEmpty()) << str(prompts.exceptions.join("|"));
    ASSERT_EQ(prompts.messages.size(), 2u) << str(prompts.texts().join("|"));
    EXPECT_EQ(prompts.messages[0].text, "T172");
    // The size depends on the simulated stick, so the pattern fixes the wording and the node but
    // takes any number of Kbytes.
    static const QRegularExpression done("^T174 \\(disc\\)\\.\\rT75 (\\d+) Kbytes$");
    EXPECT_TRUE(done.match(prompts.messages[1].text).hasMatch()) << str(prompts.messages[1].text);
    // Without a bs operand dd copies blocks of 512 bytes, so count=512 clears the first 512 * 512
    // = 262144 bytes of the node.
    EXPECT_EQ(sent("dd "), QStringList({"dd if=/dev/zero of=" + P + "disc count=512"}));
    EXPECT_TRUE(sent("sfdisk ").isEmpty());
    EXPECT_EQ(sent("mkfs.ext3 "), QStringList({"mkfs.ext3 -q " + P + "disc"}));
    // The stick is empty and mounted; the lists now show what the media hold.
    EXPECT_EQ(QDir(qs(box->mediumDir(Medium::UsbStick)))
                  .entryList(QDir::AllEntries | QDir::NoDotAndDotDot),
              QStringList({"lost+found"}));
    EXPECT_TRUE(mountedOnBox());
    // One refresh, after which the search no longer finds a menu on the stick and falls to the one
    // on the hard disk.
    EXPECT_EQ(refreshes, 1);
    EXPECT_EQ(state->MountPoint, "/hdd");
    EXPECT_EQ(state->ImageNames(), QStringList({"HddImg"}));
    EXPECT_FALSE(session->IsOpen());
}

TEST_F(Usb, FormatWithAPartitionAnswersSfdiskAndTheChoiceStays) {
    startWith(Stick::Blank);
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        prompts.clear();
        lines.clear();
        prompts.answers = {MsgResult::Yes};
        // The first round picks part1 (1); the second passes -1 and leaves the dialog alone, so it
        // formats part1 only if the choice was kept.
        answerNode(round == 0 ? 1 : -1);
        click([&] { usb->FormatUsbStickClick(); });
        ASSERT_TRUE(prompts.exceptions.isEmpty()) << str(prompts.exceptions.join("|"));
        ASSERT_EQ(prompts.messages.size(), 2u) << str(prompts.texts().join("|"));
        EXPECT_TRUE(prompts.messages[1].text.startsWith("T174 (part1).\rT75 "))
            << str(prompts.messages[1].text);
        // The partition table is written to the whole device, the file system to the partition on
        // it, hence the two different nodes.
        EXPECT_EQ(sent("sfdisk "), QStringList({"sfdisk " + P + "disc"}));
        EXPECT_EQ(sent("mkfs.ext3 "), QStringList({"mkfs.ext3 -q " + P + "part1"}));
        // The four partition questions and the write question came and were answered.
        for (int i = 1; i <= 4; ++i)
            EXPECT_TRUE(transcriptHas(P + "part" + QString::number(i) + " :")) << i;
        EXPECT_TRUE(transcriptHas("Do you want to write this to disk? [ynq]"));
        EXPECT_TRUE(transcriptHas("Successfully wrote the new partition table"));
        EXPECT_TRUE(mountedOnBox());
    }
    // 0 is what the dialog showed at first; 1 in the second round is the choice kept from the
    // first.
    EXPECT_EQ(shownChoices, QList<int>({0, 1}));
    // "SIMPT part1" is 11 characters long, so just the head of the simulated device is compared: a
    // table that lists part1.
    EXPECT_EQ(box->readFile(P.toStdString() + "disc").substr(0, 11), "SIMPT part1");
}

TEST_F(Usb, EscapeOnTheDeviceChoiceStopsTheFormatBeforeAnythingIsErased) {
    startWith(Stick::Disc);
    // The node's content is kept for comparison, so a write by some command other than dd would be
    // noticed too.
    const std::string before = box->readFile(P.toStdString() + "disc");
    lines.clear();
    prompts.answers = {MsgResult::Yes};
    prompts.modalActions.push_back([this](QDialog *dialog) {
        // Checked while the dialog is open, since the flag holds for this use of the dialog only
        // and is off again afterwards.
        EXPECT_TRUE(wait.EscapeCancels);
        QTest::keyClick(dialog, Qt::Key_Escape);
        // Reports what the key really did to the dialog: after a working Escape the result is not
        // Accepted, so the action returns false.
        return dialog->result() == QDialog::Accepted;
    });
    click([&] { usb->FormatUsbStickClick(); });

    ASSERT_TRUE(prompts.exceptions.isEmpty()) << str(prompts.exceptions.join("|"));
    EXPECT_EQ(prompts.texts(), QStringList({"T172"})) << "no further message";
    EXPECT_TRUE(lines.isEmpty()) << "no session was opened";
    EXPECT_TRUE(sent("dd ").isEmpty());
    EXPECT_EQ(box->readFile(P.toStdString() + "disc"), before);
    EXPECT_TRUE(box->exists("/etc/simbox/usb/disc.d/marker"));
    EXPECT_FALSE(wait.EscapeCancels) << "the other uses of the dialog ignore Escape again";
    EXPECT_FALSE(wait.RGFormatusb->isVisibleTo(&wait));
    EXPECT_FALSE(session->IsOpen());
    EXPECT_FALSE(simpleWait.isVisible());
}

TEST_F(Usb, BusyStickIsNeitherErasedNorFormatted) {
    startWith(Stick::Disc);
    box->writeFile("/etc/simbox/usb/disc.d/keep", "precious\n");
    // The stick has to be mounted before holdBusy, or the second shell would sit in the empty
    // mount point and nothing would be busy.
    ASSERT_EQ(usb->MOUNT_USB_STICK(false), "disc");
    holdBusy();
    lines.clear();
    prompts.answers = {MsgResult::Yes};
    answerNode(0);
    click([&] { usb->FormatUsbStickClick(); });

    ASSERT_EQ(errorTexts().size(), 1) << str(prompts.texts().join("|"));
    EXPECT_TRUE(errorTexts().at(0).contains("busy")) << str(errorTexts().at(0));
    EXPECT_TRUE(sent("dd ").isEmpty());
    EXPECT_TRUE(sent("mkfs.ext3 ").isEmpty());
    // The file is read back from the stick as well, because missing commands alone would not prove
    // that the content survived.
    EXPECT_EQ(mediumFile(Medium::UsbStick, "keep"), "precious\n");
    EXPECT_EQ(refreshes, 0);
    EXPECT_FALSE(session->IsOpen());
}

TEST_F(Usb, StickPulledWhileTheBoxHasItMountedIsNoStick) {
    startWith(Stick::Disc);
    ASSERT_EQ(usb->MOUNT_USB_STICK(false), "disc");
    holdBusy(); // the box cannot let go of the mount
    // The stick goes after the mount is held, so the box still has its mount while the device is
    // no longer there. The result must be the message for a missing stick, not the "busy" one of
    // the previous test.
    box->setUsbStick(Stick::None);
    lines.clear();
    prompts.answers = {MsgResult::Yes};
    answerNode(0);
    click([&] { usb->FormatUsbStickClick(); });
    EXPECT_EQ(errorTexts(), QStringList({"T176"}));
    EXPECT_TRUE(sent("dd ").isEmpty());
    EXPECT_TRUE(sent("mkfs.ext3 ").isEmpty());
    EXPECT_FALSE(session->IsOpen());
}

TEST_F(Usb, NoStickIsReportedAndNothingIsWritten) {
    startWith(Stick::None);
    prompts.answers = {MsgResult::Yes};
    answerNode(0);
    click([&] { usb->FormatUsbStickClick(); });
    EXPECT_EQ(errorTexts(), QStringList({"T176"}));
    EXPECT_TRUE(sent("dd ").isEmpty());
    EXPECT_EQ(refreshes, 0);
}

TEST_F(Usb, RunningImageOnTheStickKeepsItUntouched) {
    startWith(Stick::Disc, true, "StickImg");
    search();
    ASSERT_EQ(state->MountPoint, "/mnt/usb");
    ASSERT_EQ(state->RunningEntry, 1);
    lines.clear();
    // No answer is queued: the refusal comes before the question, the device dialog and any
    // command to the box.
    click([&] { usb->FormatUsbStickClick(); });
    EXPECT_EQ(errorTexts(), QStringList({"T177\rT178\r\rT179"}));
    EXPECT_TRUE(lines.isEmpty()) << str(lines.join("|"));
    EXPECT_EQ(mediumFile(Medium::UsbStick, "image/0/Image.info"), "name=StickImg\n");
}

TEST_F(Usb, DiscImageOfUnknownPlaceKeepsTheStickUntouched) {
    // A disk image runs whose name no listed entry has: where it lives is not known.
    startWith(Stick::Disc, false, "Elsewhere");
    box->writeFile("/etc/simbox/usb/disc.d/keep", "precious\n");
    search();
    // Drops whatever the search showed, so that the error below can only come from the format.
    prompts.clear();
    // Yes and a device choice are ready, so a format that did go ahead would not stop for want of
    // an answer and would show up in the checks for dd and the file.
    prompts.answers = {MsgResult::Yes};
    answerNode(0);
    click([&] { usb->FormatUsbStickClick(); });
    EXPECT_EQ(errorTexts(), QStringList({"T177\rT178\r\rT179"}));
    EXPECT_TRUE(sent("dd ").isEmpty());
    EXPECT_EQ(mediumFile(Medium::UsbStick, "keep"), "precious\n");
}

} // namespace
