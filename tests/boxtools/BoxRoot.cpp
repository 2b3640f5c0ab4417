/*
 * Builds a throwaway folder that serves as the box's file system and runs programs in it under
 * qemu-ppc. BoxRoot::start() forks; the child sets up its own mount namespace, binds what it needs
 * from the host, changes root and executes qemu, while the parent gets a BoxProcess that holds the
 * pid and two pipes. All output passes through BoxProcess::pump(), which the waiting methods call
 * in a loop and which also collects the exit status once both pipes have ended. Tests and tools
 * share only the folder, since the mounts stay invisible outside the child. The free functions at
 * the end make expected progress output and test data.
 */
#include "BoxRoot.h"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <poll.h>
#include <random>
#include <regex>
#include <sched.h>
#include <sstream>
#include <stdexcept>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace bl::test {

fs::path payloadDir() {
    return BL_TEST_PAYLOAD_DIR;
}
fs::path scriptDir() {
    return BL_TEST_SCRIPT_DIR;
}

namespace {

// This path is used after the chroot, so it has to lie under /usr, which is bound into the box.
constexpr const char *kQemu = "/usr/bin/qemu-ppc";

// Reports a setup failure in the child through the stderr pipe, so that it ends up in the err text
// of the result, with status 120. _exit skips the exit handlers and stdio buffers copied from the
// parent, which would otherwise run or be flushed twice.
[[noreturn]] void childFail(int errFd, const char *what, const std::string &path) {
    std::string text = std::string("boxroot: ") + what + " " + path + ": " + strerror(errno) + "\n";
    ssize_t ignored = ::write(errFd, text.data(), text.size());
    (void)ignored;
    _exit(120);
}

bool writeProcFile(const char *path, const std::string &text) {
    int fd = ::open(path, O_WRONLY);
    if (fd < 0)
        return false;
    // The kernel takes an id map in a single write, so a short write counts as a failure and is
    // not continued.
    bool ok = ::write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
    ::close(fd);
    return ok;
}

// In the forked child: a private mount namespace, the box root as "/", then qemu-ppc.
[[noreturn]] void enterBoxAndExec(const fs::path &root, const std::vector<std::string> &argv,
                                  const RunOptions &options, int outFd, int errFd) {
    // Read before unshare: inside a new user namespace without a map, these calls return the
    // overflow id instead of the real one.
    uid_t uid = getuid();
    gid_t gid = getgid();
    if (unshare(CLONE_NEWNS) != 0) {
        // Not root: a user namespace in which we are root gives a mount namespace as well.
        if (unshare(CLONE_NEWUSER | CLONE_NEWNS) != 0)
            childFail(errFd, "unshare", "");
        // Without root, the kernel refuses a gid_map until setgroups is denied, so this line has
        // to come first.
        writeProcFile("/proc/self/setgroups", "deny");
        // For uid 1000 the line is "0 1000 1": root inside stands for user 1000 outside, for a
        // range of one id.
        if (!writeProcFile("/proc/self/uid_map", "0 " + std::to_string(uid) + " 1") ||
            !writeProcFile("/proc/self/gid_map", "0 " + std::to_string(gid) + " 1"))
            childFail(errFd, "id map", "");
    }
    // Without this the binds below could propagate to the host's mount namespace, and the
    // destructor would find them in the folder.
    if (mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0)
        childFail(errFd, "make private", "/");
    auto bind = [&](const std::string &from, const fs::path &to, bool recursive) {
        if (mount(from.c_str(), to.c_str(), nullptr, MS_BIND | (recursive ? MS_REC : 0), nullptr) !=
            0)
            childFail(errFd, "bind", to.string());
    };
    // Brings in qemu and, through the links made by the constructor, the host's shell and
    // libraries. MS_REC takes along mounts below /usr.
    bind("/usr", root / "usr", true);
    // Read-only where the kernel lets us (best effort: the tools must not need /usr anyway).
    mount(nullptr, (root / "usr").c_str(), nullptr, MS_REMOUNT | MS_BIND | MS_RDONLY, nullptr);
    bind("/dev/null", root / "dev/null", false);
    bind("/proc", root / "proc", true);
    // The tmpfs covers the folder's own /tmp: the tool does not see files put there before, and
    // what it writes there is gone when its namespace ends. A value of 512 gives "size=512k".
    if (options.tmpfsKiB) {
        std::string size = "size=" + std::to_string(*options.tmpfsKiB) + "k";
        if (mount("tmpfs", (root / "tmp").c_str(), "tmpfs", 0, size.c_str()) != 0)
            childFail(errFd, "tmpfs", "/tmp");
    }
    // The leading slash is cut off because joining a path with an absolute one would drop the root
    // and name the host's file.
    for (const auto &[from, to] : options.binds)
        bind(from, root / to.substr(1), false);
    // Follows all binds, whose sources are host paths. The chdir after it is needed as well, since
    // chroot leaves the working directory outside the new root.
    if (chroot(root.c_str()) != 0)
        childFail(errFd, "chroot", root.string());
    if (chdir(options.cwd.c_str()) != 0)
        childFail(errFd, "chdir", options.cwd);
    // File modes in the tests must not depend on the umask of the user who runs them.
    umask(022);

    int nullFd = ::open("/dev/null", O_RDONLY);
    // dup2 clears the close-on-exec flag on the copies, so 0, 1 and 2 stay open across execve.
    if (nullFd < 0 || dup2(nullFd, 0) < 0 || dup2(outFd, 1) < 0 || dup2(errFd, 2) < 0)
        childFail(errFd, "redirect", "");
    // Keeps descriptors inherited from the test process away from the tool. errFd is closed here
    // too, which is why the last childFail writes to 2.
    for (int fd = 3; fd < 1024; ++fd)
        ::close(fd);

    std::vector<std::string> args{"qemu-ppc"};
    if (options.strace) {
        args.insert(args.end(), {"-strace", "-D", "/qemu.log"});
    }
    args.insert(args.end(), argv.begin(), argv.end());
    // The pointers are taken only when args is complete, because a growing vector would move its
    // strings and leave them dangling.
    std::vector<char *> cargs;
    for (auto &a : args)
        cargs.push_back(a.data());
    cargs.push_back(nullptr);
    char path[] = "PATH=/bin:/usr/bin:/sbin:/usr/sbin";
    char home[] = "HOME=/";
    // A fixed environment, so that nothing from the tester's shell reaches the tool.
    char *env[] = {path, home, nullptr};
    execve(kQemu, cargs.data(), env);
    childFail(2, "exec", kQemu);
}

} // namespace

