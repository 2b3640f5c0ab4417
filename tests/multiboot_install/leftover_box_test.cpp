// What the image install and the image restore do with an image folder that stands where the new
// image goes, against the simulated box: five complete images on the hard disk, the boot menu
// cut down by hand so that it lists only the first of them.
#include "install_fixture.h"

#include "archive/ArchiveFormat.h"
#include "core/TextHelpers.h"
#include "multiboot/Leftovers.h"

using namespace bl;
using namespace bl::test;

namespace {

const QStringList kAllImages = {"Gemini", "Nova", "Orion", "Lyra", "Vega"};
// The image that runs on the box: /Image.info names it; it lives in folder 3.
const char *const kRunning = "Lyra";
const char *const kMark = ".brimmerlode-unfinished";

enum class Op { Install, Restore };

// What stands in the new image's place, and what the user answers.
enum class InPlace {
    ImageKeptOnNo,     // a complete image without the mark; the user answers No
    ImageRemovedOnYes, // the same; the user answers Yes
    MarkedLeftover,    // a folder holding the mark: removed without a question
    RunningImage,      // the running image (marked as well): never removed, no question
    NothingInTheWay,   // the folder does not exist: no question
};

struct LeftoverCase {
    const char *name;
    Op op;
    InPlace inPlace;
};

void PrintTo(const LeftoverCase &c, std::ostream *os) {
    *os << c.name;
}

class Leftovers : public InstallBox, public ::testing::WithParamInterface<LeftoverCase> {
protected:
    // Five complete images in folders 0-4; the boot menu lists the first `listed` of them.
    void startWithImages(int listed) {
        SimBox::Options options;
        options.runningImage = kRunning;
        startBox(options);
        MultibootSetup setup;
        setup.flashName = "Flash 1.08";
        for (const QString &name : kAllImages)
            setup.images.push_back(str(name));
        box->setupMultiboot(Medium::Hdd, setup);
        setup.images.resize(static_cast<size_t>(listed));
        setup.defaultEntry = 1;
        box->setupMultiboot(Medium::Hdd, setup);
        search();
        ASSERT_EQ(state->ImageNames(), kAllImages.mid(0, listed));
        for (int i = 0; i < kAllImages.size(); ++i)
            ASSERT_EQ(mediumFile(Medium::Hdd, "image/" + std::to_string(i) + "/Image.info"),
                      "name=" + str(kAllImages[i]) + "\n");
    }

    // Runs the operation; `question` is the answer to a question about the folder in the new
    // image's place (none when no question may come), goesOn whether the operation is to go on
    // after it. Whether the new folder held the mark while the image went into it is kept in
    // markSeenWhileFilling.
    void run(Op op, std::optional<MsgResult> question, bool goesOn, const QString &folder) {
        session->Channel.setLineObserver([this, folder](const QString &l) {
            lines << l;
            // The unpack script's first copy, and the first member tar unpacks.
            if (l.contains("--- CPY") || l.contains("./etc/init.d/rcS"))
                markSeenWhileFilling =
                    markSeenWhileFilling || box->exists(str(folder) + "/" + kMark);
        });
        if (op == Op::Install) {
            const TestImage img = MakeTestImage(work.filePath("img"));
            copyBox.setChecked(false);
            prompts.answers = {MsgResult::Yes};
            if (question)
                prompts.answers.push_back(*question);
            answerName("New", true);
            drop(img.path);
        } else {
            const QString arc = smallImageBackup("Restored");
            prompts.answers = {MsgResult::Yes};
            if (question)
                prompts.answers.push_back(*question);
            if (goesOn)
                prompts.answers.push_back(MsgResult::Ok);
            click([&] { backup->Multiboot_Restore(arc); });
        }
    }
    bool succeeded(Op op) const {
        return op == Op::Install ? install->LastInstallSucceeded : backup->LastSucceeded;
    }
    const char *successText(Op op) const { return op == Op::Install ? "T83" : "T240"; }
    QStringList questions() const {
        QStringList r;
        for (const auto &m : prompts.messages)
            if (m.buttons == MsgButtons::YesNoDefaultNo && m.text.contains("/hdd/image/"))
                r << m.text;
        return r;
    }
    QStringList hdd() const { return TreeListing(qs(box->mediumDir(Medium::Hdd))); }

