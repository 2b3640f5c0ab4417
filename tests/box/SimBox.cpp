/*
 * Runs a simulated box through an external command-line program and gives tests a handle on it.
 * Starting an instance turns options into arguments, runs the command and takes the id, address
 * and directories from the KEY=value lines it prints. After that, actions such as reboot, power-on
 * and setting faults are further runs of the command with that id, while state, logs and flash
 * contents are read straight from files under the control directory. These runs go through
 * runProcess, which gathers output under a deadline. Stopping happens once, by call or on
 * destruction, and may first report forbidden shell commands as test failures.
 */
#include "tests/box/SimBox.h"
#include "tests/support/NeedsRoot.h"

#include <QByteArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QString>
#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <poll.h>
#include <sstream>
#include <stdexcept>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

#ifndef BL_SIMBOX_COMMAND
// A relative path, so it holds only when the tests run from the matching working directory; the
// SIMBOX environment variable overrides it.
#define BL_SIMBOX_COMMAND "tests/box/simbox"
#endif

// POSIX leaves it to the program to declare this; runProcess copies from it to build the child's
// environment.
extern char **environ;

namespace fs = std::filesystem;

namespace bl::test {

namespace {

// The two areas lie back to back in flash.bin: the first starts at offset 0, the second at
// 6291456, and together they end at 8126464, the bound that writeFlash enforces.
constexpr long long kCramfsSize = 6291456;
constexpr long long kJffsSize = 1835008;
constexpr long long kFlashSize = kCramfsSize + kJffsSize;

// Throws when the file cannot be opened; an empty file is no error and gives an empty string.
std::string readWhole(const std::string &path) {
    std::ifstream in(path, std::ios::binary);
    if (!in)
        throw std::runtime_error("cannot read " + path);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

// The buffer is sized for the full length and then cut to what was really read, so a file that
// ends early gives a shorter string and no zero padding. With a flash.bin of 7000000 bytes,
// jffsPartition would return 708544 bytes.
std::string readRange(const std::string &path, long long offset, long long length) {
    std::ifstream in(path, std::ios::binary);
    if (!in)
        throw std::runtime_error("cannot read " + path);
    in.seekg(offset);
    std::string data(static_cast<size_t>(length), '\0');
    in.read(data.data(), length);
    data.resize(static_cast<size_t>(in.gcount()));
    return data;
}

void writeWhole(const std::string &path, const std::string &bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    if (!out)
        throw std::runtime_error("cannot write " + path);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    if (!out)
        throw std::runtime_error("cannot write " + path);
}

std::string trim(std::string s) {
    while (!s.empty() && (s.back() == '\n' || s.back() == '\r' || s.back() == ' '))
        s.pop_back();
    return s;
}

// Treats a file that cannot be opened as empty, so readers of the control directory need no
// special case for a log or counter that has not been written yet.
std::string fileOrEmpty(const std::string &path) {
    try {
        return readWhole(path);
    } catch (const std::runtime_error &) {
        return {};
    }
}

// These words are part of the command's interface: start passes them after --usb and setUsbStick
// passes them to the usb subcommand.
std::string usbLayout(UsbStick s) {
    switch (s) {
    case UsbStick::None:
        return "none";
    case UsbStick::Disc:
        return "disc";
    case UsbStick::Part1:
        return "part1";
    case UsbStick::Blank:
        return "blank";
    case UsbStick::Partitioned:
        return "partitioned";
    }
    // Reached only for a value outside the enumeration. With no default label above, compilers can
    // warn when a new enumerator has no case.
    return "none";
}

} // namespace

// A missing parameter and one sent empty both give an empty string; look in params itself to tell
// them apart.
std::string WebRequest::param(const std::string &name) const {
    auto it = params.find(name);
    return it == params.end() ? std::string() : it->second;
}

// Runs a program to its end and collects both output streams. argv[0] must be a path, because
// execve does not search PATH. Entries in env replace inherited variables of the same name.
// exitCode is set only after a normal exit; after a timeout or death by a signal it keeps its
// initial value.
ProcessResult runProcess(const std::vector<std::string> &argv,
                         const std::map<std::string, std::string> &env,
                         std::chrono::milliseconds timeout) {
    if (argv.empty())
        throw std::invalid_argument("runProcess: no program");
    int outPipe[2];
    int errPipe[2];
    // Close-on-exec keeps these descriptors out of programs started at the same time from other
    // threads. A stray copy of a write end would hold back the end of file that the read loop
    // waits for.
    if (pipe2(outPipe, O_CLOEXEC) != 0)
        throw std::runtime_error("pipe failed");
    if (pipe2(errPipe, O_CLOEXEC) != 0) {
        close(outPipe[0]);
        close(outPipe[1]);
        throw std::runtime_error("pipe failed");
    }
    // Everything the child needs is prepared before fork().
    std::vector<std::string> envStrings;
    // Overridden names are left out here, otherwise the child would get the variable twice and
    // could pick up the inherited value.
    for (char **e = environ; *e; ++e) {
        std::string entry(*e);
        std::string key = entry.substr(0, entry.find('='));
        if (!env.count(key))
            envStrings.push_back(entry);
    }
    for (const auto &[k, v] : env)
        envStrings.push_back(k + "=" + v);
    // These arrays only point into argv and envStrings. Both must stay unchanged until the fork;
    // adding to envStrings after this could move its strings and leave dangling pointers.
    std::vector<char *> cargv;
    for (const auto &a : argv)
        cargv.push_back(const_cast<char *>(a.c_str()));
    cargv.push_back(nullptr);
    std::vector<char *> cenv;
    for (const auto &e : envStrings)
        cenv.push_back(const_cast<char *>(e.c_str()));
    cenv.push_back(nullptr);

    pid_t pid = fork();
    if (pid < 0)
        throw std::runtime_error("fork failed");
    if (pid == 0) {
        // Standard input comes from /dev/null, so a child that reads it sees end of file at once
        // and does not wait on the terminal of the test run. The descriptors made by dup2 do not
        // inherit close-on-exec and so survive execve.
        int devnull = open("/dev/null", O_RDONLY);
        dup2(devnull, 0);
        dup2(outPipe[1], 1);
        dup2(errPipe[1], 2);
        // execve returns only on failure. 127 is the shell's code for a command that was not
        // found, and _exit skips the parent's exit handlers and buffered output, which the fork
        // copied.
        execve(cargv[0], cargv.data(), cenv.data());
        _exit(127);
    }
    // The parent must give up its write ends, or reads would never report end of file after the
    // child exits.
    close(outPipe[1]);
    close(errPipe[1]);
    ProcessResult result;
    pollfd fds[2] = {{outPipe[0], POLLIN, 0}, {errPipe[0], POLLIN, 0}};
    // Counts the pipes not yet at end of file; from here on the name hides the open() system call.
    int open = 2;
    // One deadline covers the whole run, so a child that keeps printing cannot extend it. The
    // steady clock ignores changes to the system time.
    auto deadline = std::chrono::steady_clock::now() + timeout;
    bool killed = false;
    while (open > 0) {
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        // The remainder is cut to whole milliseconds, so less than 1 ms left already counts as
        // expired. Leaving the loop still passes through waitpid below, which reaps the killed
        // child.
        if (left.count() <= 0) {
            kill(pid, SIGKILL);
            killed = true;
            break;
        }
        int r = poll(fds, 2, static_cast<int>(left.count()));
        if (r < 0 && errno == EINTR)
            continue;
        if (r < 0)
            break;
        for (int i = 0; i < 2; ++i) {
            // A hang-up can be reported while data is still in the pipe, so it leads to a read
            // like any other event; only a read that returns no data ends the stream.
            if (fds[i].fd < 0 || !(fds[i].revents & (POLLIN | POLLHUP | POLLERR)))
                continue;
            char buf[4096];
            ssize_t n = read(fds[i].fd, buf, sizeof buf);
            if (n > 0) {
                (i == 0 ? result.out : result.err).append(buf, static_cast<size_t>(n));
            } else {
                close(fds[i].fd);
                // poll ignores negative descriptors, so this takes the finished pipe out of later
                // rounds and keeps the cleanup loop from closing it twice.
                fds[i].fd = -1;
                --open;
            }
        }
    }
    // Something is left to close only when the loop ended early, by the deadline or a failed poll.
    for (auto &f : fds)
        if (f.fd >= 0)
            close(f.fd);
    int status = 0;
    // A signal can interrupt the wait, so it is repeated; without it the child would stay behind
    // as a zombie.
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    if (!killed && WIFEXITED(status))
        result.exitCode = WEXITSTATUS(status);
    return result;
}

// An empty SIMBOX variable counts as unset.
std::string SimBox::command() {
    if (const char *c = getenv("SIMBOX"); c && *c)
        return c;
    return BL_SIMBOX_COMMAND;
}

// The command is checked as a path, so a bare name that only PATH could resolve counts as absent,
// in line with how runProcess starts it.
bool SimBox::canRun() {
    const bool can = geteuid() == 0 && access(command().c_str(), X_OK) == 0;
    // A run that requires every box test fails the test that asked, whatever it does next (a
    // test that then skips still counts as failed).
    if (!can && rootTestsRequired())
        ADD_FAILURE() << "the simulated box cannot run here (it needs root and " << command()
                      << "); run the tests as root, or scripts/test --no-box";
    return can;
}

// Only std::runtime_error leads to another try. Others, such as the std::invalid_argument that
// std::stoi throws on a malformed id, reach the caller from the first attempt.
std::unique_ptr<SimBox> SimBox::start(const Options &o) {
    // Many boxes starting at once on a loaded machine now and then fail to come up (a server
    // that misses its start deadline); a box that fails three times in a row is an error.
    for (int attempt = 1;; ++attempt) {
        try {
            return startOnce(o);
        } catch (const std::runtime_error &) {
            if (attempt == 3)
                throw;
        }
    }
}

std::unique_ptr<SimBox> SimBox::startOnce(const Options &o) {
    std::vector<std::string> args = {command(),        "start",
                                     "--owner-pid",    std::to_string(getpid()),
                                     "--user",         o.user,
                                     "--reboot-delay", std::to_string(o.rebootDelayMs),
                                     "--tmp-size",     std::to_string(o.tmpSizeKb),
                                     "--hdd-size",     std::to_string(o.hddSizeKb),
                                     "--usb",          usbLayout(o.usb),
                                     "--usb-size",     std::to_string(o.usbSizeKb),
                                     "--firmware",     o.firmware,
                                     "--flash",        o.norFlash ? "nor" : "plain",
                                     "--userland",     o.oldUserland ? "old" : "new"};
    if (!o.hdd)
        args.push_back("--no-hdd");
    // The test is for presence, not value: a free size of 0 is still passed on as --hdd-free 0,
    // while an unset one leaves the switch out.
    if (o.hddFreeKb)
        args.insert(args.end(), {"--hdd-free", std::to_string(*o.hddFreeKb)});
    if (o.usbFreeKb)
        args.insert(args.end(), {"--usb-free", std::to_string(*o.usbFreeKb)});
    // Three cases: unset adds no switch, an empty string asks for no version at all, and other
    // text becomes the version line.
    if (o.versionFile) {
        if (o.versionFile->empty())
            args.push_back("--no-version");
        else
            args.insert(args.end(), {"--version-line", *o.versionFile});
    }
    for (const auto &k : o.kernels)
        args.insert(args.end(), {"--kernel", k});
    if (o.runningImage)
        args.insert(args.end(), {"--running-image", *o.runningImage});
    if (!o.sampleSettings)
        args.push_back("--no-settings");
    if (!o.frontPanel)
        args.push_back("--no-front-panel");
    if (!o.home.empty())
        args.insert(args.end(), {"--home", o.home});
    for (const auto &[name, value] : o.faults)
        args.insert(args.end(), {"--fault", name + "=" + value});

    // The password travels in the environment, which keeps it out of the argument list shown by
    // process listings.
    ProcessResult r = runProcess(args, {{"SIMBOX_PASSWORD", o.password}});
    if (r.exitCode != 0)
        throw std::runtime_error("simbox start failed: " + r.err + r.out);
    std::unique_ptr<SimBox> box(new SimBox());
    std::istringstream lines(r.out);
    std::string line;
    // Each line is split at its first '=', so a value may itself contain one. Lines without '='
    // and unknown keys are skipped, which lets the command print other text too.
    while (std::getline(lines, line)) {
        auto eq = line.find('=');
        if (eq == std::string::npos)
            continue;
        std::string key = line.substr(0, eq), value = line.substr(eq + 1);
        if (key == "SIMBOX_ID")
            box->id_ = std::stoi(value);
        else if (key == "SIMBOX_IP")
            box->ip_ = value;
        else if (key == "SIMBOX_ROOT")
            box->root_ = value;
        else if (key == "SIMBOX_VIEW")
            box->view_ = value;
        else if (key == "SIMBOX_CTL")
            box->ctl_ = value;
        else if (key == "SIMBOX_PID")
            box->pid_ = std::stoi(value);
    }
    box->user_ = o.user;
    box->password_ = o.password;
    // An id of 0 counts as no instance. This must be set before the check below: if an id was
    // printed but the address or view is missing, the throw destroys the box, and its destructor
    // then stops the instance that did start.
    box->running_ = box->id_ != 0;
    // Violations are reported by stop() only when the old userland is in use as well; with the new
    // one the option has no effect.
    box->checkCommands_ = o.oldUserland && o.checkCommands;
    if (!box->running_ || box->ip_.empty() || box->view_.empty())
        throw std::runtime_error("simbox start printed no instance: " + r.out);
    return box;
}

SimBox::~SimBox() {
    try {
        stop();
    } catch (...) {
        // a destructor must not throw; the box also stops when this process ends
    }
}

namespace {
// A file that cannot be opened gives an empty list. Blank lines are kept, unlike in
// flashViolations.
std::vector<std::string> fileLines(const std::string &path) {
    std::vector<std::string> lines;
    std::ifstream in(path);
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    return lines;
}
} // namespace

std::vector<std::string> SimBox::commandLines() const {
    return fileLines(ctl_ + "/commands.log");
}

std::vector<std::string> SimBox::commandViolations() const {
    return fileLines(ctl_ + "/command-violations");
}

// Calling it again does nothing.
void SimBox::stop() {
    if (!running_)
        return;
    if (checkCommands_) {
        for (const std::string &v : commandViolations())
            ADD_FAILURE() << "the box's shell got a command the box does not have: " << v;
    }
    // Cleared before the command runs, so a stop that fails is not tried again by the destructor,
    // and state() answers "stopped" from here on.
    running_ = false;
    ProcessResult r = runProcess({command(), "stop", std::to_string(id_)});
    if (r.exitCode != 0)
        throw std::runtime_error("simbox stop failed: " + r.err);
}

// Puts the instance id right after the subcommand: on box 7, {"fault", "delay_ms=50"} runs the
// command with fault 7 delay_ms=50. An empty list throws std::out_of_range from at(0), before
// args.begin() + 1 is formed.
std::string SimBox::cli(const std::vector<std::string> &args) const {
    std::vector<std::string> argv = {command()};
    argv.push_back(args.at(0));
    argv.push_back(std::to_string(id_));
    argv.insert(argv.end(), args.begin() + 1, args.end());
    ProcessResult r = runProcess(argv);
    if (r.exitCode != 0)
        throw std::runtime_error("simbox " + args.at(0) + " failed: " + r.err);
    return r.out;
}

// Joins as text because the filesystem library's / operator drops the left side when the right one
// is absolute. With a view of /v, both "etc/x" and "/etc/x" give /v/etc/x.
std::string SimBox::path(const std::string &boxPath) const {
    if (boxPath.empty() || boxPath[0] != '/')
        return view_ + "/" + boxPath;
    return view_ + boxPath;
}

std::string SimBox::readFile(const std::string &boxPath) const {
    return readWhole(path(boxPath));
}

// Does not follow a final symbolic link, so a dangling link exists too. A lookup that fails for
// another reason gives false.
bool SimBox::exists(const std::string &boxPath) const {
    std::error_code ec;
    return fs::symlink_status(path(boxPath), ec).type() != fs::file_type::not_found && !ec;
}

// Creates missing parent directories and replaces an existing file. The mode is set by chmod after
// writing, so neither the umask nor an older file's mode affects the result.
void SimBox::writeFile(const std::string &boxPath, const std::string &bytes, mode_t mode) {
    fs::path p = path(boxPath);
    fs::create_directories(p.parent_path());
    writeWhole(p.string(), bytes);
    if (chmod(p.c_str(), mode) != 0)
        throw std::runtime_error("chmod failed: " + p.string());
}

// Removes a directory with all its contents; a missing path or a failed removal is ignored without
// a report.
void SimBox::removeFile(const std::string &boxPath) {
    std::error_code ec;
    fs::remove_all(path(boxPath), ec);
}

// Sorted because directory iteration has no defined order; a missing directory throws.
std::vector<std::string> SimBox::listDir(const std::string &boxPath) const {
    std::vector<std::string> names;
    for (const auto &e : fs::directory_iterator(path(boxPath)))
        names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

// Reads one JSON object per line. A line that does not parse, such as one only half written, is
// skipped. Parameter values must be JSON strings: {"n":3,"params":{"a":5}} gives number 3 and an
// empty value for a.
std::vector<WebRequest> SimBox::webRequests() const {
    std::vector<WebRequest> result;
    std::istringstream lines(fileOrEmpty(ctl_ + "/web.log"));
    std::string line;
    while (std::getline(lines, line)) {
        QJsonDocument doc = QJsonDocument::fromJson(QByteArray::fromStdString(line));
        if (!doc.isObject())
            continue;
        QJsonObject o = doc.object();
        WebRequest w;
        w.number = o.value("n").toInt();
        w.path = o.value("path").toString().toStdString();
        w.query = o.value("query").toString().toStdString();
        w.user = o.value("user").toString().toStdString();
        QJsonObject params = o.value("params").toObject();
        for (auto it = params.begin(); it != params.end(); ++it)
            w.params[it.key().toStdString()] = it.value().toString().toStdString();
        result.push_back(std::move(w));
    }
    return result;
}

void SimBox::clearWebRequests() {
    writeWhole(ctl_ + "/web.log", "");
}

bool SimBox::inStandby() const {
    return fs::exists(ctl_ + "/standby");
}

void SimBox::setFault(const std::string &name, const std::string &value) {
    cli({"fault", name + "=" + value});
}

// Deletes the fault files directly, without running the command. A missing faults directory leaves
// nothing to do.
void SimBox::clearFaults() {
    std::error_code ec;
    for (const auto &e : fs::directory_iterator(ctl_ + "/faults", ec))
        fs::remove(e.path(), ec);
}

void SimBox::refuseLogin(bool on) {
    setFault("refuse_login", on ? "1" : "0");
}

// The words sent differ from the enumerator names: AfterUser becomes "login" and AfterPassword
// becomes "password".
void SimBox::stallLogin(LoginStall where) {
    const char *v = "none";
    switch (where) {
    case LoginStall::None:
        v = "none";
        break;
    case LoginStall::Silent:
        v = "silent";
        break;
    case LoginStall::AfterUser:
        v = "login";
        break;
    case LoginStall::AfterPassword:
        v = "password";
        break;
    }
    setFault("login_stall", v);
}

void SimBox::refuseTelnet(bool on) {
    setFault("telnet_refuse", on ? "1" : "0");
}
void SimBox::dropTelnetAfterBytes(long long n) {
    setFault("telnet_drop_after_bytes", std::to_string(n));
}
// Two separate runs of the command. The mark goes first, so the new byte count never stands beside
// an old mark.
void SimBox::dropTelnetAfterMark(const std::string &mark, long long n) {
    setFault("telnet_drop_mark", mark);
    setFault("telnet_drop_after_bytes", std::to_string(n));
}
void SimBox::refuseFtp(bool on) {
    setFault("ftp_refuse", on ? "1" : "0");
}
void SimBox::dropFtpAfterCommands(int n) {
    setFault("ftp_drop_after_commands", std::to_string(n));
}
void SimBox::dropFtpAfterBytes(long long n) {
    setFault("ftp_drop_after_bytes", std::to_string(n));
}
void SimBox::setLinkDelayMs(int ms) {
    setFault("delay_ms", std::to_string(ms));
}
// The position goes first, so a new mark never stands beside an old position.
void SimBox::cutTelnetOutput(const std::string &mark, int at) {
    setFault("delay_cut_at", std::to_string(at));
    setFault("delay_cut_mark", mark);
}
// One line stands for one cut; a file that cannot be opened counts as 0.
int SimBox::cutsMade() const {
    std::ifstream in(ctl_ + "/cuts");
    int n = 0;
    std::string line;
    while (std::getline(in, line))
        ++n;
    return n;
}
void SimBox::refuseWebLogin(bool on) {
    setFault("web_refuse_login", on ? "1" : "0");
}
void SimBox::setWebDelayMs(int ms) {
    setFault("web_delay_ms", std::to_string(ms));
}
void SimBox::setRebootDelayMs(int ms) {
    setFault("reboot_delay_ms", std::to_string(ms));
}

// The argument is the space to leave free, not the amount to write.
void SimBox::fillTmp(long long leaveFreeBytes) {
    cli({"fill-tmp", "--leave", std::to_string(leaveFreeBytes)});
}

std::string SimBox::cramfsPartition() const {
    return readRange(ctl_ + "/flash.bin", 0, kCramfsSize);
}
std::string SimBox::jffsPartition() const {
    return readRange(ctl_ + "/flash.bin", kCramfsSize, kJffsSize);
}
std::string SimBox::flashArea() const {
    return readRange(ctl_ + "/flash.bin", 0, kFlashSize);
}

void SimBox::writeFlash(long long offset, const std::string &bytes) {
    // The last byte may touch the end of the area: 10 bytes at offset 8126454 just fit, at 8126455
    // they throw.
    if (offset < 0 || offset + static_cast<long long>(bytes.size()) > kFlashSize)
        throw std::out_of_range("writeFlash: beyond the flash area");
    // Opening for both reading and writing keeps the rest of the file; output mode alone would
    // empty it. It also means the file must already exist.
    std::fstream f(ctl_ + "/flash.bin", std::ios::binary | std::ios::in | std::ios::out);
    if (!f)
        throw std::runtime_error("cannot open the flash");
    f.seekp(offset);
    f.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    if (!f)
        throw std::runtime_error("cannot write the flash");
}

std::vector<std::string> SimBox::flashViolations() const {
    std::vector<std::string> result;
    std::istringstream lines(fileOrEmpty(ctl_ + "/flash-violations"));
    std::string line;
    while (std::getline(lines, line))
        if (!line.empty())
            result.push_back(line);
    return result;
}

void SimBox::syncFlash() {
    cli({"sync-flash"});
}

// A missing or empty counter reads as 0; text that is not a number makes std::stoi throw.
int SimBox::boots() const {
    std::string b = trim(fileOrEmpty(ctl_ + "/boots"));
    return b.empty() ? 0 : std::stoi(b);
}

std::string SimBox::state() const {
    if (!running_)
        return "stopped";
    return trim(fileOrEmpty(ctl_ + "/state"));
}

void SimBox::reboot() {
    cli({"reboot"});
}

// Needs both the boot count and the state, because just after a reboot request the box may still
// say "up" from the previous boot. With boots() at 1, call reboot() and wait for 2. A later boot
// also satisfies it. It looks every 20 ms, and a timeout of zero returns false without looking.
bool SimBox::waitForBoot(int bootNumber, std::chrono::milliseconds timeout) const {
    auto deadline = std::chrono::steady_clock::now() + timeout;
    while (std::chrono::steady_clock::now() < deadline) {
        if (boots() >= bootNumber && state() == "up")
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return false;
}

void SimBox::powerOn() {
    cli({"power-on"});
}

void SimBox::setUsbStick(UsbStick stick) {
    cli({"usb", usbLayout(stick)});
}

// The hard disk has a fixed directory. For USB, the first node whose contents begin with the file
// system marker decides, the partition before the whole disc; rfind with position 0 is a prefix
// test. A blank or absent stick throws, so plug in a formatted one before setupMultiboot.
std::string SimBox::mediumDir(Medium medium) const {
    if (medium == Medium::Hdd)
        return root_ + "/hdd";
    const std::string nodes = root_ + "/dev/scsi/host0/bus0/target0/lun0/";
    for (const char *node : {"part1", "disc"}) {
        if (fileOrEmpty(nodes + node).rfind("SIMFS ext3", 0) == 0)
            return root_ + "/etc/simbox/usb/" + node + ".d";
    }
    throw std::runtime_error("the USB stick holds no file system");
}

void SimBox::setupMultiboot(Medium medium, const MultibootSetup &s) {
    fs::path dir = mediumDir(medium);
    // Entry numbers become file positions when an XFree86 entry stands at position 1.
    int def = s.defaultEntry;
    // Without XFree86, entry 0 is the flash and entry n is image n, counted from 1. With it,
    // images move up by one: entry 2 becomes 3, -1 selects XFree86 at position 1, and 0 stays the
    // flash.
    if (s.xfree86)
        def = def > 0 ? def + 1 : (def == -1 ? 1 : 0);
    // Must match the number of names in items. Flash name F, XFree86 and images A and B give 4 and
    // "F,XFree86,A,B,", with a comma after the last name too.
    int count = static_cast<int>(s.images.size()) + 1 + (s.xfree86 ? 1 : 0);
    std::string items = s.flashName + ",";
    if (s.xfree86)
        items += "XFree86,";
    for (const auto &name : s.images)
        items += name + ",";
    fs::create_directories(dir / "tools");
    writeWhole((dir / "tools/lcdmenu.conf").string(),
               "default_entry=" + std::to_string(def) + "\nline_spacing=" + std::to_string(count) +
                   "\nmenu_items=" + items + "\ntext_align=" + std::to_string(s.textAlign) +
                   "\nmenu_color=" + std::to_string(s.menuColor) + "\n");
    // Directories are numbered from 0 in list order, so the image that defaultEntry calls 1 lives
    // in image/0.
    for (size_t i = 0; i < s.images.size(); ++i) {
        fs::path img = dir / "image" / std::to_string(i);
        fs::create_directories(img / "etc/init.d");
        fs::create_directories(img / "var/tuxbox/config/enigma");
        writeWhole((img / "Image.info").string(), "name=" + s.images[i] + "\n");
        writeWhole((img / "etc/init.d/rcS").string(),
                   "#!/bin/sh\n# Line removed by Brimmerlode\n/bin/mount -t proc proc /proc\n");
        // Holds the /var mount line that rcS has replaced with a comment.
        writeWhole((img / "etc/init.d/rcS_org").string(),
                   "#!/bin/sh\nmount -t jffs2 /dev/mtdblock/1 /var\n/bin/mount -t proc proc "
                   "/proc\n");
        writeWhole((img / "go").string(), "#!/bin/sh\n# universal GO file - 1.07/1.08\n");
        // writeWhole does not set execute permission, so the two scripts get it here.
        fs::permissions(img / "go", fs::perms(0755));
        fs::permissions(img / "etc/init.d/rcS", fs::perms(0755));
    }
    // The plug-in goes into the box's own /var through the view, not onto the chosen medium.
    if (!s.plugin.empty()) {
        writeFile("/var/tuxbox/plugins/" + s.plugin + ".so", "plug-in " + s.plugin + "\n");
        writeFile("/var/tuxbox/plugins/" + s.plugin + ".cfg", "name=" + s.plugin + "\n");
    }
}

} // namespace bl::test
