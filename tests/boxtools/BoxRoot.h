#pragma once
// A throw-away folder laid out like the box's root, in which the PowerPC tools run under
// qemu-ppc: the folder becomes "/" for the tool (a chroot inside a private mount namespace, with
// the host's /usr bound read-only so that /bin/sh works), so the tools use their real fixed paths
// (/tmp/img, /dev/mtd/0, /dev/dbox/fp0, ...) and the flash and front-panel devices are plain
// files of the folder. Needs root (or unprivileged user namespaces).
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace bl::test {

// The folder of the built PowerPC tools and of the box scripts.
std::filesystem::path payloadDir();
std::filesystem::path scriptDir();

struct RunOptions {
    bool strace = false;   // qemu-ppc -strace, logged to /qemu.log of the box root
    std::string cwd = "/"; // working folder of the tool (the box's telnet shell: "/")
    // Host files or devices bound over box paths (e.g. {"/dev/null", "/dev/mtd/3"}).
    std::vector<std::pair<std::string, std::string>> binds;
    std::optional<unsigned> tmpfsKiB; // a fresh, small tmpfs on /tmp of this size
};

struct RunResult {
    int exitStatus = -1; // -1: did not exit normally
    std::string out;     // standard output
    std::string err;     // standard error
};

class BoxProcess;

class BoxRoot {
public:
    BoxRoot();
    ~BoxRoot();
    BoxRoot(const BoxRoot &) = delete;
    BoxRoot &operator=(const BoxRoot &) = delete;

    const std::filesystem::path &root() const { return root_; }
    // The host path of a path on the box ("/tmp/img" -> <root>/tmp/img).
    std::filesystem::path host(const std::string &boxPath) const;

    void write(const std::string &boxPath, const std::string &bytes, unsigned mode = 0644) const;
    void fill(const std::string &boxPath, size_t size, unsigned char byte) const;
    std::string read(const std::string &boxPath) const;
    bool exists(const std::string &boxPath) const;
    void remove(const std::string &boxPath) const;
    // Copies a built tool (by its box name) to a box path, executable.
    void install(const std::string &tool, const std::string &boxPath) const;
    // A shell script that appends `tag` to /rb.log when run: stands in for the reboot tool.
    void rebootStandIn(const std::string &boxPath, const std::string &tag) const;
    std::string rebootLog() const;
    // System-call names of the last traced run (from /qemu.log).
    std::vector<std::string> tracedCalls() const;
    std::string traceLog() const;

    // Runs a box program (its box path, then arguments) to its end.
    RunResult run(const std::vector<std::string> &argv, const RunOptions &options = {}) const;
    // Starts it; the caller reads its output as it comes.
    BoxProcess start(const std::vector<std::string> &argv, const RunOptions &options = {}) const;

private:
    std::filesystem::path root_;
};

// A running tool. Its output is read with a safety deadline so that a hanging tool fails the
// test instead of blocking it; the deadline is not a timing assertion.
class BoxProcess {
public:
    BoxProcess(int pid, int outFd, int errFd);
    BoxProcess(BoxProcess &&other) noexcept;
    ~BoxProcess();

    // Reads standard output until it holds `text`; false when the tool ended or the deadline
    // passed first.
    bool waitForOutput(const std::string &text,
                       std::chrono::seconds deadline = std::chrono::seconds(60));
    bool running();
    // Waits for the end and gives everything the tool wrote.
    RunResult finish(std::chrono::seconds deadline = std::chrono::seconds(120));
    const std::string &out() const { return out_; }

private:
    bool pump(int timeoutMs);

    int pid_ = -1;
    int outFd_ = -1;
    int errFd_ = -1;
    int status_ = -1;
    bool exited_ = false;
    std::string out_;
    std::string err_;
};

// The expected progress line, formatted independently of the tools: "--- Tag  45 %\n".
std::string progressLine(const std::string &tag, long percent);
// The erase loop's lines for a partition of `size` bytes and 64 KiB blocks.
std::string eraseLines(const std::string &tag, uint32_t size, uint32_t eraseSize = 65536);
// The copy loop's lines for `bytes` bytes in blocks of `block`, on the scale `total`.
std::string copyLines(const std::string &tag, int64_t bytes, int64_t total, int64_t block = 65536);

std::string randomBytes(size_t n, unsigned seed);

} // namespace bl::test