    bool markSeenWhileFilling = false;
};

TEST_P(Leftovers, OnlyWhatTheProgramLeftGoesWithoutAQuestion) {
    const LeftoverCase &c = GetParam();
    // The folder in the new image's place: 2 (Orion) with two images listed, 3 (the running
    // Lyra) with three, 5 (none) with all five.
    const int listed =
        c.inPlace == InPlace::RunningImage ? 3 : (c.inPlace == InPlace::NothingInTheWay ? 5 : 2);
    startWithImages(listed);
    const QString folder = QStringLiteral("/hdd/image/%1").arg(listed);
    const std::string rel = "image/" + std::to_string(listed);
    if (c.inPlace == InPlace::MarkedLeftover || c.inPlace == InPlace::RunningImage)
        box->writeFile(str(folder) + "/" + kMark, "unfinished\n");
    box->writeFile("/hdd/img.tar", std::string(4096, 'x'));
    const QStringList before = hdd();
    const QStringList imagesAfterTheFolder = [&] {
        QStringList r;
        for (int i = listed + 1; i < kAllImages.size(); ++i)
            r << TreeListing(qs(box->mediumDir(Medium::Hdd) + "/image/" + std::to_string(i)));
        return r;
    }();

    std::optional<MsgResult> answer;
    if (c.inPlace == InPlace::ImageKeptOnNo)
        answer = MsgResult::No;
    if (c.inPlace == InPlace::ImageRemovedOnYes)
        answer = MsgResult::Yes;
    const bool goesOn = c.inPlace != InPlace::ImageKeptOnNo && c.inPlace != InPlace::RunningImage;
    run(c.op, answer, goesOn, folder);

    ASSERT_TRUE(prompts.exceptions.isEmpty()) << str(prompts.exceptions.join("|"));
    EXPECT_TRUE(prompts.answers.empty()) << "a question the operation should have asked";
    const QStringList asked = questions();
    if (answer) {
        // The question names the folder and the image its Image.info holds.
        ASSERT_EQ(asked.size(), 1) << str(prompts.texts().join("|"));
        EXPECT_TRUE(asked[0].contains(folder + " ")) << str(asked[0]);
        EXPECT_TRUE(asked[0].contains("\"Orion\"")) << str(asked[0]);
    } else {
        EXPECT_EQ(asked, QStringList()) << "no question about the folder";
    }

    switch (c.inPlace) {
    case InPlace::ImageKeptOnNo:
    case InPlace::RunningImage:
        // The operation ends with nothing changed on the medium, the leftover tar included.
        EXPECT_FALSE(succeeded(c.op));
        EXPECT_EQ(hdd(), before);
        EXPECT_EQ(menuOn(Medium::Hdd).images, kAllImages.mid(0, listed));
        EXPECT_EQ(state->ImageNames(), kAllImages.mid(0, listed));
        if (c.inPlace == InPlace::RunningImage) {
            const QStringList errors = errorTexts();
            ASSERT_EQ(errors.size(), 1) << str(prompts.texts().join("|"));
            EXPECT_TRUE(errors[0].contains(folder + ",")) << str(errors[0]);
            EXPECT_TRUE(errors[0].contains("\"Lyra\" that runs on the box")) << str(errors[0]);
        } else {
            EXPECT_EQ(errorTexts(), QStringList());
        }
        break;
    case InPlace::ImageRemovedOnYes:
    case InPlace::MarkedLeftover:
    case InPlace::NothingInTheWay: {
        EXPECT_TRUE(succeeded(c.op)) << str(prompts.texts().join("|"));
        const QString report = prompts.lastText();
        EXPECT_TRUE(report.startsWith(QString(successText(c.op)) + "\r")) << str(report);
        // What earlier runs left goes silently and is listed; the folder the user let go is
        // listed apart.
        const QString unfinished = "Removed what an earlier install or restore that did not "
                                   "finish had left on the medium: ";
        const QString confirmed =
            "Removed as you confirmed, to make room for the new image: " + folder + ".";
        if (c.inPlace == InPlace::MarkedLeftover)
            EXPECT_TRUE(report.contains(unfinished + "/hdd/img.tar, " + folder + "."))
                << str(report);
        else
            EXPECT_TRUE(report.contains(unfinished + "/hdd/img.tar.")) << str(report);
        EXPECT_EQ(report.contains(confirmed), c.inPlace == InPlace::ImageRemovedOnYes)
            << str(report);
        // The new image is in the folder, complete: it carried the mark while it was filled,
        // and no longer does.
        const QString newName = c.op == Op::Install ? "New" : "Restored";
        EXPECT_EQ(mediumFile(Medium::Hdd, rel + "/Image.info"), "name=" + str(newName) + "\n");
        EXPECT_TRUE(markSeenWhileFilling);
        EXPECT_FALSE(mediumHas(Medium::Hdd, rel + "/" + kMark));
        EXPECT_EQ(menuOn(Medium::Hdd).images, kAllImages.mid(0, listed) << newName);
        break;
    }
    }
    // The images behind the folder, the running one among them, are never touched.
    QStringList after;
    for (int i = listed + 1; i < kAllImages.size(); ++i)
        after << TreeListing(qs(box->mediumDir(Medium::Hdd) + "/image/" + std::to_string(i)));
    EXPECT_EQ(after, imagesAfterTheFolder);
    EXPECT_EQ(mediumFile(Medium::Hdd, "image/3/Image.info"), "name=Lyra\n");
}

INSTANTIATE_TEST_SUITE_P(
    Cases, Leftovers,
    ::testing::Values(
        LeftoverCase{"InstallKeepsAnUnlistedImageOnNo", Op::Install, InPlace::ImageKeptOnNo},
        LeftoverCase{"InstallRemovesAnUnlistedImageOnYes", Op::Install, InPlace::ImageRemovedOnYes},
        LeftoverCase{"InstallRemovesAMarkedLeftover", Op::Install, InPlace::MarkedLeftover},
        LeftoverCase{"InstallNeverRemovesTheRunningImage", Op::Install, InPlace::RunningImage},
        LeftoverCase{"InstallIntoAFreePlace", Op::Install, InPlace::NothingInTheWay},
        LeftoverCase{"RestoreKeepsAnUnlistedImageOnNo", Op::Restore, InPlace::ImageKeptOnNo},
        LeftoverCase{"RestoreRemovesAnUnlistedImageOnYes", Op::Restore, InPlace::ImageRemovedOnYes},
        LeftoverCase{"RestoreRemovesAMarkedLeftover", Op::Restore, InPlace::MarkedLeftover},
        LeftoverCase{"RestoreNeverRemovesTheRunningImage", Op::Restore, InPlace::RunningImage},
        LeftoverCase{"RestoreIntoAFreePlace", Op::Restore, InPlace::NothingInTheWay}),
    [](const ::testing::TestParamInfo<LeftoverCase> &info) { return info.param.name; });

} // namespace
