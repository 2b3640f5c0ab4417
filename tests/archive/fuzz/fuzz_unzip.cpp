// libFuzzer target: TUnZip on an arbitrary archive. Beyond the sanitizers it checks that nothing
// appears outside the extraction folder, that the folder holds only plain files, and that no
// file is larger than the largest uncompressed size that any local header of the input declares.
#include "archive/ArchiveFormat.h"
#include "archive/TUnZip.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <unistd.h>
#include <vector>

namespace fs = std::filesystem;
using namespace bl::archive;

namespace {

[[noreturn]] void fail(const std::string &what) {
    std::fprintf(stderr, "fuzz_unzip: %s\n", what.c_str());
    std::abort();
}

// A private folder per process below the temporary folder: blfuzz-XXXXXX/{a.blz,out/,cwd/deeper/}.
const std::string &sandbox() {
    static const std::string path = [] {
        std::string pattern = (fs::temp_directory_path() / "blfuzz-XXXXXX").string();
        if (!::mkdtemp(pattern.data()))
            fail("mkdtemp");
        fs::create_directories(pattern + "/cwd/deeper");
        return pattern;
    }();
    return path;
}

// Patterns and names are expanded against the current folder: the extraction runs with one
// inside the sandbox, and the fuzzer's own folder (where relative corpus and artifact paths
// point) comes back right after it.
class InsideSandbox {
public:
    explicit InsideSandbox(const std::string &folder) : previous_(fs::current_path()) {
        fs::current_path(folder);
    }
    ~InsideSandbox() { fs::current_path(previous_); }

private:
    fs::path previous_;
};

std::uint64_t largestDeclaredSize(const std::uint8_t *data, std::size_t size) {
    std::uint64_t largest = 0;
    for (std::size_t i = 0; i + 30 <= size; ++i)
        if (getLe32(data + i) == kLocalSignature)
            largest = std::max<std::uint64_t>(largest, getLe32(data + i + 22));
    return largest;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
    const std::string root = sandbox();
    const std::string archive = root + "/a.blz";
    const std::string out = root + "/out";
    if (FILE *f = std::fopen(archive.c_str(), "wb")) {
        if (size)
            std::fwrite(data, 1, size, f);
        std::fclose(f);
    }

    TUnZip unzip;
    unzip.OnError = [](TArchiveComponent &, const std::string &) {};
    unzip.ArcName = archive;
    unzip.SetExtrPath(out);
    // The header's first byte (never read by the reader) picks the name patterns.
    switch (size ? data[0] % 4 : 0) {
    case 1:
        unzip.Files = {"*", "?*.*"};
        break;
    case 2:
        unzip.Files = {"../*.*", "/*.*", "sub/*.*", "../../*.*", "*.*"};
        break;
    case 3:
        unzip.Files = {"cimg", "jimg", "IMGBKP"};
        break;
    default:
        break;
    }
    bool ok = false;
    {
        InsideSandbox inside(root + "/cwd/deeper");
        ok = unzip.Extract();
    }
    if (ok && unzip.ErrorCount() != 0)
        fail("success reported together with messages");

    const std::uint64_t limit = largestDeclaredSize(data, size);
    for (const auto &e : fs::directory_iterator(root)) {
        const std::string name = e.path().filename().string();
        if (name != "a.blz" && name != "out" && name != "cwd")
            fail("file outside the extraction folder: " + name);
    }
    for (const auto &e : fs::recursive_directory_iterator(root + "/cwd"))
        if (!e.is_directory() || e.path().filename() != "deeper")
            fail("file in the current folder: " + e.path().string());
    if (fs::exists(out)) {
        for (const auto &e : fs::directory_iterator(out)) {
            if (e.is_symlink() || !e.is_regular_file())
                fail("not a plain file: " + e.path().string());
            if (e.file_size() > limit)
                fail("output beyond the declared sizes: " + e.path().string());
        }
        fs::remove_all(out);
    }
    return 0;
}
