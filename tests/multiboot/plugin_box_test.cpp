// The plug-in install and removal against the simulated box: the firmware version and the file
// dialog's filter, the uploads, the guards, and the removal followed by the hard reboot.
#include "tests/multiboot/multiboot_box_fixture.h"

#include <QDir>

using namespace bl;
using namespace bl::test;

namespace {

class Plugin : public MultibootBox {
protected:
    // A folder on the PC with the plug-in's three files.
    QString pluginFolder(const QString &base, bool withCfg = true) {
        const QString dir = files.filePath(base);
        QDir().mkpath(dir);
        for (const QString &name : {base + ".so", base + ".cfg", QString("tools.tar.gz")}) {
            if (!withCfg && name.endsWith(".cfg"))
                continue;
            QFile f(dir + "/" + name);
            EXPECT_TRUE(f.open(QIODevice::WriteOnly));
            f.write(("content of " + name).toUtf8());
        }
        return dir;
    }
    QTemporaryDir files;
};

} // namespace

TEST_F(Plugin, FirmwareVersionChoosesTheFilter) {
    struct Case {
        const char *what;
        std::optional<std::string> versionFile;
        std::vector<std::string> kernels;
        QString firmware, message, filter;
    };
    const Case cases[] = {
        {"1.07 in /.version",
         std::nullopt,
         {},
         "1.07",
         "T265 1.07\rT266 1.3b",
         "Corvantine 1.3b Plugin (flash_setup.so)|flash_setup.so"},
        {"no /.version, both kernels",
         "",
         {"2.4.20", "2.6.5"},
         "",
         "T265 1.08\rT266 1.4",
         "Corvantine 1.4 Plugin (corvantine.so)|corvantine.so"},
        {"no /.version, old kernel",
         "",
         {"2.4.20"},
         "",
         "T265 1.07\rT266 1.3b",
         "Corvantine 1.3b Plugin (flash_setup.so)|flash_setup.so"},
        {"another version",
         "012345678201xyz\n",
         {"2.6.5"},
         "",
         "T267\rT268",
         "Corvantine Plugin (*.so)|corvantine.so;flash_setup.so"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        SimBox::Options o;
        if (!c.firmware.isEmpty())
            o.firmware = str(c.firmware);
        o.versionFile = c.versionFile;
        o.kernels = c.kernels;
        startBox(o);
        prompts.clear();
        prompts.fileDialogs.clear();
        lastPluginDir = "/some/where/";
        click([&] { plugin->InstallCorvantineClick(); }); // the dialog is cancelled
        ASSERT_TRUE(prompts.exceptions.isEmpty()) << str(prompts.exceptions.join("|"));
        ASSERT_EQ(prompts.messages.size(), 1u);
        EXPECT_EQ(prompts.messages[0].text, c.message);
        EXPECT_EQ(prompts.messages[0].kind,
                  c.message.startsWith("T267") ? MsgKind::Warning : MsgKind::Information);
        EXPECT_TRUE(prompts.beeps.empty());
        ASSERT_EQ(prompts.fileDialogs.size(), 1u);
        EXPECT_EQ(prompts.fileDialogs[0].title, "T93");
        EXPECT_EQ(prompts.fileDialogs[0].dir, "/some/where/");
        EXPECT_EQ(prompts.fileDialogs[0].filter, c.filter);
        EXPECT_TRUE(view.enabled.back());
        EXPECT_TRUE(simpleWait.isHidden());
        EXPECT_EQ(box->listDir("/var/tuxbox/plugins"), std::vector<std::string>());
        box.reset();
    }
}

TEST_F(Plugin, InstallUploadsTheThreeFiles) {
    struct Case {
        QString base;
        std::vector<std::pair<std::string, std::string>> placed; // box path, local name
    };
    const Case cases[] = {
        {"flash_setup",
         {{"/var/tuxbox/plugins/flash_setup.so", "flash_setup.so"},
          {"/var/tuxbox/plugins/flash_setup.cfg", "flash_setup.cfg"},
          {"/tmp/tools.tar.gz", "tools.tar.gz"}}},
        {"corvantine",
         {{"/var/tuxbox/plugins/corvantine.so", "corvantine.so"},
          {"/var/tuxbox/plugins/corvantine.cfg", "corvantine.cfg"},
          {"/var/tuxbox/plugins/tools.tar.gz", "tools.tar.gz"}}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(str(c.base));
        startBox();
        const QString dir = pluginFolder(c.base);
        prompts.clear();
        prompts.fileAnswers = {dir + "/" + c.base + ".so"};
        click([&] { plugin->InstallCorvantineClick(); });
        ASSERT_TRUE(prompts.exceptions.isEmpty()) << str(prompts.exceptions.join("|"));
        for (const auto &[boxPath, local] : c.placed)
            EXPECT_EQ(box->readFile(boxPath), "content of " + local) << boxPath;
        EXPECT_EQ(prompts.lastText(), "T126\rT127\rT125");
        EXPECT_EQ(prompts.beeps.back(), BeepKind::Default);
        EXPECT_EQ(lastPluginDir, QDir::toNativeSeparators(dir) + QDir::separator());
        EXPECT_EQ(state->MountPoint, "");
        box.reset();
    }
}

TEST_F(Plugin, InstallChecksEveryFileBeforeTheFirstUpload) {
    startBox();
    const QString dir = pluginFolder("corvantine", false);
    prompts.fileAnswers = {dir + "/corvantine.so"};
    click([&] { plugin->InstallCorvantineClick(); });
    EXPECT_EQ(prompts.messages.back().kind, MsgKind::Error);
    EXPECT_TRUE(prompts.lastText().contains("corvantine.cfg")) << str(prompts.lastText());
    EXPECT_EQ(box->listDir("/var/tuxbox/plugins"), std::vector<std::string>());
    EXPECT_FALSE(box->exists("/var/tuxbox/plugins/tools.tar.gz"));
    EXPECT_TRUE(view.enabled.back());
    EXPECT_TRUE(simpleWait.isHidden());
}

TEST_F(Plugin, Guards) {
    startBox();
    state->MountPoint = "/hdd";
    state->ListsBox = session->ConfiguredBox(); // as the search leaves it
    click([&] { plugin->InstallCorvantineClick(); });
    EXPECT_EQ(prompts.lastText(), "T135");
    EXPECT_TRUE(view.enabled.empty()); // no session

    state->RunningEntry = 1;
    click([&] { plugin->RemoveCorvantineClick(); });
    EXPECT_EQ(prompts.lastText(), "T147\rT148");
    EXPECT_EQ(prompts.beeps.back(), BeepKind::Error);
    state->RunningEntry = MultibootState::RunningUnknown;
    click([&] { plugin->RemoveCorvantineClick(); });
    EXPECT_EQ(prompts.lastText(), "T147\rT148");
    state->RunningEntry = 0;
    state->MountPoint.clear();
    click([&] { plugin->RemoveCorvantineClick(); });
    EXPECT_EQ(prompts.lastText(), "T134");
    EXPECT_TRUE(view.enabled.empty());
}

TEST_F(Plugin, RemovalDeletesEverythingInOrderThenRebootsHard) {
    SimBox::Options o;
    o.usb = UsbStick::Disc;
    startBox(o);
    MultibootSetup s;
    s.images = {"Alpha", "Beta"};
    box->setupMultiboot(Medium::UsbStick, s);
    box->writeFile("/var/tuxbox/plugins/flash_install.so", "x");
    box->writeFile("/var/.init", "x");
    box->writeFile("/var/etc/go", "x");
    search();
    ASSERT_EQ(state->MountPoint, "/mnt/usb");
    const int boots = box->boots();
    lines.clear();
    prompts.clear();
    prompts.answers = {MsgResult::Yes};
    // The reboot tool runs under an emulator here and starts more slowly than on the box; the
    // session must not end before it has started.
    plugin->RebootPauseMs = 2000;
    click([&] { plugin->RemoveCorvantineClick(); });
    ASSERT_TRUE(prompts.exceptions.isEmpty()) << str(prompts.exceptions.join("|"));
    EXPECT_EQ(prompts.messages.at(0).text, "T136\rT137");
    EXPECT_EQ(prompts.messages.back().text, "T149\rT150\rT151");
    EXPECT_EQ(prompts.messages.back().kind, MsgKind::Question);
    EXPECT_EQ(prompts.messages.back().buttons, MsgButtons::Ok);
    ASSERT_TRUE(box->waitForReboot(boots));
    // The commands, in their order (the shell echoes them in pieces: look at all of it).
    const QString echoed = lines.join(QString());
    qsizetype at = 0;
    for (const QString &path : PluginRemovalList("/mnt/usb")) {
        const qsizetype found = echoed.indexOf("rm -rf " + path + ";", at);
        EXPECT_GE(found, at) << str(path);
        at = std::max(at, found);
    }
    const std::string stick = box->mediumDir(Medium::UsbStick);
    EXPECT_FALSE(QFile::exists(qs(stick + "/image")));
    EXPECT_FALSE(QFile::exists(qs(stick + "/tools")));
    EXPECT_EQ(box->listDir("/var/tuxbox/plugins"), std::vector<std::string>());
    EXPECT_FALSE(box->exists("/var/.init"));
    EXPECT_FALSE(box->exists("/var/etc/go"));
    EXPECT_TRUE(state->MountPoint.isEmpty());
    EXPECT_EQ(LB_img->count(), 0);
}

TEST_F(Plugin, RemovalReadsTheRunningImageAgain) {
    startBox();
    MultibootSetup s;
    s.images = {"Alpha"};
    box->setupMultiboot(Medium::Hdd, s);
    search();
    box->writeFile("/Image.info", "name=Alpha\n");
    prompts.clear();
    prompts.answers = {MsgResult::Yes};
    click([&] { plugin->RemoveCorvantineClick(); });
    EXPECT_EQ(prompts.lastText(), "T147\rT148");
    EXPECT_TRUE(box->exists("/hdd/image/0/Image.info"));
    EXPECT_TRUE(box->exists("/var/tuxbox/plugins/corvantine.so"));
    EXPECT_FALSE(sentLineHolding("rm -rf"));
}
