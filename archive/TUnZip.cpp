/*
 * Walks the local entries of an archive one after another and writes the chosen ones into the
 * extraction folder. For each entry, ExtractFiles passes through the same chain: read the header,
 * decide by name, flags and size, create the output file, decode into it, then set its time and
 * close it. The read position moves past an entry as soon as its header is read, so a refusal at a
 * later step simply goes on to the next header. Problems with one entry are reported and the walk
 * continues, while an IoFailure or a damaged header ends it. Extract turns the outcome and the
 * message count into one result.
 */
#include "archive/TUnZip.h"

#include "archive/ArchiveFormat.h"
#include "archive/Decoders.h"
#include "archive/NameRoutines.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <functional>
#include <new>
#include <sys/stat.h>
#include <unistd.h>

namespace bl::archive {

namespace fs = std::filesystem;

namespace {

// Longest stored name that is kept, in bytes. The same limit decides when the length of the extra
// field is reported.
constexpr std::size_t kMaxName = 255;

// A failed read of the archive or write of an output file: ends the extraction after its
// message.
struct IoFailure {
    int error;
};

// Gives fewer than `size` bytes only when the file ends first, so callers detect a cut archive by
// comparing the count. pread takes an explicit offset and leaves the descriptor's own position
// alone, so header and data reads cannot disturb each other.
std::size_t preadSome(int fd, std::uint8_t *buffer, std::size_t size, std::uint64_t offset) {
    std::size_t got = 0;
    while (got < size) {
        const ssize_t n = ::pread(fd, buffer + got, size - got, static_cast<off_t>(offset + got));
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            throw IoFailure{errno};
        if (n == 0)
            break;
        got += static_cast<std::size_t>(n);
    }
    return got;
}

// Text beyond 1023 bytes is cut. The arguments go through C varargs, so strings must be passed as
// c_str(), and a name with a NUL inside is shown only up to it.
std::string format(const char *fmt, auto... args) {
    char buffer[1024];
    std::snprintf(buffer, sizeof buffer, fmt, args...);
    return buffer;
}

// The part of a stored name after its last "\", "/" or ":".
std::string lastComponent(const std::string &stored) {
    // "dir\sub/a.txt" gives "a.txt", "C:b" gives "b", and "dir/" gives an empty string, which
    // safeStoredName refuses.
    const auto p = stored.find_last_of("\\/:");
    return p == std::string::npos ? stored : stored.substr(p + 1);
}

// Whether the stored name leads out of the folder it is extracted to: absolute, on a drive, or
// with a ".." component.
bool leavesFolder(const std::string &stored) {
    if (!stored.empty() && (stored.front() == '/' || stored.front() == '\\'))
        return true;
    if (stored.size() >= 2 && stored[1] == ':')
        return true;
    std::size_t start = 0;
    for (;;) {
        // Whole components are compared: "a/../b" is caught at start 2, end 4, while "a..b"
        // passes. After a final separator `start` equals the size, which compare() still accepts,
        // giving an empty component.
        const std::size_t end = stored.find_first_of("\\/", start);
        if (stored.compare(start, end == std::string::npos ? std::string::npos : end - start,
                           "..") == 0)
            return true;
        if (end == std::string::npos)
            return false;
        start = end + 1;
    }
}

bool safeStoredName(const std::string &stored) {
    // A NUL would end the name early in the C calls that open the file, so the file opened would
    // not be the one named here.
    if (stored.empty() || stored.find('\0') != std::string::npos)
        return false;
    if (stored.front() == '/' || stored.front() == '\\')
        return false;
    if (stored.size() >= 2 && stored[1] == ':')
        return false;
    // Only the last component becomes the file name. If it were empty or ".", the output path
    // would denote the folder itself.
    const std::string name = lastComponent(stored);
    return !name.empty() && name != "." && name != "..";
}

} // namespace

void TUnZip::SetExtrPath(const std::string &path) {
    extrPath_ = path;
    // The final "/" lets ExtractFiles form output paths by plain concatenation. An empty path
    // stays empty and is refused there.
    if (!extrPath_.empty() && extrPath_.back() != '/')
        extrPath_ += '/';
}

bool TUnZip::Extract() {
    beginCall();
    bool ok = false;
    try {
        ok = ExtractFiles();
    } catch (...) {
        return false;
    }
    // ExtractFiles also gives true when it skipped entries on the way to the central directory.
    // With one encrypted entry among three, `ok` is true but a message was reported, so the result
    // is false.
    return ok && ErrorCount() == 0;
}

namespace {

// One local entry as its header gives it: the fixed fields, the stored name and where its data
// begins.
struct EntryHeader {
    LocalHeader lh;
    std::string stored;
    std::uint64_t dataStart = 0;
};

// End means the central directory was reached. Damaged stops the whole walk, because without a
// valid header the start of the next entry is unknown.
enum class HeaderRead { Entry, End, Damaged };

// --- The header of the entry at `pos`; moves `pos` on to the next entry, however this one ends.
HeaderRead readEntryHeader(TUnZip &unzip, int archiveFd, const std::string &badHeader,
                           bool truncatedEntry, std::uint64_t &pos, EntryHeader &entry) {
    std::uint8_t fixed[kLocalHeaderSize];
    const std::size_t got = preadSome(archiveFd, fixed, sizeof fixed, pos);
    // Four bytes are enough to recognise the end, so this comes before the test for a full local
    // header.
    if (got >= 4 && getLe32(fixed) == kCentralSignature)
        return HeaderRead::End;
    // The count is tested first: with fewer than four bytes read, the signature bytes in `fixed`
    // would not be set.
    if (got < 4 || getLe32(fixed) != kLocalSignature || got < sizeof fixed) {
        // After an entry whose data the archive cut short the end is already reported.
        if (!truncatedEntry)
            unzip.ReportError(badHeader);
        return HeaderRead::Damaged;
    }
    const LocalHeader lh = LocalHeader::decode(fixed + 4);
    if (lh.nameLength > kMaxName)
        unzip.ReportError(TUnZip::kBadName);
    std::string stored(lh.nameLength, '\0');
    // The name is read at its full stored length, even beyond kMaxName, so that a short read is
    // noticed. The cut follows.
    if (preadSome(archiveFd, reinterpret_cast<std::uint8_t *>(stored.data()), stored.size(),
                  pos + kLocalHeaderSize) != stored.size()) {
        unzip.ReportError(badHeader);
        return HeaderRead::Damaged;
    }
    stored.resize(std::min(stored.size(), kMaxName));
    if (lh.extraLength > kMaxName)
        unzip.ReportError(TUnZip::kBadName);
    // Uses the lengths from the header, not the cut name: with a 300-byte name and 20 extra bytes,
    // the data starts 320 bytes after the fixed header although `stored` keeps 255. The sum runs
    // in 64 bits because `pos` leads it.
    const std::uint64_t dataStart = pos + kLocalHeaderSize + lh.nameLength + lh.extraLength;
    pos = dataStart + lh.compressedSize; // the next entry, however this one ends
    entry = EntryHeader{lh, std::move(stored), dataStart};
    return HeaderRead::Entry;
}

// --- Whether the entry is to be extracted: one of the patterns matches it, and it is neither
// encrypted, nor written with a data descriptor, nor unsafely named (each refusal reported).
bool entryWanted(TUnZip &unzip, const EntryHeader &entry,
                 const std::vector<std::string> &expandedPatterns) {
    const LocalHeader &lh = entry.lh;
    const std::string &stored = entry.stored;
    if (leavesFolder(stored)) {
        unzip.ReportError(
            format("Entry %s points outside the extraction folder ! Skip next...", stored.c_str()));
        return false;
    }
    // Patterns are matched against a copy with "/" separators; `stored` keeps its own spelling for
    // the messages and the later checks.
    std::string portable = stored;
    for (char &c : portable)
        if (c == '\\')
            c = '/';
    bool matches = false;
    const std::string expandedName = ExpandFileName(portable);
    for (const auto &p : expandedPatterns)
        if (!matches && MatchFileName(p, expandedName))
            matches = true;
    // Left out without a message, so entries nobody asked for do not make Extract fail. The
    // refusals below therefore come after this test.
    if (!matches)
        return false;
    if (lh.flags & kFlagEncrypted) {
        unzip.ReportError(format("Entry %s is encrypted ! Skip next...", stored.c_str()));
        return false;
    }
    if (lh.flags & kFlagDataDescriptor) {
        unzip.ReportError(format("Entry %s has a data descriptor ! Skip next...", stored.c_str()));
        return false;
    }
    if (!safeStoredName(stored)) {
        unzip.ReportError(TUnZip::kBadName);
        return false;
    }
    return true;
}

// --- Whether the entry's uncompressed size keeps to the caller's bounds (the refusal reported);
// counts it into the sizes declared so far.
bool withinBounds(TUnZip &unzip, const EntryHeader &entry, std::uint64_t &declaredSoFar) {
    // Starts without a limit and is lowered by each bound that applies, so the stricter one
    // decides.
    std::uint64_t bound = UINT64_MAX;
    if (const auto it = unzip.MaxEntrySizes.find(lastComponent(entry.stored));
        it != unzip.MaxEntrySizes.end())
        bound = it->second;
    // With MaxTotalSize 100 and 70 already declared, at most 30 is accepted. Once the total is
    // used up the bound is 0 and only empty entries pass; the comparison keeps the unsigned
    // subtraction from wrapping.
    if (unzip.MaxTotalSize > 0)
        bound = std::min(
            bound, unzip.MaxTotalSize > declaredSoFar ? unzip.MaxTotalSize - declaredSoFar : 0);
    const std::uint64_t size = entry.lh.uncompressedSize;
    if (size > bound) {
        unzip.ReportError(format("Entry %s is too large ! Its size is %llu bytes, at most %llu are "
                                 "accepted. Skip next...",
                                 entry.stored.c_str(), static_cast<unsigned long long>(size),
                                 static_cast<unsigned long long>(bound)));
        return false;
    }
    // Counted before the output file is created, so an entry that fails later still uses up its
    // share of the total.
    declaredSoFar += size;
    return true;
}

// --- The output file: a new file, never one written through. Gives its descriptor, or -1
// after the message.
int createOutputFile(TUnZip &unzip, const std::string &outName) {
    struct stat st;
    // lstat looks at a link itself, not its target, so the unlink below removes the link and
    // leaves the target untouched.
    if (::lstat(outName.c_str(), &st) == 0) {
        // unlink depends on the rights of the folder, not of the file, so a file without owner
        // write permission has to be refused explicitly.
        if (S_ISDIR(st.st_mode) || (S_ISREG(st.st_mode) && !(st.st_mode & S_IWUSR))) {
            unzip.ReportError(IoErrorMessage(EACCES));
            return -1;
        }
        if (::unlink(outName.c_str()) != 0) {
            unzip.ReportError(IoErrorMessage(errno));
            return -1;
        }
    }
    // O_EXCL makes the call fail if something has taken the name since the unlink, instead of
    // opening it.
    const int outFd =
        ::open(outName.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
    if (outFd < 0)
        unzip.ReportError(IoErrorMessage(errno));
    return outFd;
}

// --- The check of the decoded data against the stored CRC and size.
void checkDecoded(TUnZip &unzip, const LocalHeader &lh, const EntryOutput &out,
                  const std::string &outName) {
    // At most one message per file: the size is looked at only when the CRC agrees.
    if (out.Crc() != lh.crc32) {
        unzip.ReportError(format("File %s has bad CRC ! Stored CRC is %X, computed CRC is %X.",
                                 outName.c_str(), static_cast<unsigned>(lh.crc32),
                                 static_cast<unsigned>(out.Crc())));
    } else if (out.Overflow() || out.Count() != lh.uncompressedSize) {
        unzip.ReportError(format("File %s has bad size ! Stored size is %u, decoded size is %s.",
                                 outName.c_str(), static_cast<unsigned>(lh.uncompressedSize),
                                 out.Overflow() ? "larger" : std::to_string(out.Count()).c_str()));
    }
}

// --- The data: decoded from the archive into `outFd` and checked. Gives whether the archive
// cut the entry's data short.
bool decodeEntry(TUnZip &unzip, int archiveFd, const EntryHeader &entry, int outFd,
                 const std::string &outName, std::uint8_t *block,
                 const std::function<void(std::int16_t)> &progress) {
    const LocalHeader &lh = entry.lh;
    std::uint64_t readAt = entry.dataStart;
    EntryInput in(
        lh.compressedSize,
        [&](std::uint8_t *buffer, std::size_t max) {
            // `readAt` is captured by reference and carries the position from one call to the
            // next, starting at the entry's data.
            const std::size_t n = preadSome(archiveFd, buffer, max, readAt);
            readAt += n;
            return n;
        },
        progress);
    EntryOutput out(lh.uncompressedSize, [outFd](const std::uint8_t *p, std::size_t n) {
        // write may take only part of the block, so the loop goes on with the rest. A return of 0
        // sets no errno and is treated as a full disk.
        while (n > 0) {
            const ssize_t w = ::write(outFd, p, n);
            if (w < 0 && errno == EINTR)
                continue;
            if (w <= 0)
                throw IoFailure{w < 0 ? errno : ENOSPC};
            p += w;
            n -= static_cast<std::size_t>(w);
        }
    });
    const DecodeReport report = [&unzip](const std::string &m) { unzip.ReportError(m); };

    // Cleared when nothing was decoded for lack of memory or an unknown method, where a CRC
    // message would only add noise. Other decoder results are still checked.
    bool compare = true;
    switch (lh.method) {
    case MethodStored:
        while (!out.Overflow()) {
            // Ends when the input gives no more bytes or the output exceeds its declared size.
            // 8192 must not exceed the size of `block`, which ExtractFiles allocates.
            const std::size_t n = in.ReadBlock(block, 8192);
            if (n == 0)
                break;
            out.PutBlock(block, n);
        }
        break;
    case MethodShrunk:
        compare = Unshrink(in, out, report) != DecodeStatus::NoMemory;
        break;
    case 2:
    case 3:
    case 4:
    case 5:
        // Methods 2 to 5 pass 1 to 4 as the first argument.
        compare = Unreduce(lh.method - 1, in, out, report) != DecodeStatus::NoMemory;
        break;
    case MethodImploded:
        compare = Explode(lh.flags, in, out, report) != DecodeStatus::NoMemory;
        break;
    default:
        unzip.ReportError(format("Unknown compress method (%d) use on %s ! Skip next...",
                                 static_cast<int>(lh.method), entry.stored.c_str()));
        compare = false;
        break;
    }
    // Has to come before checkDecoded and before the caller sets the time and closes the file. A
    // failed write in here throws IoFailure.
    out.Flush();
    if (compare)
        checkDecoded(unzip, lh, out, outName);
    return in.Truncated();
}

} // namespace

bool TUnZip::ExtractFiles() {
    const std::vector<std::string> patterns =
        Files.empty() ? std::vector<std::string>{"*.*"} : Files;

    // A local copy, like `patterns` and `folder`, so a handler that changes the public settings
    // during the run does not affect it.
    const std::string archiveName = ArcName;
    int archiveFd = ::open(archiveName.c_str(), O_RDONLY | O_CLOEXEC);
    if (archiveFd < 0) {
        ReportError(IoErrorMessage(errno));
        return false;
    }
    struct Closer {
        int fd;
        ~Closer() { ::close(fd); }
    } closer{archiveFd};

    // Without this, output names would have no folder and the files would land in the current one.
    if (extrPath_.empty()) {
        ReportError(IoErrorMessage(ENOTDIR));
        return false;
    }
    std::error_code ec;
    fs::create_directories(extrPath_, ec);
    if (ec || !fs::is_directory(extrPath_, ec)) {
        ReportError(IoErrorMessage(ec ? ec.value() : ENOTDIR));
        return false;
    }
    const std::string folder = extrPath_;

    std::vector<std::string> expandedPatterns;
    for (const auto &p : patterns)
        expandedPatterns.push_back(ExpandFileName(p));

    // The nothrow form gives null on failure, which allows a message of its own. One block serves
    // all entries in turn.
    std::unique_ptr<std::uint8_t[]> block(new (std::nothrow) std::uint8_t[8192]);
    if (!block) {
        ReportError(kNoMemory);
        return false;
    }

    const std::string badHeader = kBadHeader + archiveName;
    const std::function<void(std::int16_t)> progress = [this](std::int16_t v) { raiseProgress(v); };
    std::uint64_t pos = kArchiveHeaderSize;
    // Stays set once an entry's data was cut short, so the failed header read that follows adds no
    // second message.
    bool truncatedEntry = false;
    std::uint64_t declaredSoFar = 0;
    try {
        for (;;) {
            EntryHeader entry;
            switch (readEntryHeader(*this, archiveFd, badHeader, truncatedEntry, pos, entry)) {
            case HeaderRead::End:
                return true;
            case HeaderRead::Damaged:
                return false;
            case HeaderRead::Entry:
                // Leaves only the switch. The `continue` statements below go to the next header,
                // which `pos` already points to.
                break;
            }
            if (!entryWanted(*this, entry, expandedPatterns))
                continue;
            if (!withinBounds(*this, entry, declaredSoFar))
                continue;

            const std::string outName = folder + lastComponent(entry.stored);
            const int outFd = createOutputFile(*this, outName);
            if (outFd < 0)
                continue;
            // Closes the descriptor when decoding or a handler throws. The partly written file
            // stays on disk.
            struct OutCloser {
                int fd;
                ~OutCloser() {
                    if (fd >= 0)
                        ::close(fd);
                }
            } outCloser{outFd};

            if (decodeEntry(*this, archiveFd, entry, outFd, outName, block.get(), progress))
                truncatedEntry = true;

            // --- Close: the stored time, set after the last write. ---
            const std::time_t t = fromDosDateTime(entry.lh.date, entry.lh.time);
            // Access and modification time, in that order. A later write would replace the
            // modification time.
            struct timespec times[2] = {{t, 0}, {t, 0}};
            ::futimens(outFd, times);
            const int fd = outCloser.fd;
            // Disarmed before the explicit close, so the descriptor is closed once and an error
            // from close can still be reported.
            outCloser.fd = -1;
            if (::close(fd) != 0)
                ReportError(IoErrorMessage(errno));
        }
    } catch (const IoFailure &failure) {
        // The output file is already closed by unwinding here. Remaining entries are not tried.
        ReportError(IoErrorMessage(failure.error));
        return false;
    }
}

} // namespace bl::archive
