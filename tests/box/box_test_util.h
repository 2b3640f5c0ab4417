#pragma once
// Small helpers shared by the simulated box's own tests.

#include "tests/box/SimBox.h"
#include "tests/box/TelnetProbe.h"
#include "tests/support/NeedsRoot.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

namespace bl::test {

// The simulated box's own tests probe it with every applet of today's BusyBox.
inline SimBox::Options TodaysUserland() {
    SimBox::Options o;
    o.oldUserland = false;
    return o;
}

// Runs the FTP probe against a box: one result line ("OK ..." / "ERR ...") per operation.
inline std::vector<std::string> ftp(const SimBox &box, const std::vector<std::string> &ops) {
    std::vector<std::string> argv = {"/usr/bin/python3", BL_FTP_PROBE, box.ip(), box.user()};
    argv.insert(argv.end(), ops.begin(), ops.end());
    ProcessResult r = runProcess(argv, {{"FTP_PASSWORD", box.password()}});
    std::vector<std::string> lines;
    std::istringstream in(r.out);
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    if (r.exitCode != 0)
        lines.push_back("EXIT " + std::to_string(r.exitCode) + " " + r.err);
    return lines;
}

// A local scratch folder of the test, removed with it.
class Scratch {
public:
    Scratch() {
        char tmpl[] = "/tmp/bl-box-test-XXXXXX";
        dir_ = mkdtemp(tmpl);
    }
    ~Scratch() {
        std::error_code ec;
        std::filesystem::remove_all(dir_, ec);
    }
    std::string file(const std::string &name, const std::string &bytes) const {
        std::string p = dir_ + "/" + name;
        std::ofstream(p, std::ios::binary) << bytes;
        return p;
    }
    std::string path(const std::string &name) const { return dir_ + "/" + name; }
    std::string read(const std::string &name) const {
        std::ifstream in(path(name), std::ios::binary);
        std::ostringstream s;
        s << in.rdbuf();
        return s.str();
    }

private:
    std::string dir_;
};

// A box with a logged-in telnet session, the most common start of a test.
struct LoggedIn {
    std::unique_ptr<SimBox> box;
    std::unique_ptr<TelnetProbe> tn;
    explicit LoggedIn(const SimBox::Options &o = TodaysUserland()) {
        box = SimBox::start(o);
        tn = std::make_unique<TelnetProbe>(box->ip());
        if (!tn->login(box->user(), box->password()))
            throw std::runtime_error("login to the simulated box failed");
    }
};

#define BL_REQUIRE_SIMBOX()                                                                        \
    do {                                                                                           \
        BL_SKIP_UNLESS(::bl::test::SimBox::canRun(), "the simulated box needs root");              \
    } while (0)

} // namespace bl::test