BoxRoot::BoxRoot() {
    std::string tmpl = (fs::temp_directory_path() / "blbox-XXXXXX").string();
    // mkdtemp replaces the XXXXXX in place, so tmpl holds the real name afterwards.
    if (!mkdtemp(tmpl.data()))
        throw std::runtime_error("mkdtemp failed");
    root_ = tmpl;
    // These include the mount points for the child, which must exist before anything can be bound
    // there.
    for (const char *d : {"tmp", "var/tmp", "dev/mtd", "dev/dbox", "usr", "proc"})
        fs::create_directories(root_ / d);
    fs::permissions(root_ / "tmp", fs::perms::all | fs::perms::sticky_bit);
    for (const char *l : {"bin", "sbin", "lib", "lib64"}) {
        // A relative target leads to the box's own usr both from the host and after the chroot.
        std::string target = std::string("usr/") + l;
        fs::create_directory_symlink(target, root_ / l);
    }
    // An empty file as the mount point for the host's /dev/null.
    write("/dev/null", "");
}

BoxRoot::~BoxRoot() {
    // is_empty gives false on an error too, so a folder that cannot be examined is also left in
    // place. The error code keeps the destructor from throwing.
    std::error_code ec;
    // The binds exist only inside the tools' namespaces; should one ever be seen here, keep the
    // folder rather than delete through it.
    if (!fs::is_empty(root_ / "usr", ec) || !fs::is_empty(root_ / "proc", ec)) {
        std::fprintf(stderr, "BoxRoot: %s still has mounts, left in place\n", root_.c_str());
        return;
    }
    fs::remove_all(root_, ec);
}

fs::path BoxRoot::host(const std::string &boxPath) const {
    if (boxPath.empty() || boxPath[0] != '/')
        throw std::invalid_argument("box path must be absolute: " + boxPath);
    return root_ / boxPath.substr(1);
}

void BoxRoot::write(const std::string &boxPath, const std::string &bytes, unsigned mode) const {
    fs::path p = host(boxPath);
    fs::create_directories(p.parent_path());
    std::ofstream f(p, std::ios::binary | std::ios::trunc);
    f.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    // Closed before the check so that an error while flushing is noticed as well.
    f.close();
    if (!f)
        throw std::runtime_error("cannot write " + p.string());
    fs::permissions(p, static_cast<fs::perms>(mode));
}

void BoxRoot::fill(const std::string &boxPath, size_t size, unsigned char byte) const {
    write(boxPath, std::string(size, static_cast<char>(byte)));
}

