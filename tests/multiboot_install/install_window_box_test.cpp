// The image install as the window wires it, against the simulated box: what the install sheet's
// step list and percentage show after an image that the unpack refuses, and at the next drop.
#include "install_fixture.h"
#include "tests/app/app_fixture.h"
#include "tests/box/SimBox.h"
#include "tests/support/NeedsRoot.h"

#include <QLabel>
#include <QProgressBar>
#include <QToolButton>

using namespace bl;
using bl::test::Medium;
using bl::test::SimBox;

namespace {

class InstallWindowBox : public bl::test::AppFixture {
protected:
    void SetUp() override {
        BL_SKIP_UNLESS(SimBox::canRun(), "the simulated box needs root");
        AppFixture::SetUp();
        writeLanguage("english", "L");
        writeIni(iniWith(
            {"0", "root", "pw", "10.0.0.1", "", "", "", "", "", "1", "1", "0", "", "## EOF"}));
        box = SimBox::start();
        bl::test::MultibootSetup setup;
        setup.images = {"Alpha"};
        box->setupMultiboot(Medium::Hdd, setup);
        ASSERT_TRUE(start());
        form().ui.IP->setText(QString::fromStdString(box->ip()));
        form().ui.Login->setText(QString::fromStdString(box->user()));
        form().ui.Password->setText(QString::fromStdString(box->password()));
        form().ui.SB_Multiboot->click(); // the medium is searched
        ASSERT_EQ(form().sections.multiboot->MountPoint, "/hdd");
        prompts.clear();
    }
    // -1 none, 0 running, 1 done, 2 failed; in the order of the sheet: connect, back up the
    // settings, upload, unpack, finish, copy the settings in.
    std::vector<int> marks() {
        const auto &ui = form().ui;
        std::vector<int> out;
        for (QLabel *icon :
             {ui.MB_img0, ui.MB_img0b, ui.MB_img1, ui.MB_img2, ui.MB_img3, ui.MB_img4}) {
            const QVariant v = icon->property("stepState");
            out.push_back(v.isValid() ? v.toInt() : -1);
        }
        return out;
    }
    std::vector<bool> boldLabels() {
        const auto &ui = form().ui;
        std::vector<bool> out;
        for (QLabel *label :
             {ui.MB_step0, ui.MB_step0b, ui.MB_step1, ui.MB_step2, ui.MB_step3, ui.MB_step4})
            out.push_back(label->font().bold());
        return out;
    }
    // An image of a CRAMFS part alone, as a flash image is: no second part to unpack.
    QString cramfsOnlyImage() {
        const QString tree = root.filePath("cramfs-tree");
        bl::test::writeHostFile(tree + "/etc/init.d/rcS", "#!/bin/sh\n", 0755);
        bl::test::writeHostFile(tree + "/etc/version", "cramfs only\n");
        const QString image = root.filePath("flash-only.img");
        bl::test::runTool("mkfs.cramfs", {tree, image});
        return image;
    }

    std::unique_ptr<SimBox> box;
};

TEST_F(InstallWindowBox, RefusedUnpackMarksTheUnpackAndTheNextDropStartsClean) {
    const QString image = cramfsOnlyImage();
    prompts.answers = {MsgResult::Yes};
    prompts.modalActions.push_back([](QDialog *) { return true; }); // the proposed name
    form().ui.DragDropPanel2->deliverDrop(QPoint(10, 10), {image});
    const QString shown = (prompts.texts() + prompts.exceptions).join(" | ");
    EXPECT_TRUE(shown.contains("L 143")) << shown.toStdString();
    const std::vector<int> after = marks();
    EXPECT_EQ(after[3], 2) << "the unpack failed";
    EXPECT_EQ(after[4], -1) << "the finish never started";
    for (int mark : after)
        EXPECT_NE(mark, 0) << "no step is left running";
    EXPECT_FALSE(box->exists("/hdd/image/1"));
    EXPECT_TRUE(form().isEnabled());

    // The next drop, answered No: nothing of the failed run is shown.
    prompts.clear();
    prompts.answers = {MsgResult::No};
    form().ui.DragDropPanel2->deliverDrop(QPoint(10, 10), {image});
    EXPECT_EQ(marks(), std::vector<int>(6, -1));
    EXPECT_EQ(boldLabels(), std::vector<bool>(6, false));
    EXPECT_EQ(form().ui.MB_LB_percento->text(), "");
    EXPECT_EQ(form().ui.MB_PBar_percento->value(), 0);
}

} // namespace
