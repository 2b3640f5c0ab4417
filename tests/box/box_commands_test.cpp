// The box commands that the host's tools would not answer as the box does (mount and umount of
// the USB stick, sfdisk, mkfs.ext3, df), and the fault injection of the reliability tests.

#include "tests/box/box_test_util.h"

#include <gmock/gmock.h>

#include <algorithm>
#include <sys/stat.h>
#include <unistd.h>

using namespace bl::test;
using ::testing::HasSubstr;
using ::testing::Not;

namespace {

const std::string kNode = "/dev/scsi/host0/bus0/target0/lun0/";

struct MountCase {
    const char *name;
    UsbStick stick;
    std::string command;
    std::string answer; // a text the answer holds; "" for a silent success
};

class UsbMount : public ::testing::TestWithParam<MountCase> {};

TEST_P(UsbMount, AnswersAsTheBox) {
    BL_REQUIRE_SIMBOX();
    SimBox::Options o;
    o.oldUserland = false; // the box's own tests probe it with every applet
    o.usb = GetParam().stick;
    LoggedIn s(o);
    std::string out = s.tn->run(GetParam().command);
    if (GetParam().answer.empty())
        EXPECT_EQ(out, "");
    else
        EXPECT_THAT(out, HasSubstr(GetParam().answer));
}

INSTANTIATE_TEST_SUITE_P(
    Answers, UsbMount,
    ::testing::Values(
        MountCase{"DiscOnDiscStick", UsbStick::Disc, "mount " + kNode + "disc /mnt/usb", ""},
        MountCase{"DiscOnPartitionedStick", UsbStick::Part1, "mount " + kNode + "disc /mnt/usb",
                  "Invalid"},
        MountCase{"Part1OnPartitionedStick", UsbStick::Part1, "mount " + kNode + "part1 /mnt/usb",
                  ""},
        MountCase{"Part1OnDiscStick", UsbStick::Disc, "mount " + kNode + "part1 /mnt/usb",
                  "directory"},
        MountCase{"DiscWithoutStick", UsbStick::None, "mount " + kNode + "disc /mnt/usb",
                  "directory"},
        MountCase{"BlankStick", UsbStick::Blank, "mount " + kNode + "disc /mnt/usb", "Invalid"},
        MountCase{"MountedTwice", UsbStick::Disc,
                  "mount " + kNode + "disc /mnt/usb; mount " + kNode + "disc /mnt/usb", "busy"},
        MountCase{"UmountNotMounted", UsbStick::Part1, "umount " + kNode + "part1", "Invalid"},
        MountCase{"UmountWithoutNode", UsbStick::Disc, "umount " + kNode + "part1", "directory"},
        MountCase{"UmountInUse", UsbStick::Disc,
                  "mount " + kNode + "disc /mnt/usb; cd /mnt/usb; umount " + kNode + "disc",
                  "busy"},
        MountCase{"LsWithoutStick", UsbStick::None, "ls " + kNode + "disc", "No such file"}),
    [](const auto &info) { return std::string(info.param.name); });

TEST(SimBoxUsb, MountedStickShowsInDfAndItsFilesInMntUsb) {
    BL_REQUIRE_SIMBOX();
    SimBox::Options o;
    o.oldUserland = false; // the box's own tests probe it with every applet
    o.usb = UsbStick::Part1;
    o.usbFreeKb = 123456;
    LoggedIn s(o);
    s.box->writeFile("/etc/simbox/usb/part1.d/tools/lcdmenu.conf", "default_entry=0\n");
    EXPECT_EQ(s.box->mediumDir(Medium::UsbStick), s.box->root() + "/etc/simbox/usb/part1.d");
    EXPECT_THAT(s.tn->run("df"), Not(HasSubstr("/mnt/usb")));
    EXPECT_EQ(s.tn->run("mount " + kNode + "part1 /mnt/usb"), "");
    EXPECT_EQ(s.tn->run("cat /mnt/usb/tools/lcdmenu.conf"), "default_entry=0\n");
    EXPECT_THAT(ftp(*s.box, {"nlst:/mnt/usb/tools"}).at(0), "OK lcdmenu.conf");
    std::string df = s.tn->run("df");
    EXPECT_THAT(df, HasSubstr("1002880    879424    123456  88% /mnt/usb\n"));
    EXPECT_EQ(s.tn->run("umount " + kNode + "part1"), "");
    EXPECT_EQ(s.tn->run("ls /mnt/usb"), "");
}

TEST(SimBoxUsb, PartitionFormatAndMountAsTheProgramDoes) {
    BL_REQUIRE_SIMBOX();
    SimBox::Options o;
    o.oldUserland = false; // the box's own tests probe it with every applet
    o.usb = UsbStick::Disc;
    LoggedIn s(o);
    s.box->writeFile("/etc/simbox/usb/disc.d/old", "old contents\n");
    EXPECT_THAT(s.tn->run("dd if=/dev/zero of=" + kNode + "disc count=512"), HasSubstr("512+0"));
    EXPECT_THAT(s.tn->run("mount " + kNode + "disc /mnt/usb"), HasSubstr("Invalid"));

    // sfdisk: four partition questions answered with a bare CR, then "y" for [ynq].
    s.tn->send("sfdisk " + kNode + "disc\r");
    for (int i = 1; i <= 4; ++i) {
        std::string q = "part" + std::to_string(i) + " :";
        EXPECT_THAT(s.tn->readUntil(q), HasSubstr(q));
        s.tn->send("\r");
    }
    EXPECT_THAT(s.tn->readUntil("[ynq]"), HasSubstr("[ynq]"));
    s.tn->send("y\r");
    EXPECT_THAT(s.tn->readUntil("BL>"), HasSubstr("Successfully wrote"));

    // mkfs.ext3 -q on the partition asks nothing; on the whole disc it asks "(y,n)".
    EXPECT_EQ(s.tn->run("mkfs.ext3 -q " + kNode + "part1"), "");
    EXPECT_EQ(s.tn->run("mount " + kNode + "part1 /mnt/usb; ls /mnt/usb"), "lost+found\n");
    EXPECT_EQ(s.tn->run("umount " + kNode + "part1"), "");
    s.tn->send("mkfs.ext3 -q " + kNode + "disc\r");
    EXPECT_THAT(s.tn->readUntil("(y,n)"), HasSubstr("(y,n)"));
    s.tn->send("y\r");
    s.tn->readUntil("BL>");
    EXPECT_EQ(s.tn->run("mount " + kNode + "disc /mnt/usb; ls /mnt/usb"), "lost+found\n");
}

TEST(SimBoxDf, MediaLinesCarryTheFreeSpace) {
    BL_REQUIRE_SIMBOX();
    SimBox::Options o;
    o.oldUserland = false; // the box's own tests probe it with every applet
    o.hddSizeKb = 100000;
    o.hddFreeKb = 19999;
    LoggedIn s(o);
    std::string df = s.tn->run("df");
    EXPECT_THAT(df, HasSubstr("Filesystem"));
    EXPECT_THAT(df, HasSubstr("100000     80001     19999  81% /hdd\n"));
    EXPECT_THAT(df, HasSubstr("% /var\n"));

    SimBox::Options none;
    none.hdd = false;
    LoggedIn t(none);
    EXPECT_THAT(t.tn->run("df"), Not(HasSubstr("/hdd")));
}

TEST(SimBoxDu, SizeLineOfAFolder) {
    BL_REQUIRE_SIMBOX();
    LoggedIn s;
    s.box->writeFile("/hdd/image/0/big", std::string(400 * 1024, 'x'));
    // du prints the size in KB, a tab (which the session's terminal turns into blanks), the folder.
    std::string line = s.tn->run("du -s /hdd/image/0");
    size_t gap = line.find_first_of(" \t");
    ASSERT_NE(gap, std::string::npos) << line;
    EXPECT_GE(std::stoi(line.substr(0, gap)), 400);
    EXPECT_EQ(line.substr(line.find_first_not_of(" \t", gap)), "/hdd/image/0\n");
}

// ----------------------------------------------------------------------------- faults

TEST(SimBoxFaults, RefusedLoginSaysIncorrect) {
    BL_REQUIRE_SIMBOX();
    auto box = SimBox::start(TodaysUserland());
    box->refuseLogin();
    TelnetProbe tn(box->ip());
    EXPECT_FALSE(tn.login(box->user(), box->password()));
    box->refuseLogin(false);
    TelnetProbe ok(box->ip());
    EXPECT_TRUE(ok.login(box->user(), box->password()));
}

struct StallCase {
    const char *name;
    LoginStall where;
    std::string lastPrompt; // the last prompt that comes; "" for none at all
    std::string neverComes;
};

class LoginStalls : public ::testing::TestWithParam<StallCase> {};

TEST_P(LoginStalls, DialogueStops) {
    BL_REQUIRE_SIMBOX();
    auto box = SimBox::start(TodaysUserland());
    box->stallLogin(GetParam().where);
    TelnetProbe tn(box->ip());
    std::string text = tn.readUntil("login", std::chrono::milliseconds(1500));
    if (GetParam().lastPrompt.empty()) {
        EXPECT_THAT(text, Not(HasSubstr("login")));
        return;
    }
    tn.send(box->user() + "\r");
    text = tn.readUntil("Password", std::chrono::milliseconds(1500));
    if (GetParam().lastPrompt == "Password") {
        EXPECT_THAT(text, HasSubstr("Password"));
        tn.send(box->password() + "\r");
        text = tn.readUntil("~ >", std::chrono::milliseconds(1500));
    }
    EXPECT_THAT(text, Not(HasSubstr(GetParam().neverComes)));
    EXPECT_FALSE(tn.closedByBox());
}

INSTANTIATE_TEST_SUITE_P(
    Where, LoginStalls,
    ::testing::Values(StallCase{"Silent", LoginStall::Silent, "", "login"},
                      StallCase{"AfterUser", LoginStall::AfterUser, "login", "Password"},
                      StallCase{"AfterPassword", LoginStall::AfterPassword, "Password", "~ >"}),
    [](const auto &info) { return std::string(info.param.name); });

TEST(SimBoxFaults, TelnetDropsAfterBytesAndRefuses) {
    BL_REQUIRE_SIMBOX();
    LoggedIn s;
    s.box->dropTelnetAfterBytes(300); // applies to sessions opened from now on
    TelnetProbe tn(s.box->ip());
    ASSERT_TRUE(tn.login(s.box->user(), s.box->password()));
    std::string out = tn.run("seq 1 1000", std::chrono::seconds(3));
    EXPECT_TRUE(tn.closedByBox());
    EXPECT_THAT(out, Not(HasSubstr("1000")));
    EXPECT_EQ(s.tn->run("echo still"), "still\n") << "an older session is not affected";

    s.box->refuseTelnet();
    TelnetProbe refused(s.box->ip());
    refused.readUntil("login", std::chrono::seconds(2));
    EXPECT_TRUE(refused.closedByBox());
}

TEST(SimBoxFaults, TelnetDropCountsFromAMark) {
    BL_REQUIRE_SIMBOX();
    LoggedIn s;
    // The bytes count from the end of the mark: the login, the command's echo and the lines
    // before "<mark>" do not count, however long they are.
    s.box->dropTelnetAfterMark("line 500\r\n", 30); // the line end is part of the mark
    TelnetProbe tn(s.box->ip());
    ASSERT_TRUE(tn.login(s.box->user(), s.box->password()));
    std::string out = tn.run("i=0; while [ $i -lt 1000 ]; do i=$((i+1)); echo line $i; done",
                             std::chrono::seconds(3));
    EXPECT_TRUE(tn.closedByBox());
    // 30 bytes: "line 501", "line 502" and "line 503", each with its CR LF.
    EXPECT_THAT(out, HasSubstr("line 502\nline 503"));
    EXPECT_THAT(out, Not(HasSubstr("line 504")));
}

TEST(SimBoxFaults, FtpDropsAfterCommandsAndBytes) {
    BL_REQUIRE_SIMBOX();
    auto box = SimBox::start(TodaysUserland());
    Scratch local;
    std::string big = local.file("big", std::string(300000, 'b'));
    box->dropFtpAfterCommands(5); // USER PASS TYPE PWD, then the fifth is not answered
    auto r = ftp(*box, {"pwd", "pwd", "pwd"});
    ASSERT_GE(r.size(), 2u);
    EXPECT_THAT(r[0], HasSubstr("OK 257"));
    EXPECT_THAT(r[1], HasSubstr("ERR"));

    box->dropFtpAfterCommands(0);
    box->dropFtpAfterBytes(100000);
    r = ftp(*box, {"put:" + big + ":/tmp/big"});
    ASSERT_FALSE(r.empty());
    EXPECT_THAT(r[0], Not(HasSubstr("OK 226")));
    EXPECT_LT(box->readFile("/tmp/big").size(), 300000u);

    box->dropFtpAfterBytes(0);
    EXPECT_THAT(ftp(*box, {"put:" + big + ":/tmp/big"}).at(0), HasSubstr("226"));
    box->refuseFtp();
    EXPECT_THAT(ftp(*box, {"pwd"}).back(), HasSubstr("EXIT"));
}

TEST(SimBoxFaults, FullTmpRefusesUploadsUntilReboot) {
    BL_REQUIRE_SIMBOX();
    SimBox::Options o;
    o.oldUserland = false; // the box's own tests probe it with every applet
    o.tmpSizeKb = 4096;
    LoggedIn s(o);
    Scratch local;
    std::string img = local.file("img", std::string(200000, 'i'));
    s.box->fillTmp(1000);
    auto r = ftp(*s.box, {"put:" + img + ":tmp/img"});
    ASSERT_FALSE(r.empty());
    EXPECT_THAT(r[0], HasSubstr("ERR"));
    EXPECT_THAT(s.tn->run("echo data > /tmp/x || echo failed"), HasSubstr("failed"));
    s.box->reboot();
    ASSERT_TRUE(s.box->waitForReboot(1));
    EXPECT_THAT(ftp(*s.box, {"put:" + img + ":tmp/img"}).at(0), HasSubstr("226"));
}

TEST(SimBoxFaults, WebDelayAndLinkDelayStillAnswer) {
    BL_REQUIRE_SIMBOX();
    LoggedIn s;
    s.box->setWebDelayMs(300);
    s.box->setLinkDelayMs(20);
    EXPECT_THAT(s.tn->run("wget -O /dev/null http://root:" + s.box->password() + "@" + s.box->ip() +
                          "/cgi-bin/reloadSettings"),
                HasSubstr("saved"));
    EXPECT_EQ(s.box->webRequests().size(), 1u);
    EXPECT_THAT(ftp(*s.box, {"pwd"}).at(0), HasSubstr("257"));
}

// The box's 2.4-era userland, as the tests of the program meet it by default.
SimBox::Options OldUserland() {
    SimBox::Options o;
    o.oldUserland = true;
    o.checkCommands = false; // these tests send what the box lacks on purpose
    return o;
}

TEST(OldUserland, CommandsTheBoxLacksAreMissingAndReported) {
    BL_REQUIRE_SIMBOX();
    LoggedIn s(OldUserland());
    for (const std::string cmd :
         {"printf x", "grep x /etc/profile", "wc -c /etc/profile", "cat /etc/profile"}) {
        EXPECT_THAT(s.tn->run(cmd + "; echo \"rc=$?\""), HasSubstr("rc=127")) << cmd;
    }
    // printf writes nothing, but the shell has already emptied the target of the redirection.
    s.tn->run("echo name=old > /tmp/info");
    s.tn->run("printf 'name=new\\n' > /tmp/info");
    EXPECT_EQ(s.box->readFile("/tmp/info"), "");
    // What the box has works.
    EXPECT_THAT(s.tn->run("case \"$(mount)\" in *' /tmp '*) echo \"in\";; esac"), HasSubstr("in"));
    EXPECT_THAT(s.tn->run("ls -l /etc/profile"), HasSubstr("/etc/profile"));
    const std::vector<std::string> v = s.box->commandViolations();
    for (const char *name : {"printf", "grep", "wc", "cat"})
        EXPECT_TRUE(std::any_of(v.begin(), v.end(), [&](const std::string &l) {
            return l.find(name) != l.npos;
        })) << name;
    EXPECT_FALSE(std::any_of(v.begin(), v.end(), [](const std::string &l) {
        return l.find("'ls'") != l.npos || l.find("case") != l.npos;
    }));
}

TEST(OldUserland, TarExitsZeroAndSkipsLongNames) {
    BL_REQUIRE_SIMBOX();
    LoggedIn s(OldUserland());
    const std::string longName(120, 'n');
    s.box->writeFile("/hdd/src/short", "s");
    s.box->writeFile("/hdd/src/" + longName, "l");
    const std::string out = s.tn->run("cd /hdd/src; tar -cvf /hdd/t.tar .; echo \"rc=$?\"; cd /");
    EXPECT_THAT(out, HasSubstr("tar: Names longer than 100 chars not supported."));
    EXPECT_THAT(out, HasSubstr("./short"));
    EXPECT_THAT(out, HasSubstr("rc=0"));
    const std::string x =
        s.tn->run("mkdir /hdd/dst; cd /hdd/dst; tar -xvf /hdd/t.tar; echo \"rc=$?\"; cd /");
    EXPECT_THAT(x, HasSubstr("rc=0"));
    EXPECT_TRUE(s.box->exists("/hdd/dst/short"));
    EXPECT_FALSE(s.box->exists("/hdd/dst/" + longName));
    // A missing archive: a message, and still 0.
    EXPECT_THAT(s.tn->run("tar -xvf /hdd/none.tar; echo \"rc=$?\""), HasSubstr("rc=0"));
}

TEST(OldUserland, TarOntoAFullMediumOnlyPrintsTheWriteError) {
    BL_REQUIRE_SIMBOX();
    SimBox::Options o = OldUserland();
    o.hddFreeKb = 4;
    LoggedIn s(o);
    s.box->writeFile("/tmp/src/big", std::string(64 * 1024, 'b'));
    const std::string out = s.tn->run("cd /tmp/src; tar -cvf /hdd/t.tar .; echo \"rc=$?\"; cd /");
    EXPECT_THAT(out, HasSubstr("No space left on device"));
    EXPECT_THAT(out, HasSubstr("rc=0"));
}

TEST(OldUserland, WgetSendsTheLoginAsWritten) {
    BL_REQUIRE_SIMBOX();
    SimBox::Options o = OldUserland();
    o.password = "%41 b@c?d#e:f";
    LoggedIn s(o);
    // As written: "%41" is not "A".
    EXPECT_THAT(s.tn->run("wget -O /dev/null 'http://root:%41 b@c?d#e:f@" + s.box->ip() +
                          "/cgi-bin/admin?command=standby'; echo \"rc=$?\""),
                HasSubstr("rc=0"));
    EXPECT_TRUE(s.box->inStandby());
    EXPECT_THAT(s.tn->run("wget -O /dev/null 'http://root:A b@c?d#e:f@" + s.box->ip() +
                          "/cgi-bin/reloadSettings'; echo \"rc=$?\""),
                HasSubstr("rc=1"));
    ASSERT_EQ(s.box->webRequests().size(), 1u);
}

// The old wget opens its -O file first and unlinks it when the request fails; "-O -" writes to
// standard output, which it never unlinks.
TEST(OldUserland, WgetUnlinksItsOutputFileWhenTheRequestFails) {
    BL_REQUIRE_SIMBOX();
    LoggedIn s(OldUserland());
    const std::string url = "'http://root:" + s.box->password() + "@" + s.box->ip();
    EXPECT_THAT(s.tn->run("wget -O /tmp/page " + url + "/cgi-bin/reloadSettings'; echo \"rc=$?\""),
                HasSubstr("rc=0"));
    EXPECT_EQ(s.box->readFile("/tmp/page"), "+ok\n");
    s.box->refuseWebLogin();
    EXPECT_THAT(s.tn->run("wget -O /tmp/page " + url + "/cgi-bin/reloadSettings'; echo \"rc=$?\""),
                HasSubstr("rc=1"));
    EXPECT_FALSE(s.box->exists("/tmp/page"));
    EXPECT_THAT(
        s.tn->run("wget -O - " + url + "/cgi-bin/reloadSettings' >/dev/null; echo \"rc=$?\""),
        HasSubstr("rc=1"));
    struct stat st {};
    ASSERT_EQ(::lstat(s.box->path("/dev/null").c_str(), &st), 0);
    EXPECT_TRUE(S_ISCHR(st.st_mode));
    EXPECT_TRUE(s.box->webRequests().size() == 1u) << "a refused login reached the interface";
}

// BusyBox 1.1.x's umount does not find the stick's device node: only the mount point unmounts.
TEST(OldUserland, UmountRefusesTheStickNodeButNotItsMountPoint) {
    BL_REQUIRE_SIMBOX();
    SimBox::Options o = OldUserland();
    o.usb = UsbStick::Disc;
    LoggedIn s(o);
    s.tn->run("mount " + kNode + "disc /mnt/usb");
    EXPECT_THAT(s.tn->run("mount"), HasSubstr(kNode + "disc on /mnt/usb "));
    EXPECT_THAT(s.tn->run("umount " + kNode + "disc"),
                HasSubstr("Couldn't umount " + kNode + "disc: Invalid argument"));
    EXPECT_TRUE(s.box->exists("/etc/simbox/usb/mounted"));
    EXPECT_EQ(s.tn->run("umount /mnt/usb; echo \"rc=$?\""), "rc=0\n");
    EXPECT_THAT(s.tn->run("umount /mnt/usb"), HasSubstr("Invalid argument"));
}

TEST(OldUserland, TarSkipsSocketsAndFailsOnlyWhereItStops) {
    BL_REQUIRE_SIMBOX();
    SimBox::Options o = OldUserland();
    o.hddFreeKb = 16;
    LoggedIn s(o);
    s.box->writeFile("/tmp/src/a", "a");
    s.tn->run("mkdir /tmp/src/run");
    ASSERT_EQ(runProcess({"/usr/bin/python3", "-c",
                          "import socket,sys; socket.socket(socket.AF_UNIX).bind(sys.argv[1])",
                          s.box->path("/tmp/src/run/x.sock")})
                  .exitCode,
              0);
    const std::string out = s.tn->run("cd /tmp/src; tar -cvf /tmp/t.tar .; echo \"rc=$?\"; cd /");
    EXPECT_THAT(out, HasSubstr("tar: ./run/x.sock: socket ignored"));
    EXPECT_THAT(out, HasSubstr("rc=0"));
    // The archive cannot be created: 1.
    EXPECT_THAT(s.tn->run("cd /tmp/src; tar -cvf /none/t.tar .; echo \"rc=$?\"; cd /"),
                HasSubstr("rc=1"));
    // Unpacking stops on the full medium: 1.
    s.box->writeFile("/tmp/big/b", std::string(64 * 1024, 'b'));
    s.tn->run("cd /tmp/big; tar -cvf /tmp/big.tar .; cd /");
    const std::string x =
        s.tn->run("mkdir /hdd/dst; cd /hdd/dst; tar -xvf /tmp/big.tar; echo \"rc=$?\"; cd /");
    EXPECT_THAT(x, HasSubstr("No space left on device"));
    EXPECT_THAT(x, HasSubstr("rc=1"));
}

// A script (the un and go scripts) runs under the same commands as the login shell, whether it
// is started by its path or with sh; --home starts the login shell in root's home.
TEST(OldUserland, ScriptsRunUnderTheBoxsCommandsAndTheShellStartsAtHome) {
    BL_REQUIRE_SIMBOX();
    SimBox::Options o = OldUserland();
    o.home = "/root";
    LoggedIn s(o);
    EXPECT_EQ(s.tn->run("pwd; echo \"$HOME\""), "/root\n/\n");
    s.box->writeFile("/tmp/script",
                     "#!/bin/sh\necho \"args $1 $2\"\ngrep x /etc/passwd\n"
                     "echo \"rc=$?\"\nmkdir /tmp/made && echo made\n",
                     0755);
    for (const std::string start : {"/tmp/script one two", "cd /tmp; sh script one two; cd /"}) {
        SCOPED_TRACE(start);
        s.box->removeFile("/tmp/made");
        const std::string out = s.tn->run(start);
        EXPECT_THAT(out, HasSubstr("args one two"));
        EXPECT_THAT(out, HasSubstr("sh: grep: not found"));
        EXPECT_THAT(out, HasSubstr("rc=127"));
        EXPECT_THAT(out, HasSubstr("made"));
    }
}

// The old ls: an eight-character group runs into a size of nine digits or more.
TEST(OldUserland, LsLongRunsAnEightCharacterGroupIntoTheSize) {
    BL_REQUIRE_SIMBOX();
    LoggedIn s(OldUserland());
    s.box->writeFile("/etc/group", "rootgrp8:x:0:\n");
    s.box->writeFile("/hdd/big", "");
    ASSERT_EQ(::truncate(s.box->path("/hdd/big").c_str(), 123456789), 0);
    s.box->writeFile("/hdd/small", "12345");
    EXPECT_THAT(s.tn->run("ls -l /hdd/big"), HasSubstr(" root     rootgrp8123456789 "));
    EXPECT_THAT(s.tn->run("ls -l /hdd/small"), HasSubstr(" root     rootgrp8        5 "));
    EXPECT_THAT(s.tn->run("ls /hdd"), HasSubstr("small"));
}

TEST(SimBoxFaults, CutOutputStillCarriesEveryByte) {
    BL_REQUIRE_SIMBOX();
    LoggedIn s;
    s.box->cutTelnetOutput("MARK", 2);
    EXPECT_EQ(s.tn->run("echo MARK-one; echo MA; echo RK-two"), "MARK-one\nMA\nRK-two\n");
    // In the echo of the command line and in its output; "MA" + "RK" is no mark.
    EXPECT_EQ(s.box->cutsMade(), 2);
    s.box->cutTelnetOutput("MARK", 20);
    EXPECT_EQ(s.tn->run("echo MARK"), "MARK\n");
    EXPECT_EQ(s.box->cutsMade(), 2) << "no cut beyond the line that holds the mark";
}

TEST(OldUserland, DfInTheLayoutOfBusyBox100) {
    BL_REQUIRE_SIMBOX();
    LoggedIn s(OldUserland());
    const std::string out = s.tn->run("df");
    // The long device name runs into the size column, on the same line as its mount point.
    EXPECT_THAT(out, HasSubstr("/dev/ide/host0/bus0/target0/lun0/part1 39062500"));
    EXPECT_THAT(out, ::testing::ContainsRegex("part1 39062500 +[0-9]+ +[0-9]+ +[0-9]+% /hdd"));
}

} // namespace