// A missing file reads as an empty string; exists() tells the two apart.
std::string BoxRoot::read(const std::string &boxPath) const {
    std::ifstream f(host(boxPath), std::ios::binary);
    std::ostringstream s;
    s << f.rdbuf();
    return s.str();
}

bool BoxRoot::exists(const std::string &boxPath) const {
    std::error_code ec;
    // Looks at the link itself, so a symbolic link counts even if its target exists only inside
    // the box.
    return fs::exists(fs::symlink_status(host(boxPath), ec));
}

void BoxRoot::remove(const std::string &boxPath) const {
    fs::remove_all(host(boxPath));
}

void BoxRoot::install(const std::string &tool, const std::string &boxPath) const {
    fs::path p = host(boxPath);
    fs::create_directories(p.parent_path());
    fs::copy_file(payloadDir() / tool, p, fs::copy_options::overwrite_existing);
    fs::permissions(p, static_cast<fs::perms>(0755));
}

// Puts a script in place of a reboot command that notes the call instead of rebooting. Two runs
// with the tag a leave "a\na\n" in the log. The tag goes into the script unquoted, so it should be
// a plain word.
void BoxRoot::rebootStandIn(const std::string &boxPath, const std::string &tag) const {
    write(boxPath, "#!/bin/sh\necho " + tag + " >> /rb.log\n", 0755);
}

std::string BoxRoot::rebootLog() const {
    return exists("/rb.log") ? read("/rb.log") : "";
}

std::string BoxRoot::traceLog() const {
    return exists("/qemu.log") ? read("/qemu.log") : "";
}

std::vector<std::string> BoxRoot::tracedCalls() const {
    std::vector<std::string> calls;
    std::istringstream log(traceLog());
    // Matches a process number, a blank and a call name before the bracket: "123 open(" gives
    // "open". Other lines are skipped.
    static const std::regex call(R"(^\d+ ([a-z_0-9]+)\()");
    std::string line;
    std::smatch m;
    while (std::getline(log, line)) {
        if (std::regex_search(line, m, call))
            calls.push_back(m[1]);
    }
    return calls;
}

BoxProcess BoxRoot::start(const std::vector<std::string> &argv, const RunOptions &options) const {
    // A bind needs an existing target, so an empty file is made where the box has none.
    for (const auto &[from, to] : options.binds) {
        if (!exists(to))
            write(to, "");
    }
    // The trace read later should hold the calls of this run alone.
    if (options.strace)
        remove("/qemu.log");
    int out[2], err[2];
    if (pipe2(out, O_CLOEXEC) != 0 || pipe2(err, O_CLOEXEC) != 0)
        throw std::runtime_error("pipe failed");
    pid_t pid = fork();
    if (pid < 0)
        throw std::runtime_error("fork failed");
    if (pid == 0)
        enterBoxAndExec(root_, argv, options, out[1], err[1]);
    ::close(out[1]);
    ::close(err[1]);
    // The parent has closed its write ends by now; if it kept them, its reads would never see the
    // end of the output.
    return BoxProcess(pid, out[0], err[0]);
}

RunResult BoxRoot::run(const std::vector<std::string> &argv, const RunOptions &options) const {
    return start(argv, options).finish();
}

BoxProcess::BoxProcess(int pid, int outFd, int errFd) : pid_(pid), outFd_(outFd), errFd_(errFd) {}

// The source gives up the pid and both descriptors, so its destructor neither kills the tool nor
// closes the pipes.
BoxProcess::BoxProcess(BoxProcess &&o) noexcept
    : pid_(o.pid_), outFd_(o.outFd_), errFd_(o.errFd_), status_(o.status_), exited_(o.exited_),
      out_(std::move(o.out_)), err_(std::move(o.err_)) {
    o.pid_ = -1;
    o.outFd_ = o.errFd_ = -1;
}

BoxProcess::~BoxProcess() {
    // A tool nobody waited for is killed, and then reaped so that no zombie remains.
    if (pid_ > 0 && !exited_) {
        kill(pid_, SIGKILL);
        waitpid(pid_, nullptr, 0);
    }
    if (outFd_ >= 0)
        ::close(outFd_);
    if (errFd_ >= 0)
        ::close(errFd_);
}

