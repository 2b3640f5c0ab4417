// The simulated box answers as the program expects: telnet login dialogue and shell, FTP,
// the web interface from the box's shell, PowerPC programs, several instances, a clean stop.

#include "tests/box/box_test_util.h"
#include "tests/support/CaseNames.h"
#include "tests/support/NeedsRoot.h"

#include <gmock/gmock.h>

#include <filesystem>
#include <fstream>
#include <set>
#include <sys/stat.h>
#include <thread>

using namespace bl::test;
using ::testing::HasSubstr;
using ::testing::Not;
using ::testing::StartsWith;

namespace {

// The password of each case reaches the box through telnet, FTP and basic authentication.
class LoginPasswords : public ::testing::TestWithParam<std::string> {};

TEST_P(LoginPasswords, SessionLoginSetsPromptAndRunsCommands) {
    BL_REQUIRE_SIMBOX();
    SimBox::Options o;
    o.oldUserland = false; // the box's own tests probe it with every applet
    o.password = GetParam();
    auto box = SimBox::start(o);
    TelnetProbe tn(box->ip());
    // The box's own prompt holds "~ >" in the home folder, before the program changes it.
    std::string greeting = tn.readUntil("login");
    EXPECT_THAT(greeting, HasSubstr("login"));
    tn.send(box->user() + "\r");
    EXPECT_THAT(tn.readUntil("Password"), HasSubstr("Password"));
    tn.send(box->password() + "\r");
    std::string shell = tn.readUntil("~ >");
    EXPECT_THAT(shell, HasSubstr("~ >"));
    EXPECT_THAT(shell, Not(HasSubstr(box->password()))) << "the password must not be echoed";
    tn.send("PS1=\"BL>\"\r");
    std::string afterPs1 = tn.readUntil("\nBL>");
    EXPECT_THAT(afterPs1, HasSubstr("PS1=\"BL>\"")) << "the shell echoes what it gets";
    EXPECT_THAT(afterPs1, HasSubstr("\nBL>"));
    EXPECT_EQ(tn.run("pwd"), "/\n") << "the shell starts in /";
    EXPECT_EQ(tn.run("echo one; echo two"), "one\ntwo\n");
    EXPECT_THAT(tn.run("ls /"), HasSubstr("tmp"));

    auto ftpResult = ftp(*box, {"pwd"});
    ASSERT_EQ(ftpResult.size(), 1u);
    EXPECT_THAT(ftpResult[0], HasSubstr("257 \"/\""));
}

INSTANTIATE_TEST_SUITE_P(Passwords, LoginPasswords,
                         ::testing::Values("quillfen", "with blanks  inside",
                                           "semi;colon$(dollar)'single'\"double\""),
                         ::bl::test::namedBy([](const std::string &password) { return password; }));

TEST(SimBoxLogin, WrongPasswordIsIncorrectAndAsksAgain) {
    BL_REQUIRE_SIMBOX();
    auto box = SimBox::start(TodaysUserland());
    TelnetProbe tn(box->ip());
    tn.readUntil("login");
    tn.send("root\r");
    tn.readUntil("Password");
    tn.send("not the password\r");
    // The refusal is followed by a new login prompt, and a right login then works.
    std::string refusal = tn.readUntil("login");
    EXPECT_THAT(refusal, HasSubstr("Login incorrect"));
    EXPECT_THAT(refusal.substr(refusal.find("incorrect")), HasSubstr("login"));
    tn.send("root\r");
    tn.readUntil("Password");
    tn.send(box->password() + "\r");
    EXPECT_THAT(tn.readUntil("~ >"), HasSubstr("~ >"));
}

TEST(SimBoxFaults, DelayedTextIsNotLostWhenTheBoxReboots) {
    BL_REQUIRE_SIMBOX();
    auto box = SimBox::start();
    TelnetProbe tn(box->ip());
    ASSERT_TRUE(tn.login(box->user(), box->password()));
    const int boots = box->boots();
    // Longer than the box takes to go down: the last words are still held back by the delay
    // (or not yet relayed at all) when the reboot ends the session.
    box->setFault("delay_ms", "1500");
    tn.send("echo LAST-$((1+1))WORDS; echo reboot > /dev/dbox/fp0\r");
    const std::string out = tn.readUntil("LAST-2WORDS", std::chrono::seconds(20));
    EXPECT_THAT(out, HasSubstr("LAST-2WORDS")) << out;
    box->setFault("delay_ms", "0");
    EXPECT_TRUE(box->waitForReboot(boots));
}

TEST(SimBoxFtp, UploadListSizeChmodRunDownload) {
    BL_REQUIRE_SIMBOX();
    LoggedIn s;
    Scratch local;
    const std::string script = "#!/bin/sh\necho \"script ran in $(pwd)\"\n";
    std::string src = local.file("tool.sh", script);
    // "tmp/tool" relative to the FTP starting folder is /tmp/tool on the box.
    auto r = ftp(*s.box, {"put:" + src + ":tmp/tool", "nlst:/tmp", "size:/tmp/tool",
                          "site:chmod 755 /tmp/tool", "get:/tmp/tool:" + local.path("back")});
    ASSERT_EQ(r.size(), 5u);
    EXPECT_THAT(r[0], HasSubstr("226"));
    EXPECT_EQ(r[1], "OK tool");
    EXPECT_EQ(r[2], "OK 213 " + std::to_string(script.size()));
    EXPECT_THAT(r[3], HasSubstr("200"));
    EXPECT_THAT(r[4], HasSubstr("226"));
    EXPECT_EQ(local.read("back"), script);
    EXPECT_EQ(s.box->readFile("/tmp/tool"), script);
    struct stat st {};
    ASSERT_EQ(stat(s.box->path("/tmp/tool").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0755u);
    EXPECT_EQ(s.tn->run("/tmp/tool"), "script ran in /\n");

    // Errors carry the server's reply.
    auto bad = ftp(*s.box, {"size:/tmp/none", "get:/tmp/none:" + local.path("none")});
    ASSERT_EQ(bad.size(), 2u);
    EXPECT_THAT(bad[0], HasSubstr("ERR 550"));
    EXPECT_THAT(bad[1], HasSubstr("ERR 550"));
}

// The fault of a box that sends more than it holds: exactly that many bytes more, after the
// file's own bytes or the folder's names; SIZE stays the file's.
TEST(SimBoxFtp, SendExtraBytesAddsThatManyToDownloadsAndListings) {
    BL_REQUIRE_SIMBOX();
    LoggedIn s;
    Scratch local;
    s.box->writeFile("/tmp/f", "12345");
    s.box->setFault("ftp_send_extra_bytes", "100000");
    auto r = ftp(*s.box, {"size:/tmp/f", "get:/tmp/f:" + local.path("back"), "nlst:/tmp"});
    ASSERT_EQ(r.size(), 3u);
    EXPECT_EQ(r[0], "OK 213 5");
    EXPECT_THAT(r[1], HasSubstr("226"));
    const std::string back = local.read("back");
    ASSERT_EQ(back.size(), 100005u);
    EXPECT_EQ(back.substr(0, 5), "12345");
    EXPECT_EQ(back.substr(5), std::string(100000, '\0'));
    EXPECT_THAT(r[2], StartsWith("OK f|extra-000000001|extra-000000002|"));
    s.box->setFault("ftp_send_extra_bytes", "0");
    EXPECT_EQ(ftp(*s.box, {"nlst:/tmp"}).at(0), "OK f");
}

TEST(SimBoxFtp, WrongPasswordIsRefused) {
    BL_REQUIRE_SIMBOX();
    auto box = SimBox::start(TodaysUserland());
    ProcessResult r = runProcess({"/usr/bin/python3", BL_FTP_PROBE, box->ip(), "root", "pwd"},
                                 {{"FTP_PASSWORD", "wrong"}});
    EXPECT_NE(r.exitCode, 0);
    EXPECT_THAT(r.err, HasSubstr("530"));
}

TEST(SimBoxWeb, EveryPathFromTheBoxShellIsLogged) {
    BL_REQUIRE_SIMBOX();
    SimBox::Options o;
    o.oldUserland = false; // the box's own tests probe it with every applet
    o.password = "pass with;$(x)";
    LoggedIn s(o);
    // The program sends the login as it stands; BusyBox wget takes percent-escapes in it.
    const std::string auth = "root:pass%20with%3B%24(x)@" + s.box->ip();
    const std::string head = "wget -O /dev/null \"http://" + auth;
    struct Case {
        std::string path;
        std::string query;
    };
    const std::vector<Case> cases = {
        {"/cgi-bin/xmessage", "timeout=360&caption=Brimmerlode&body=Flashing%20my%20image.img"},
        {"/cgi-bin/admin", "command=standby"},
        {"/cgi-bin/reloadSettings", ""},
        {"/cgi-bin/reloadUserBouquets", ""},
        {"/cgi-bin/reloadTimerList", ""},
    };
    for (const auto &c : cases) {
        std::string out = s.tn->run(head + c.path + (c.query.empty() ? "" : "?" + c.query) + "\"");
        EXPECT_THAT(out, HasSubstr("saved")) << c.path;
    }
    auto log = s.box->webRequests();
    ASSERT_EQ(log.size(), cases.size());
    for (size_t i = 0; i < cases.size(); ++i) {
        EXPECT_EQ(log[i].path, cases[i].path);
        EXPECT_EQ(log[i].query, cases[i].query);
        EXPECT_EQ(log[i].user, "root");
        EXPECT_EQ(log[i].number, static_cast<int>(i) + 1);
    }
    EXPECT_EQ(log[0].param("body"), "Flashing my image.img");
    EXPECT_EQ(log[0].param("timeout"), "360");
    EXPECT_EQ(log[0].param("caption"), "Brimmerlode");
    EXPECT_EQ(log[1].param("command"), "standby");
    EXPECT_TRUE(s.box->inStandby());

    // A wrong password gets 401 and is not a logged request.
    std::string refused =
        s.tn->run("wget -O /dev/null http://root:wrong@" + s.box->ip() + "/cgi-bin/reloadSettings");
    EXPECT_THAT(refused, HasSubstr("401"));
    EXPECT_EQ(s.box->webRequests().size(), cases.size());

    // The reboot request answers first (the prompt comes back), then the box reboots like the
    // front panel: the session ends and the box comes back.
    int boots = s.box->boots();
    std::string rebootOut =
        s.tn->run("wget -O /dev/null \"http://" + auth + "/cgi-bin/admin?command=reboot\"");
    EXPECT_THAT(rebootOut, HasSubstr("saved"));
    EXPECT_EQ(s.box->webRequests().back().param("command"), "reboot");
    ASSERT_TRUE(s.box->waitForReboot(boots));
    s.tn->readUntil("never printed", std::chrono::seconds(2));
    EXPECT_TRUE(s.tn->closedByBox());
    EXPECT_FALSE(s.box->inStandby()) << "a reboot ends the standby";
}

TEST(SimBoxPowerPc, ProgramUploadedOverFtpRunsInsideTheBox) {
    BL_REQUIRE_SIMBOX();
    LoggedIn s;
    auto r = ftp(*s.box,
                 {std::string("put:") + BL_PPC_HELLO + ":/tmp/hello", "site:chmod 755 /tmp/hello"});
    ASSERT_EQ(r.size(), 2u);
    EXPECT_THAT(r[0], HasSubstr("226"));
    EXPECT_THAT(r[1], HasSubstr("200"));
    EXPECT_EQ(s.tn->run("/tmp/hello; echo status=$?"), "ppc says: machine=ppc\nstatus=7\n");
    EXPECT_EQ(s.tn->run("cd /tmp; ./hello >/dev/null; echo $?; cd /"), "7\n");
}

// Processes whose command line names the instance folder, loop devices backed by files in it.
std::vector<int> processesOf(const std::string &inst) {
    std::vector<int> pids;
    for (const auto &e : std::filesystem::directory_iterator("/proc")) {
        std::string name = e.path().filename().string();
        if (name.find_first_not_of("0123456789") != std::string::npos)
            continue;
        std::ifstream in(e.path() / "cmdline", std::ios::binary);
        std::string cmd((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        if (cmd.find(inst) != std::string::npos)
            pids.push_back(std::stoi(name));
    }
    return pids;
}

std::vector<std::string> loopsOf(const std::string &inst) {
    std::vector<std::string> loops;
    for (const auto &e : std::filesystem::directory_iterator("/sys/block")) {
        std::ifstream in(e.path() / "loop/backing_file");
        std::string file;
        if (in && std::getline(in, file) && file.find(inst) != std::string::npos)
            loops.push_back(e.path().filename().string());
    }
    return loops;
}

TEST(SimBoxInstances, TwoAtOnceAndStopLeavesNothing) {
    BL_REQUIRE_SIMBOX();
    LoggedIn a;
    LoggedIn b;
    EXPECT_NE(a.box->ip(), b.box->ip());
    // Each session reaches its own box.
    a.tn->run("echo a > /tmp/which");
    b.tn->run("echo b > /tmp/which");
    EXPECT_EQ(a.tn->run("cat /tmp/which"), "a\n");
    EXPECT_EQ(b.tn->run("cat /tmp/which"), "b\n");
    EXPECT_NE(a.box->root(), b.box->root());

    // A SquashFS loop mount, as the image unpack makes it, then stop.
    Scratch local;
    std::filesystem::create_directories(local.path("tree/etc"));
    local.file("tree/etc/issue", "squashed\n");
    ProcessResult mk = runProcess(
        {"/usr/bin/mksquashfs", local.path("tree"), local.path("sq"), "-quiet", "-noappend"});
    ASSERT_EQ(mk.exitCode, 0) << mk.err;
    ASSERT_EQ(ftp(*a.box, {"put:" + local.path("sq") + ":/hdd/sqsh.tmp"}).size(), 1u);
    EXPECT_EQ(a.tn->run("cd /hdd; mkdir sqshdir; mount -t squashfs -o loop sqsh.tmp sqshdir; "
                        "cat sqshdir/etc/issue; cd /"),
              "squashed\n");
    EXPECT_THAT(a.tn->run("mount"), HasSubstr("sqshdir"));
    const std::string inst = std::filesystem::path(a.box->root()).parent_path().string();
    EXPECT_FALSE(processesOf(inst).empty());
    EXPECT_EQ(loopsOf(inst).size(), 1u);
    const std::string view = a.box->path("/");

    a.box->stop();
    EXPECT_TRUE(processesOf(inst).empty());
    EXPECT_TRUE(loopsOf(inst).empty());
    EXPECT_FALSE(std::filesystem::exists(inst));
    EXPECT_FALSE(std::filesystem::exists(view)) << "the box's mount namespace is gone";
    a.tn->readUntil("never printed", std::chrono::seconds(2));
    EXPECT_TRUE(a.tn->closedByBox());
    // The other box is untouched.
    EXPECT_EQ(b.tn->run("cat /tmp/which"), "b\n");
}

TEST(SimBoxInstances, BoxEndsWithTheProcessThatStartedIt) {
    BL_REQUIRE_SIMBOX();
    // A child process starts a box and dies without stopping it (as a crashed test would).
    ProcessResult r = runProcess(
        {"/bin/sh", "-c", SimBox::command() + " start --owner-pid $$ | sed -n s/SIMBOX_CTL=//p"});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    const std::string ctl = r.out.substr(0, r.out.find('\n'));
    ASSERT_FALSE(ctl.empty());
    bool gone = false;
    for (int i = 0; i < 250 && !gone; ++i) {
        std::ifstream state(ctl + "/state");
        std::string s;
        gone = !state || !std::getline(state, s) || s == "stopped";
        if (!gone)
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    EXPECT_TRUE(gone) << "the box outlived its owner";
    // What it left is removed by the next start on its address, or by cleanup.
    for (int i = 0; i < 100 && std::filesystem::exists(ctl); ++i) {
        ProcessResult clean = runProcess({SimBox::command(), "cleanup"});
        EXPECT_EQ(clean.exitCode, 0) << clean.err;
        if (std::filesystem::exists(ctl))
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    EXPECT_FALSE(std::filesystem::exists(ctl));
}

} // namespace

TEST(SimBoxOptions, RunningImageIsThereAfterTheFirstBoot) {
    BL_SKIP_UNLESS(bl::test::SimBox::canRun(), "needs root");
    bl::test::SimBox::Options options;
    options.oldUserland = false;
    options.runningImage = "Gemini 4.2";
    auto box = bl::test::SimBox::start(options);
    EXPECT_EQ(box->readFile("/Image.info"), "name=Gemini 4.2\n");
}
