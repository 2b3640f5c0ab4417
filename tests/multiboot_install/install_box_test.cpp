// The image install against the simulated box, which runs the real unpack script and unc with
// real SquashFS loop mounts.
#include "install_fixture.h"

#include "multiboot/ImageNames.h"

using namespace bl;
using namespace bl::test;

namespace {

class Install : public InstallBox {
protected:
    // A hard disk holding a boot menu with one disk image, the flash image running.
    void startWithMedium(SimBox::Options options = SimBox::Options()) {
        startBox(options);
        MultibootSetup setup;
        setup.flashName = "Flash";
        setup.images = {"Alpha"};
        setup.defaultEntry = 1;
        box->setupMultiboot(Medium::Hdd, setup);
        search();
        ASSERT_EQ(state->MountPoint, "/hdd");
        ASSERT_EQ(state->ImageNames(), QStringList({"Alpha"}));
    }
    TestImage image(bool withVarInit = true, bool broken = false) {
        return MakeTestImage(tempBase.filePath(QStringLiteral("img%1").arg(++images)), withVarInit,
                             broken);
    }
    // What the unpack leaves in the medium's root besides tools/ and image/.
    QStringList workingFiles() const {
        QStringList left;
        for (const char *name : {"img", "un", "unc", "sqsh.tmp", "sqshdir"})
            if (mediumHas(Medium::Hdd, name))
                left << name;
        return left;
    }
    int images = 0;
};

TEST_F(Install, ImageGoesIntoTheNextFolderWithBootScriptPatchAndSettings) {
    startWithMedium();
    const TestImage img = image();
    prompts.answers = {MsgResult::Yes};
    answerName("Beta $(x)", true);
    drop(img.path);

    ASSERT_TRUE(prompts.exceptions.isEmpty()) << str(prompts.exceptions.join("|"));
    EXPECT_TRUE(install->LastInstallSucceeded) << str(prompts.texts().join("|"));
    EXPECT_EQ(prompts.lastText(), "T83");
    EXPECT_EQ(proposedNames, QStringList({"test-image-1.08."}));

    // The merged trees: SquashFS first, CRAMFS laid over it, var_init moved into var.
    const std::string f = "image/1/";
    EXPECT_EQ(mediumFile(Medium::Hdd, f + "usr/share/readme"), "from squashfs\n");
    EXPECT_EQ(mediumFile(Medium::Hdd, f + "etc/issue"), "Test image\n");
    EXPECT_EQ(mediumFile(Medium::Hdd, f + "etc/version"), "cramfs\n");
    EXPECT_EQ(mediumFile(Medium::Hdd, f + "bin/hello"), "#!/bin/sh\necho hello\n");
    EXPECT_EQ(mediumFile(Medium::Hdd, f + "var/etc/init.txt"), "initial settings\n");
    EXPECT_FALSE(mediumHas(Medium::Hdd, f + "var_init"));
    EXPECT_FALSE(mediumHas(Medium::Hdd, f + "root"));
    // Boot script, Image.info, the start-up script patched and the original kept.
    EXPECT_EQ(qs(mediumFile(Medium::Hdd, f + "go")), QString::fromLatin1(payloadBytesByResource("GO")));
    EXPECT_EQ(mediumFile(Medium::Hdd, f + "Image.info"), "name=Beta $(x)\n");
    EXPECT_EQ(mediumFile(Medium::Hdd, f + "etc/init.d/rcS_org"), kTestRcS.toStdString());
    EXPECT_EQ(mediumFile(Medium::Hdd, f + "etc/init.d/rcS"),
              "#!/bin/sh\nmount -t proc proc /proc\n# Line removed by Brimmerlode\n"
              "# Line removed by Brimmerlode\necho started\n");
    struct stat st {};
    ASSERT_EQ(::stat((box->mediumDir(Medium::Hdd) + "/" + f + "etc/init.d/rcS").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0755u);
    ASSERT_EQ(::stat((box->mediumDir(Medium::Hdd) + "/" + f + "go").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0755u);
    // The box's settings, the whole set with the timer list, in the image's var.
    EXPECT_EQ(mediumFile(Medium::Hdd, f + "var/etc/satellites.xml"),
              box->readFile("/var/etc/satellites.xml"));
    for (const std::string &name : box->listDir("/var/tuxbox/config/enigma")) {
        const bool settingsFile = SettingsTransfer::isRestoreName(qs(name), true, true);
        EXPECT_EQ(mediumHas(Medium::Hdd, f + "var/tuxbox/config/enigma/" + name), settingsFile)
            << name;
    }
    // The boot menu lists the new image as the default; the working files are gone.
    const BootMenu menu = menuOn(Medium::Hdd);
    EXPECT_EQ(menu.images, QStringList({"Alpha", "Beta $(x)"}));
    EXPECT_EQ(menu.defaultEntry, 2);
    EXPECT_EQ(state->EntryCount, 3);
    EXPECT_EQ(state->DefaultEntry, 2);
    EXPECT_EQ(ST_immagini.text(), "T74 3");
    EXPECT_EQ(workingFiles(), QStringList());
    for (int step = 0; step < 6; ++step)
        EXPECT_EQ(stepState(step), 1) << step;
    // The install's settings copy lived in TempDir, which is gone with the session.
    EXPECT_FALSE(QFileInfo::exists(temp.path()));
    EXPECT_FALSE(session->IsOpen());
    EXPECT_EQ(softReboots, 0);
}

} // namespace
