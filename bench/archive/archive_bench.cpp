// Throughput of the backup archive on flash images like the box's: a 6 MiB CRAMFS partition
// (big-endian mkfs.cramfs of executables, padded with 0xFF like an erased flash) and a 1.75 MiB
// JFFS2 partition (mkfs.jffs2, big-endian, of configuration files, padded the same way).
//
// Measures shrink (TZip::Compress end to end, and the encoder alone), unshrink (TUnZip::Extract
// of an archive whose entry is shrunk even when that is not smaller, so the decoder always
// runs) and Info-ZIP's `unzip -p` on the very same archive; prints MB/s, the shrink ratio and
// the time of our extraction relative to unzip -p.
//
// Not a test: run it by hand, e.g. build/bench/archive/archive_bench --benchmark_min_time=2
#include "archive/ArchiveFormat.h"
#include "archive/Shrink.h"
#include "archive/TUnZip.h"
#include "archive/TZip.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <vector>

namespace fs = std::filesystem;
using namespace bl::archive;
using Bytes = std::vector<std::uint8_t>;

namespace {

// One per partition, built by prepare and only read afterwards. `data` holds the same bytes as the
// file at `path`, while `archive` is just a name until BM_Shrink has run.
struct Image {
    std::string name;
    std::string path;    // the padded image
    std::string archive; // TZip's archive of it
    std::string forced;  // one shrunk entry, whatever its size
    Bytes data;
    std::size_t shrunkSize = 0;
    bool stored = false; // TZip stored it (the shrink stream was not smaller)
};

std::string scratch;
// Keyed by Image::name, the part after the slash in a benchmark's name. It must be filled before
// the benchmarks run, because they fetch their image with at(), which throws for an unknown name.
std::map<std::string, Image> images;
// timed overwrites its key on every call. The benchmark library may call one function several
// times with growing iteration counts, so the mean of the last call is what remains for the table.
std::map<std::string, double> secondsPerRun; // "shrink/cramfs" ... mean real time of one run

Bytes readAll(const std::string &path) {
    std::ifstream f(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
}
void writeAll(const std::string &path, const Bytes &b) {
    std::ofstream f(path, std::ios::binary | std::ios::trunc);
    f.write(reinterpret_cast<const char *>(b.data()), static_cast<std::streamsize>(b.size()));
}
// True only for exit status 0; a shell that cannot be started counts as a failure as well.
bool sh(const std::string &command) {
    return std::system(command.c_str()) == 0;
}

// Copies regular files from `from` (sorted by name, none above 1 MB) until `budget` bytes.
void fill(const std::string &from, const std::string &to, std::uintmax_t budget) {
    std::vector<fs::path> files;
    for (const auto &e :
         fs::recursive_directory_iterator(from, fs::directory_options::skip_permission_denied)) {
        std::error_code ec;
        // is_regular_file follows links, hence the separate symlink test. If file_size fails it
        // returns the largest uintmax_t, so an unreadable entry drops out through the size limit.
        if (e.is_regular_file(ec) && !e.is_symlink(ec) && e.file_size(ec) < 1000000)
            files.push_back(e.path());
    }
    // Directory iteration has no fixed order; sorting makes the same source tree give the same
    // selection on each run.
    std::sort(files.begin(), files.end());
    std::uintmax_t total = 0;
    int n = 0;
    for (const auto &f : files) {
        std::error_code ec;
        // The running number keeps files with equal names from different folders apart in the flat
        // target folder. It also advances when a copy fails, so the numbers can have gaps.
        fs::copy_file(f, to + "/" + std::to_string(n++) + "-" + f.filename().string(), ec);
        if (!ec)
            total += fs::file_size(f, ec);
        // Tested after the copy, so the total can pass the budget by nearly one file of the
        // maximum size.
        if (total >= budget)
            break;
    }
}

// A backup archive of one shrunk entry, written directly (TZip would store it when it is not
// smaller).
void writeForced(const Image &img, const Bytes &stream) {
    // Starts zeroed, so after the signature is copied in, the image size and image name fields
    // stay zero.
    Bytes out(kArchiveHeaderSize, 0);
    std::memcpy(out.data(), kFullBackupSignature.data(), 16);
    LocalHeader lh;
    lh.method = MethodShrunk;
    lh.crc32 = crc32(img.data.data(), img.data.size());
    lh.compressedSize = static_cast<std::uint32_t>(stream.size());
    lh.uncompressedSize = static_cast<std::uint32_t>(img.data.size());
    lh.nameLength = static_cast<std::uint16_t>(img.name.size());
    std::uint8_t h[kLocalHeaderSize];
    putLe32(h, kLocalSignature);
    // encode writes the fields without the signature, which is why it starts 4 bytes into the
    // buffer.
    lh.encode(h + 4);
    out.insert(out.end(), h, h + sizeof h);
    out.insert(out.end(), img.name.begin(), img.name.end());
    out.insert(out.end(), stream.begin(), stream.end());
    // Must be taken before the central header is appended. It counts from the start of the file,
    // archive header included, as does the local header offset stored below.
    const auto central = static_cast<std::uint32_t>(out.size());
    std::uint8_t c[kCentralHeaderSize] = {};
    putLe32(c, kCentralSignature);
    putLe16(c + 4, kVersion);
    // The central header repeats the local header's fields after its own signature (4 bytes) and
    // version (2 bytes), hence offset 6.
    std::memcpy(c + 6, h + 4, LocalHeader::kSize);
    putLe32(c + 38, kArchiveAttribute);
    putLe32(c + 42, kArchiveHeaderSize);
    out.insert(out.end(), c, c + sizeof c);
    out.insert(out.end(), img.name.begin(), img.name.end());
    std::uint8_t e[kEndRecordSize] = {};
    putLe32(e, kEndSignature);
    // One entry on this disk and one in total; the directory size that follows is therefore a
    // single header plus its name.
    putLe16(e + 8, 1);
    putLe16(e + 10, 1);
    putLe32(e + 12, static_cast<std::uint32_t>(kCentralHeaderSize + img.name.size()));
    putLe32(e + 16, central);
    out.insert(out.end(), e, e + sizeof e);
    writeAll(img.forced, out);
}

// Builds both images and their one-entry archives; false when the scratch folder cannot be made or
// an mkfs tool fails.
bool prepare() {
    // mkdtemp replaces the XXXXXX in place, so this has to be a writable array and not a pointer
    // to a literal.
    char pattern[] = "/tmp/blbench-XXXXXX";
    if (!::mkdtemp(pattern))
        return false;
    scratch = pattern;
    // `budget` limits the source bytes before the file system compresses them, `size` is the
    // partition: 0x600000 is 6291456 bytes, 0x1C0000 is 1835008.
    struct Spec {
        const char *name, *source;
        std::uintmax_t budget, size;
        std::string command;
    } specs[] = {
        {"cramfs", "/usr/bin", 12000000, 0x600000, "mkfs.cramfs -N big %in %out"},
        {"jffs", "/etc", 4000000, 0x1C0000, "mkfs.jffs2 -q -b -e 0x10000 -r %in -o %out"},
    };
    for (auto &s : specs) {
        Image img;
        img.name = s.name;
        img.path = scratch + "/" + s.name;
        const std::string tree = scratch + "/" + s.name + ".d";
        // Retries with a fifth less input until the image fits: 12000000, 9600000, 7680000 and so
        // on. The tree is emptied each round so that no files of the larger attempt remain.
        for (std::uintmax_t budget = s.budget;; budget = budget * 4 / 5) {
            fs::remove_all(tree);
            fs::create_directories(tree);
            fill(s.source, tree, budget);
            std::string cmd = s.command;
            // Every command must hold both placeholders; for a missing one find returns npos and
            // replace throws.
            cmd.replace(cmd.find("%in"), 3, tree);
            cmd.replace(cmd.find("%out"), 4, img.path);
            if (!sh(cmd + " >/dev/null 2>&1")) {
                std::fprintf(stderr,
                             "archive_bench: '%s' failed (mkfs.cramfs: util-linux-extra, "
                             "mkfs.jffs2: mtd-utils)\n",
                             cmd.c_str());
                return false;
            }
            // This bound makes the resize below pad the image; a larger one would be cut off
            // there.
            if (fs::file_size(img.path) <= s.size)
                break;
        }
        img.data = readAll(img.path);
        img.data.resize(s.size, 0xFF); // the rest of the partition is erased flash
        writeAll(img.path, img.data);
        fs::remove_all(tree);

        const Bytes stream = ShrinkEncoder::Shrink(img.data.data(), img.data.size());
        img.shrunkSize = stream.size();
        // The same rule as TZip's: a stream of equal size already counts as not smaller.
        img.stored = stream.size() >= img.data.size();
        img.archive = img.path + ".blz";
        img.forced = img.path + ".shrunk.blz";
        // Has to come before the move into the map, which empties img.
        writeForced(img, stream);
        images[s.name] = std::move(img);
    }
    return true;
}

// Takes its own clock readings beside the library's, because the closing table needs the mean
// seconds per run after the benchmarks have ended.
template <class F> void timed(benchmark::State &state, const std::string &key, F &&body) {
    double total = 0;
    std::int64_t runs = 0;
    for (auto _ : state) {
        const auto t0 = std::chrono::steady_clock::now();
        body();
        const auto t1 = std::chrono::steady_clock::now();
        total += std::chrono::duration<double>(t1 - t0).count();
        ++runs;
    }
    secondsPerRun[key] = runs ? total / static_cast<double>(runs) : 0;
}

void BM_Shrink(benchmark::State &state, const std::string &name) {
    const Image &img = images.at(name);
    TZip zip;
    // From the second run on the archive already exists, and Compress would refuse to replace it.
    zip.Overwrite = true;
    zip.SetSignature(kFullBackupSignature);
    timed(state, "shrink/" + name, [&] {
        if (!zip.Compress(img.archive, {img.path}, ""))
            state.SkipWithError("Compress failed");
    });
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(img.data.size()));
    // Both counters come from the encoder run in prepare, not from the timed runs.
    state.counters["ratio"] =
        static_cast<double>(img.shrunkSize) / static_cast<double>(img.data.size());
    state.counters["stored"] = img.stored;
}

void BM_ShrinkEncoder(benchmark::State &state, const std::string &name) {
    const Image &img = images.at(name);
    std::size_t out = 0;
    // The sink only counts bytes, so no file access enters this figure, unlike in BM_Shrink.
    ShrinkEncoder enc([&out](const std::uint8_t *, std::size_t n) { out += n; });
    timed(state, "encoder/" + name, [&] {
        // One encoder serves all runs, so the table is set up anew each time. The final -1 is no
        // byte value and marks the end of the input.
        enc.InitCodeTable();
        enc.ShrinkBlock(img.data.data(), img.data.size());
        enc.ShrinkByte(-1);
        benchmark::DoNotOptimize(out);
    });
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(img.data.size()));
}

