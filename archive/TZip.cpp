#include "archive/TZip.h"

#include "archive/NameRoutines.h"
#include "archive/Shrink.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <map>
#include <memory>
#include <new>
#include <sys/stat.h>
#include <unistd.h>

namespace bl::archive {

namespace fs = std::filesystem;

namespace {

constexpr std::size_t kBlockSize = 10240;
constexpr std::uint64_t kFourGiB = 0x100000000ull;

// A failed read or write; ends the call after its message.
struct IoFailure {
    std::string message;
};

std::string ioText(int error, const std::string &path) {
    return IoErrorMessage(error) + " (" + path + ")";
}

std::string replacePercentS(const char *format, const std::string &value) {
    std::string s(format);
    const auto p = s.find("%s");
    if (p != std::string::npos)
        s.replace(p, 2, value);
    return s;
}

void writeAll(int fd, const std::uint8_t *data, std::size_t size, const std::string &path) {
    while (size > 0) {
        const ssize_t n = ::write(fd, data, size);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            throw IoFailure{ioText(n < 0 ? errno : ENOSPC, path)};
        data += n;
        size -= static_cast<std::size_t>(n);
    }
}

void pwriteAll(int fd, const std::uint8_t *data, std::size_t size, off_t offset,
               const std::string &path) {
    while (size > 0) {
        const ssize_t n = ::pwrite(fd, data, size, offset);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            throw IoFailure{ioText(n < 0 ? errno : ENOSPC, path)};
        data += n;
        size -= static_cast<std::size_t>(n);
        offset += n;
    }
}

std::size_t readSome(int fd, std::uint8_t *buffer, std::size_t size, const std::string &path) {
    for (;;) {
        const ssize_t n = ::read(fd, buffer, size);
        if (n >= 0)
            return static_cast<std::size_t>(n);
        if (errno != EINTR)
            throw IoFailure{ioText(errno, path)};
    }
}

class Fd {
public:
    explicit Fd(int fd = -1) : fd_(fd) {}
    ~Fd() {
        if (fd_ >= 0)
            ::close(fd_);
    }
    Fd(const Fd &) = delete;
    Fd &operator=(const Fd &) = delete;
    int get() const { return fd_; }
    int release() {
        const int fd = fd_;
        fd_ = -1;
        return fd;
    }

private:
    int fd_;
};

// The temporary archive beside the target; removed unless it was put in place.
class TempArchive {
public:
    ~TempArchive() {
        if (!path_.empty())
            ::unlink(path_.c_str());
    }
    bool create(const std::string &target) {
        std::string pattern = target + ".partial-XXXXXX";
        const int fd = ::mkstemp(pattern.data());
        if (fd < 0)
            return false;
        path_ = pattern;
        fd_ = std::make_unique<Fd>(fd);
        // mkstemp makes the file private; give the archive the usual permissions.
        const mode_t mask = ::umask(0);
        ::umask(mask);
        ::fchmod(fd, 0666 & ~mask);
        return true;
    }
    int fd() const { return fd_->get(); }
    const std::string &path() const { return path_; }
    void closeOrThrow() {
        if (::fsync(fd_->get()) != 0 || ::close(fd_->release()) != 0)
            throw IoFailure{ioText(errno, path_)};
    }
    bool commit(const std::string &target) {
        if (::rename(path_.c_str(), target.c_str()) != 0)
            return false;
        path_.clear();
        return true;
    }

private:
    std::string path_;
    std::unique_ptr<Fd> fd_;
};

struct Element {
    std::string folder; // as written in the list, with its final "/" (possibly empty)
    std::string name;   // without folder
};

struct CentralRecord {
    std::uint8_t local[LocalHeader::kSize];
    std::uint32_t offset;
    std::string name;
};

bool isRegularFile(const std::string &path) {
    struct stat st;
    return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

bool hasWildcard(std::string_view s) {
    return s.find_first_of("*?") != std::string_view::npos;
}

std::string folderPart(const std::string &path) {
    const auto slash = path.rfind('/');
    return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

} // namespace

void TZip::SetSignature(std::string_view text) {
    Signature.fill(0);
    std::memcpy(Signature.data(), text.data(), std::min(text.size(), Signature.size()));
}

void TZip::SetImageName(std::string_view text) {
    ImageName.fill(0);
    std::memcpy(ImageName.data(), text.data(), std::min<std::size_t>(text.size(), 31));
}

bool TZip::Compress(const std::string &ArcFile, const std::vector<std::string> &FileList,
                    const std::string &BasePath) {
    beginCall();
    bool complete = true;
    auto cannotOpen = [&](const std::string &name) {
        ReportError(kCannotOpenStart + name + kCannotOpenEnd);
        complete = false;
    };

    // --- The files to pack. ---
    std::error_code ec;
    if (fs::exists(ArcFile, ec) && !Overwrite) {
        ReportError(replacePercentS(kNoOverwrite, ArcFile));
        return false;
    }
    std::string base = BasePath;
    if (!base.empty() && base.back() != '/')
        base += '/';

    std::vector<std::string> taken;
    // Every file below `mask`'s folder that matches its name part; files of a folder come
    // before those of its subfolders, hidden folders and folder links are not entered.
    auto collect = [&](auto &self, const std::string &mask) -> void {
        const std::string folder = folderPart(mask);
        const std::string namePart = NameOf(mask);
        std::vector<std::string> subfolders;
        fs::directory_iterator it(folder.empty() ? "." : folder, ec), end;
        for (; !ec && it != end; it.increment(ec)) {
            const std::string name = it->path().filename().string();
            std::error_code e2;
            if (it->is_directory(e2) && !it->is_symlink(e2)) {
                if (name.front() != '.')
                    subfolders.push_back(name);
            } else if (it->is_regular_file(e2) && MaskMatches(namePart, name)) {
                taken.push_back(folder + name);
            }
        }
        ec.clear();
        for (const auto &sub : subfolders)
            self(self, folder + sub + "/" + namePart);
    };

    if (!base.empty() && fs::is_directory(base, ec)) {
        if (FileList.empty()) {
            collect(collect, base + "*.*");
        } else {
            for (const auto &entry : FileList) {
                if (entry.find('*') != std::string::npos) {
                    if (DirOf(entry).empty())
                        collect(collect, base + entry);
                } else if (isRegularFile(entry)) {
                    taken.push_back(entry);
                } else {
                    cannotOpen(entry);
                }
            }
        }
    } else {
        if (FileList.empty()) {
            ReportError(kNoFiles);
            return false;
        }
        for (const auto &entry : FileList) {
            if (isRegularFile(entry))
                taken.push_back(entry);
            else
                cannotOpen(entry);
        }
    }

    // Entry list, sorted by unsigned bytes (std::string compares as unsigned char); a name found
    // again takes the later file.
    std::map<std::string, Element> entries;
    const std::string expandedArchive = ExpandFileName(ArcFile);
    for (const auto &path : taken) {
        const std::string folder = folderPart(path);
        const std::string namePart = path.substr(folder.size());
        std::vector<std::string> found;
        if (hasWildcard(namePart)) {
            fs::directory_iterator it(folder.empty() ? "." : folder, ec), end;
            for (; !ec && it != end; it.increment(ec)) {
                std::error_code e2;
                const std::string name = it->path().filename().string();
                if (it->is_regular_file(e2) && MaskMatches(namePart, name))
                    found.push_back(name);
            }
            ec.clear();
        } else {
            found.push_back(namePart);
        }
        for (const auto &name : found) {
            if (MatchFileName(ExpandFileName(folder + name), expandedArchive))
                continue; // the archive itself
            if (name.size() > kMaxStoredName) {
                // A cut name could open another file; the file is refused instead.
                cannotOpen(folder + name);
                continue;
            }
            try {
                entries[name] = Element{folder, name};
            } catch (const std::bad_alloc &) {
                ReportError(kNoMemoryNames);
                complete = false;
            }
        }
    }

    if (entries.empty()) {
        ReportError(kNothingToPack);
        return false;
    }
    if (entries.size() > 0xFFFF) { // the end record counts entries in 16 bits
        ReportError("Archive " + ArcFile + " cannot hold more than 65535 files !");
        return false;
    }

    // --- Buffers and tables. ---
    std::unique_ptr<std::uint8_t[]> input(new (std::nothrow) std::uint8_t[kBlockSize]);
    if (!input)
        return false;
    TempArchive archive;
    std::unique_ptr<ShrinkEncoder> encoder;
    try {
        encoder = std::make_unique<ShrinkEncoder>([&archive](const std::uint8_t *p, std::size_t n) {
            writeAll(archive.fd(), p, n, archive.path());
        });
    } catch (const std::bad_alloc &) {
        ReportError(kNoMemoryTables);
        return false;
    }

    // --- The archive. ---
    if (!archive.create(ArcFile)) {
        ReportError(kCannotCreate);
        return false;
    }
    try {
        std::uint8_t header[kArchiveHeaderSize];
        ArchiveHeader{Signature, ImageName, ImageSize}.encode(header);
        writeAll(archive.fd(), header, sizeof header, archive.path());
        std::uint64_t position = kArchiveHeaderSize;
        std::vector<CentralRecord> central;

        for (const auto &[name, element] : entries) {
            const std::string path = element.folder + element.name;
            Fd file(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
            struct stat st;
            if (file.get() < 0 || ::fstat(file.get(), &st) != 0) {
                cannotOpen(element.name);
                continue;
            }
            const std::uint64_t size = static_cast<std::uint64_t>(st.st_size);
            if (size >= kFourGiB) {
                ReportError("File " + path + " is 4 GiB or larger and cannot be archived !");
                complete = false;
                continue;
            }
            if (position + kLocalHeaderSize + name.size() >= kFourGiB)
                throw IoFailure{"Archive " + ArcFile + " would reach 4 GiB !"};

            const DosDateTime stamp = toDosDateTime(st.st_mtime);
            LocalHeader lh;
            lh.method = MethodShrunk;
            lh.time = stamp.time;
            lh.date = stamp.date;
            lh.uncompressedSize = static_cast<std::uint32_t>(size);
            lh.nameLength = static_cast<std::uint16_t>(name.size());
            std::vector<std::uint8_t> record(kLocalHeaderSize + name.size());
            auto encodeRecord = [&] {
                putLe32(record.data(), kLocalSignature);
                lh.encode(record.data() + 4);
                std::memcpy(record.data() + kLocalHeaderSize, name.data(), name.size());
            };
            encodeRecord();
            const std::uint64_t headerOffset = position;
            writeAll(archive.fd(), record.data(), record.size(), archive.path());

            // Shrink, counting and checking the bytes actually read.
            encoder->InitCodeTable();
            ProgressCounter progress(&ProgressCounter::written, size);
            auto fire = [this](std::int16_t v) { raiseProgress(v); };
            std::uint32_t crc = kCrcStart;
            std::uint64_t count = 0;
            bool changed = false;
            for (;;) {
                const std::size_t n = readSome(file.get(), input.get(), kBlockSize, path);
                if (n == 0)
                    break;
                if (count + n > size) {
                    changed = true;
                    break;
                }
                for (std::size_t i = 0; i < n; ++i) {
                    progress.step(fire);
                    crc = crc32Step(crc, input[i]);
                    encoder->ShrinkByte(input[i]);
                }
                count += n;
            }
            if (changed || count != size)
                throw IoFailure{"File " + path + " changed while it was read !"};
            crc = crc32Final(crc);
            encoder->ShrinkByte(-1);
            std::uint64_t compressed = encoder->BytesOut();

            lh.crc32 = crc;
            if (compressed >= size) {
                // Stored: the file's bytes again, checked against the first reading.
                lh.method = MethodStored;
                compressed = size;
                if (::lseek(archive.fd(), static_cast<off_t>(headerOffset + record.size()),
                            SEEK_SET) < 0 ||
                    ::lseek(file.get(), 0, SEEK_SET) < 0)
                    throw IoFailure{ioText(errno, path)};
                std::uint32_t again = kCrcStart;
                std::uint64_t copied = 0;
                for (;;) {
                    const std::size_t n = readSome(file.get(), input.get(), kBlockSize, path);
                    if (n == 0 || copied + n > size) {
                        if (n != 0)
                            copied = size + 1;
                        break;
                    }
                    again = crc32Update(again, input.get(), n);
                    writeAll(archive.fd(), input.get(), n, archive.path());
                    copied += n;
                }
                if (copied != size || crc32Final(again) != crc)
                    throw IoFailure{"File " + path + " changed while it was read !"};
                if (::ftruncate(archive.fd(),
                                static_cast<off_t>(headerOffset + record.size() + size)) != 0)
                    throw IoFailure{ioText(errno, archive.path())};
            }
            lh.compressedSize = static_cast<std::uint32_t>(compressed);
            encodeRecord();
            pwriteAll(archive.fd(), record.data(), record.size(), static_cast<off_t>(headerOffset),
                      archive.path());
            position = headerOffset + record.size() + compressed;
            if (position >= kFourGiB)
                throw IoFailure{"Archive " + ArcFile + " would reach 4 GiB !"};

            CentralRecord c;
            lh.encode(c.local);
            c.offset = static_cast<std::uint32_t>(headerOffset);
            c.name = name;
            central.push_back(std::move(c));
        }

        // Central directory and end record.
        std::uint64_t centralSize = 0;
        std::vector<std::uint8_t> tail;
        for (const auto &c : central) {
            std::uint8_t h[kCentralHeaderSize] = {};
            putLe32(h, kCentralSignature);
            putLe16(h + 4, kVersion);
            std::memcpy(h + 6, c.local, LocalHeader::kSize);
            putLe32(h + 38, kArchiveAttribute);
            putLe32(h + 42, c.offset);
            tail.insert(tail.end(), h, h + sizeof h);
            tail.insert(tail.end(), c.name.begin(), c.name.end());
            centralSize += kCentralHeaderSize + c.name.size();
        }
        if (position + centralSize + kEndRecordSize >= kFourGiB)
            throw IoFailure{"Archive " + ArcFile + " would reach 4 GiB !"};
        std::uint8_t end[kEndRecordSize] = {};
        putLe32(end, kEndSignature);
        putLe16(end + 8, static_cast<std::uint16_t>(central.size()));
        putLe16(end + 10, static_cast<std::uint16_t>(central.size()));
        putLe32(end + 12, static_cast<std::uint32_t>(centralSize));
        putLe32(end + 16, static_cast<std::uint32_t>(position));
        tail.insert(tail.end(), end, end + sizeof end);
        if (::lseek(archive.fd(), static_cast<off_t>(position), SEEK_SET) < 0)
            throw IoFailure{ioText(errno, archive.path())};
        writeAll(archive.fd(), tail.data(), tail.size(), archive.path());
        archive.closeOrThrow();
    } catch (const IoFailure &failure) {
        ReportError(failure.message);
        return false;
    }

    if (!complete)
        return false;
    if (!archive.commit(ArcFile)) {
        ReportError(kCannotCreate);
        return false;
    }
    return true;
}

} // namespace bl::archive
