#include "archive/TZip.h"

#include "archive/ArchiveWriter.h"
#include "archive/NameRoutines.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <new>
#include <sys/stat.h>
#include <unistd.h>

namespace bl::archive {

namespace fs = std::filesystem;

namespace {

constexpr std::uint64_t kFourGiB = 0x100000000ull;

std::string replacePercentS(std::string_view format, const std::string &value) {
    const auto p = format.find("%s");
    if (p == std::string_view::npos)
        return std::string(format);
    std::string out(format.substr(0, p));
    out += value;
    out += format.substr(p + 2);
    return out;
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
            throw ArchiveWriteError(IoErrorMessage(errno) + " (" + path_ + ")");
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

bool isRegularFile(const std::string &path) {
    struct stat st;
    return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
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

namespace {

// One Compress call: its messages go out through the component, and a file that could not be
// taken makes the call incomplete.
struct CompressRun {
    TZip &zip;
    bool complete = true;

    void cannotOpen(const std::string &name) {
        zip.ReportError(TZip::kCannotOpenStart + name + TZip::kCannotOpenEnd);
        complete = false;
    }
};

using EntryMap = std::map<std::string, Element>;

// Every file below `mask`'s folder that matches its name part; files of a folder come before
// those of its subfolders, hidden folders and folder links are not entered.
void collect(std::vector<std::string> &taken, const std::string &mask) {
    std::error_code ec;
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
    for (const auto &sub : subfolders)
        collect(taken, folder + sub + "/" + namePart);
}

// --- The files to pack: the list's files and the files its masks find below `base`. False
// when there is nothing to look for.
bool filesToPack(CompressRun &run, const std::vector<std::string> &FileList,
                 const std::string &base, std::vector<std::string> &taken) {
    std::error_code ec;
    if (!base.empty() && fs::is_directory(base, ec)) {
        if (FileList.empty()) {
            collect(taken, base + "*.*");
        } else {
            for (const auto &entry : FileList) {
                if (entry.find('*') != std::string::npos) {
                    if (DirOf(entry).empty())
                        collect(taken, base + entry);
                } else if (isRegularFile(entry)) {
                    taken.push_back(entry);
                } else {
                    run.cannotOpen(entry);
                }
            }
        }
    } else {
        if (FileList.empty()) {
            run.zip.ReportError(TZip::kNoFiles);
            return false;
        }
        for (const auto &entry : FileList) {
            if (isRegularFile(entry))
                taken.push_back(entry);
            else
                run.cannotOpen(entry);
        }
    }
    return true;
}

// --- The entry list, sorted by unsigned bytes (std::string compares as unsigned char); a name
// found again takes the later file. False when the archive would hold nothing or too much.
bool entryList(CompressRun &run, const std::string &ArcFile, const std::vector<std::string> &taken,
               EntryMap &entries) {
    const std::string expandedArchive = ExpandFileName(ArcFile);
    for (const auto &path : taken) {
        const std::string folder = folderPart(path);
        // Every taken name is one existing file (masks were resolved while collecting); a
        // name holding "*" or "?" is a name like any other here.
        const std::string name = path.substr(folder.size());
        if (MatchFileName(ExpandFileName(path), expandedArchive))
            continue; // the archive itself
        if (name.size() > kMaxStoredName) {
            // A cut name could open another file; the file is refused instead.
            run.cannotOpen(path);
            continue;
        }
        try {
            entries[name] = Element{folder, name};
        } catch (const std::bad_alloc &) {
            run.zip.ReportError(TZip::kNoMemoryNames);
            run.complete = false;
        }
    }

    if (entries.empty()) {
        run.zip.ReportError(TZip::kNothingToPack);
        return false;
    }
    if (entries.size() > 0xFFFF) { // the end record counts entries in 16 bits
        run.zip.ReportError("Archive " + ArcFile + " cannot hold more than 65535 files !");
        return false;
    }
    return true;
}

// --- The entries, written into the temporary archive one by one; a file that cannot be taken
// is reported and left out. Throws ArchiveWriteError when the archive cannot be written.
void writeEntries(CompressRun &run, ArchiveWriter &writer, const EntryMap &entries,
                  const std::function<void(std::int16_t)> &progress) {
    for (const auto &[name, element] : entries) {
        const std::string path = element.folder + element.name;
        Fd file(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
        struct stat st;
        if (file.get() < 0 || ::fstat(file.get(), &st) != 0) {
            run.cannotOpen(element.name);
            continue;
        }
        if (static_cast<std::uint64_t>(st.st_size) >= kFourGiB) {
            run.zip.ReportError("File " + path + " is 4 GiB or larger and cannot be archived !");
            run.complete = false;
            continue;
        }
        writer.AddFile(file.get(), path, name, progress);
    }
}

} // namespace

bool TZip::Compress(const std::string &ArcFile, const std::vector<std::string> &FileList,
                    const std::string &BasePath) {
    beginCall();
    CompressRun run{*this};

    std::error_code ec;
    if (fs::exists(ArcFile, ec) && !Overwrite) {
        ReportError(replacePercentS(kNoOverwrite, ArcFile));
        return false;
    }
    std::string base = BasePath;
    if (!base.empty() && base.back() != '/')
        base += '/';

    std::vector<std::string> taken;
    if (!filesToPack(run, FileList, base, taken))
        return false;
    EntryMap entries;
    if (!entryList(run, ArcFile, taken, entries))
        return false;

    // --- Tables, then the archive beside its final name. ---
    std::unique_ptr<ArchiveWriter> writer;
    try {
        writer = std::make_unique<ArchiveWriter>();
    } catch (const std::bad_alloc &) {
        ReportError(kNoMemoryTables);
        return false;
    }
    TempArchive archive;
    if (!archive.create(ArcFile)) {
        ReportError(kCannotCreate);
        return false;
    }
    try {
        writer->Begin(archive.fd(), archive.path(), ArchiveHeader{Signature, ImageName, ImageSize});
        writeEntries(run, *writer, entries, [this](std::int16_t v) { raiseProgress(v); });
        writer->Finish();
        archive.closeOrThrow();
    } catch (const ArchiveWriteError &failure) {
        ReportError(failure.what());
        return false;
    }

    if (!run.complete)
        return false;
    if (!archive.commit(ArcFile)) {
        ReportError(kCannotCreate);
        return false;
    }
    return true;
}

} // namespace bl::archive