void BM_Unshrink(benchmark::State &state, const std::string &name) {
    const Image &img = images.at(name);
    TUnZip unzip;
    // Reads the forced archive, the one BM_UnzipP uses too, so the two times can be divided.
    unzip.ArcName = img.forced;
    unzip.SetExtrPath(scratch + "/out");
    timed(state, "unshrink/" + name, [&] {
        if (!unzip.Extract())
            state.SkipWithError("Extract failed");
    });
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(img.data.size()));
}

void BM_UnzipP(benchmark::State &state, const std::string &name) {
    const Image &img = images.at(name);
    const std::string cmd =
        "unzip -p '" + img.forced + "' > '" + scratch + "/unzip-p.out' 2>/dev/null";
    // The time includes starting the shell and the unzip process. unzip exits with 1 for a mere
    // warning, so that fails the run too.
    timed(state, "unzip-p/" + name, [&] {
        if (!sh(cmd))
            state.SkipWithError("unzip -p failed");
    });
    // Compared after the timed loop so that reading back costs no measured time; the file holds
    // the output of the last run.
    if (readAll(scratch + "/unzip-p.out") != img.data)
        state.SkipWithError("unzip -p gave other bytes");
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(img.data.size()));
}

} // namespace

int main(int argc, char **argv) {
    if (!prepare())
        return 1;
    for (const char *name : {"cramfs", "jffs"}) {
        benchmark::RegisterBenchmark((std::string("shrink/") + name).c_str(), BM_Shrink, name)
            ->Unit(benchmark::kMillisecond)
            ->UseRealTime();
        benchmark::RegisterBenchmark((std::string("encoder/") + name).c_str(), BM_ShrinkEncoder,
                                     name)
            ->Unit(benchmark::kMillisecond)
            ->UseRealTime();
        benchmark::RegisterBenchmark((std::string("unshrink/") + name).c_str(), BM_Unshrink, name)
            ->Unit(benchmark::kMillisecond)
            ->UseRealTime();
        // Wall time is essential here: the work happens in a child process, whose CPU time the
        // benchmark's own CPU clock does not include.
        benchmark::RegisterBenchmark((std::string("unzip-p/") + name).c_str(), BM_UnzipP, name)
            ->Unit(benchmark::kMillisecond)
            ->UseRealTime();
    }
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();

    std::printf("\n%-7s %9s %12s %10s %11s %11s %11s %20s\n", "image", "bytes", "shrink ratio",
                "method", "shrink MB/s", "unshr. MB/s", "unzip-p MB/s", "unshrink / unzip -p");
    for (const auto &[name, img] : images) {
        // Decimal megabytes: 6291456 bytes are 6.29 MB, so a mean of 0.5 s prints as 12.6 MB/s.
        const double mb = static_cast<double>(img.data.size()) / 1e6;
        // Gives 0.0 for a benchmark that did not run, for example one left out by a filter on the
        // command line.
        auto rate = [&](const std::string &key) {
            const auto it = secondsPerRun.find(key);
            return it == secondsPerRun.end() || it->second <= 0 ? 0.0 : mb / it->second;
        };
        // Here operator[] adds a zero for a missing key, and the ratio below is then printed as 0.
        // Otherwise 0.05 s against 0.10 s gives 0.50x, so values under 1 mean our extraction is
        // faster.
        const double ours = secondsPerRun["unshrink/" + name],
                     theirs = secondsPerRun["unzip-p/" + name];
        std::printf(
            "%-7s %9zu %12.3f %10s %11.1f %11.1f %11.1f %19.2fx\n", name.c_str(), img.data.size(),
            static_cast<double>(img.shrunkSize) / static_cast<double>(img.data.size()),
            img.stored ? "stored" : "shrunk", rate("shrink/" + name), rate("unshrink/" + name),
            rate("unzip-p/" + name), theirs > 0 ? ours / theirs : 0.0);
    }
    fs::remove_all(scratch);
    return 0;
}