// Does one round of reading. It returns true if poll reported something, and false on a timeout,
// an interrupted poll or when both streams have ended, so callers have to check their own
// condition again.
bool BoxProcess::pump(int timeoutMs) {
    pollfd fds[2];
    int n = 0;
    if (outFd_ >= 0)
        fds[n++] = {outFd_, POLLIN, 0};
    if (errFd_ >= 0)
        fds[n++] = {errFd_, POLLIN, 0};
    // Both pipes have ended, so the exit status is collected with a blocking wait. A tool ended by
    // a signal gets status -1.
    if (n == 0) {
        if (!exited_) {
            int status = 0;
            if (waitpid(pid_, &status, 0) == pid_) {
                exited_ = true;
                status_ = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
            }
        }
        return false;
    }
    if (poll(fds, n, timeoutMs) <= 0)
        return false;
    for (int i = 0; i < n; ++i) {
        // A closed writer may show up as POLLHUP without POLLIN; the read then returns 0 and the
        // stream is closed below.
        if (!(fds[i].revents & (POLLIN | POLLHUP | POLLERR)))
            continue;
        char buf[65536];
        ssize_t r = ::read(fds[i].fd, buf, sizeof buf);
        std::string &into = fds[i].fd == outFd_ ? out_ : err_;
        if (r > 0) {
            into.append(buf, static_cast<size_t>(r));
        } else if (r == 0 || errno != EINTR) {
            // A reference to the member, so that setting it to -1 takes the stream out of later
            // rounds.
            int &fd = fds[i].fd == outFd_ ? outFd_ : errFd_;
            ::close(fd);
            fd = -1;
        }
    }
    return true;
}

bool BoxProcess::waitForOutput(const std::string &text, std::chrono::seconds deadline) {
    auto until = std::chrono::steady_clock::now() + deadline;
    // Searches all output so far, so text that came before the call counts, and so does text in
    // the last bytes before the stream ended.
    while (out_.find(text) == std::string::npos) {
        if (outFd_ < 0 || std::chrono::steady_clock::now() > until)
            return false;
        pump(100);
    }
    return true;
}

bool BoxProcess::running() {
    // Takes in the pending output without waiting, which also lets pump() notice a tool that has
    // ended.
    while (pump(0)) {
    }
    if (exited_)
        return false;
    int status = 0;
    if (waitpid(pid_, &status, WNOHANG) == pid_) {
        exited_ = true;
        status_ = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        return false;
    }
    return true;
}

RunResult BoxProcess::finish(std::chrono::seconds deadline) {
    auto until = std::chrono::steady_clock::now() + deadline;
    while (!exited_) {
        if (std::chrono::steady_clock::now() > until) {
            kill(pid_, SIGKILL);
            waitpid(pid_, nullptr, 0);
            // Marks the pid as reaped, so that neither pump() nor the destructor waits for it or
            // signals it again.
            exited_ = true;
            status_ = -1;
            err_ += "[killed: did not end in time]";
            break;
        }
        pump(100);
    }
    // Output may still be in the pipes after a kill, or if running() had already seen the exit.
    while (pump(0)) {
    }
    return RunResult{status_, out_, err_};
}

std::string progressLine(const std::string &tag, long percent) {
    char buf[64];
    // The number is padded to three places: tag x and 7 give "--- x   7 %". With the 64-byte
    // buffer, a tag of up to 52 characters fits.
    std::snprintf(buf, sizeof buf, "--- %s %3ld %%\n", tag.c_str(), percent);
    return buf;
}

// One line before each block, so the list starts at 0 and does not reach 100: four blocks give 0,
// 25, 50 and 75. eraseSize must not be 0, or the loop would not advance.
std::string eraseLines(const std::string &tag, uint32_t size, uint32_t eraseSize) {
    std::string s;
    for (uint32_t start = 0; start < size; start += eraseSize)
        s += progressLine(tag, static_cast<long>(start * 100u / size));
    return s;
}

// One line after each block, the last of which may be short: 150000 bytes of 150000 in blocks of
// 65536 give 43, 87 and 100. If total is larger than bytes, the list ends below 100, as for a copy
// that stops early.
std::string copyLines(const std::string &tag, int64_t bytes, int64_t total, int64_t block) {
    std::string s;
    for (int64_t done = 0; done < bytes;) {
        done += std::min(block, bytes - done);
        s += progressLine(tag, static_cast<long>(done * 100 / total));
    }
    return s;
}

std::string randomBytes(size_t n, unsigned seed) {
    // The generator's sequence is fixed by the C++ standard, so the same seed gives the same bytes
    // on every run.
    std::mt19937 gen(seed);
    std::string s(n, '\0');
    for (auto &c : s)
        c = static_cast<char>(gen() & 0xff);
    return s;
}

} // namespace bl::test
