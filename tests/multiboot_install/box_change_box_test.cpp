// The image install, backup and restore against two simulated boxes: built from the lists of one
// box, none of them reaches another box the settings name now.
#include "install_fixture.h"

#include <functional>

using namespace bl;
using namespace bl::test;

namespace {

class InstallBoxChange : public InstallBox {
protected:
    // Box A: a hard disk with the images Alpha and Beta, read by the Multiboot page. Box B: a
    // hard disk with a menu of its own.
    void twoBoxes() {
        startBox();
        MultibootSetup onA;
        onA.images = {"Alpha", "Beta"};
        box->setupMultiboot(Medium::Hdd, onA);
        other = SimBox::start();
        MultibootSetup onB;
        onB.flashName = "Main";
        onB.images = {"Vega"};
        other->setupMultiboot(Medium::Hdd, onB);
        menuA = mediumFile(Medium::Hdd, "tools/lcdmenu.conf");
        menuB = menuOfB();
        search();
        ASSERT_EQ(state->ImageNames(), QStringList({"Alpha", "Beta"}));
    }
    void pointAtB() { connection.set(qs(other->ip()), qs(other->user()), qs(other->password())); }
    std::string menuOfB() const {
        return readHost(other->mediumDir(Medium::Hdd) + "/tools/lcdmenu.conf");
    }
    // Refused with the message naming both boxes; neither box changed.
    void expectRefused(const char *what) {
        SCOPED_TRACE(what);
        EXPECT_TRUE(prompts.exceptions.isEmpty()) << str(prompts.exceptions.join("|"));
        ASSERT_FALSE(prompts.messages.empty());
        const QString text = prompts.lastText();
        EXPECT_EQ(prompts.messages.back().kind, MsgKind::Error) << str(text);
        EXPECT_TRUE(text.contains(qs(box->ip())) && text.contains(qs(other->ip()))) << str(text);
        EXPECT_TRUE(text.contains("Nothing was sent")) << str(text);
        EXPECT_TRUE(state->MountPoint.isEmpty());
        EXPECT_EQ(mediumFile(Medium::Hdd, "tools/lcdmenu.conf"), menuA);
        EXPECT_EQ(menuOfB(), menuB);
        EXPECT_EQ(other->listDir("/hdd/image"), std::vector<std::string>({"0"}));
        EXPECT_EQ(box->listDir("/hdd/image"), std::vector<std::string>({"0", "1"}));
        EXPECT_EQ(readHost(other->mediumDir(Medium::Hdd) + "/image/0/Image.info"), "name=Vega\n");
        for (const std::string &line : other->commandLines())
            EXPECT_EQ(line.find("/hdd"), std::string::npos) << line;
        EXPECT_TRUE(view.enabled.empty() || view.enabled.back());
    }

    std::unique_ptr<SimBox> other;
    std::string menuA, menuB;
};

} // namespace

TEST_F(InstallBoxChange, InstallBackupAndRestoreStayOnTheBoxOfTheLists) {
    // An archive of image 0 of box A, taken while the settings named A.
    twoBoxes();
    LB_img.setCurrentRow(0);
    const QString arc = work.filePath("alpha.blz");
    prompts.answers = {MsgResult::Ok};
    prompts.fileAnswers = {arc};
    click([&] { backup->SBbackupClick(); });
    ASSERT_TRUE(backup->LastSucceeded) << str(prompts.texts().join("|"));
    const TestImage img = MakeTestImage(work.filePath("img"));

    struct Op {
        const char *what;
        std::function<void()> run;
    };
    const Op ops[] = {
        // Refused before the name is asked for.
        {"install",
         [&] {
             prompts.answers = {MsgResult::Yes};
             const int dialogs = prompts.dialogsShown;
             drop(img.path);
             EXPECT_EQ(prompts.dialogsShown, dialogs);
         }},
        // The settings change while the name dialog is open: the session opens on B, and the
        // install stops right there.
        {"install, settings changed in its dialog",
         [&] {
             connection.set(qs(box->ip()), qs(box->user()), qs(box->password()));
             prompts.answers = {MsgResult::Yes};
             prompts.modalActions.push_back([this](QDialog *) {
                 pointAtB();
                 return true;
             });
             drop(img.path);
             EXPECT_TRUE(prompts.modalActions.empty());
         }},
        {"restore",
         [&] {
             prompts.answers = {MsgResult::Yes, MsgResult::Yes};
             drop(arc);
         }},
        {"backup",
         [&] {
             LB_img.setCurrentRow(1);
             prompts.answers = {MsgResult::Ok};
             prompts.fileAnswers = {work.filePath("beta.blz")};
             click([&] { backup->SBbackupClick(); });
             EXPECT_FALSE(QFileInfo::exists(work.filePath("beta.blz")));
         }},
    };
    for (const Op &op : ops) {
        connection.set(qs(box->ip()), qs(box->user()), qs(box->password()));
        search();
        ASSERT_EQ(state->ImageNames(), QStringList({"Alpha", "Beta"}));
        pointAtB();
        prompts.clear();
        op.run();
        expectRefused(op.what);
        EXPECT_FALSE(install->LastInstallSucceeded);
    }
}
