/*
 * Writes a backup archive to an open descriptor: the archive header, then a local header and data
 * for each file, then the central directory and end record. The calls must run Begin(), AddFile()
 * for each file, Finish(), because position_ carries the end of the last entry from one to the
 * next and central_ collects what the directory needs. A file is shrunk first and stored as it is
 * when shrinking does not save space, so its local header is completed only after its data.
 * Failures throw, and what was already written stays in the output.
 */
#include "archive/ArchiveWriter.h"

#include "archive/ArchiveComponent.h"
#include "archive/Shrink.h"

#include <cerrno>
#include <cstring>
#include <sys/stat.h>
#include <unistd.h>

namespace bl::archive {

namespace {

constexpr std::uint64_t kFourGiB = 0x100000000ull;

[[noreturn]] void fail(int error, const std::string &path) {
    throw ArchiveWriteError(IoErrorMessage(error) + " (" + path + ")");
}

[[noreturn]] void changed(const std::string &path) {
    throw ArchiveWriteError("File " + path + " changed while it was read !");
}

// Repeats after partial writes and interrupted calls. A write that accepts no bytes sets no error
// number, so it is reported as a full disk instead of looping forever.
void writeAll(int fd, const std::uint8_t *data, std::size_t size, const std::string &path) {
    while (size > 0) {
        const ssize_t n = ::write(fd, data, size);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            fail(n < 0 ? errno : ENOSPC, path);
        data += n;
        size -= static_cast<std::size_t>(n);
    }
}

// May return fewer bytes than asked for; with a non-zero size, 0 means the end of the file.
std::size_t readSome(int fd, std::uint8_t *buffer, std::size_t size, const std::string &path) {
    for (;;) {
        const ssize_t n = ::read(fd, buffer, size);
        if (n >= 0)
            return static_cast<std::size_t>(n);
        if (errno != EINTR)
            fail(errno, path);
    }
}

} // namespace

ArchiveWriter::ArchiveWriter() : block_(new std::uint8_t[kBlockSize]) {
    // The encoder's output goes through write(), which looks up fd_ and path_ at each call, so the
    // same encoder serves every archive begun on this writer.
    encoder_ = std::make_unique<ShrinkEncoder>(
        [this](const std::uint8_t *p, std::size_t n) { write(p, n); });
}

ArchiveWriter::~ArchiveWriter() = default;

void ArchiveWriter::write(const std::uint8_t *data, std::size_t size) {
    writeAll(fd_, data, size, path_);
}

// The descriptor must stand at offset 0: the header goes to the current offset, while position_
// and the later header updates count from the start of the file.
void ArchiveWriter::Begin(int fd, const std::string &path, const ArchiveHeader &header) {
    fd_ = fd;
    path_ = path;
    central_.clear();
    std::uint8_t bytes[kArchiveHeaderSize];
    header.encode(bytes);
    write(bytes, sizeof bytes);
    position_ = kArchiveHeaderSize;
}

// Entries are kept in the order of the calls; names are neither sorted nor compared here, so that
// is up to the caller.
void ArchiveWriter::AddFile(int in, const std::string &inPath, const std::string &name,
                            const Progress &progress) {
    struct stat st;
    if (::fstat(in, &st) != 0)
        fail(errno, inPath);
    // This size is fixed for the whole call: it goes into the header, scales the progress, and
    // both passes over the file are checked against it.
    const std::uint64_t size = static_cast<std::uint64_t>(st.st_size);
    if (size >= kFourGiB)
        throw ArchiveWriteError("File " + inPath + " is 4 GiB or larger and cannot be archived !");
    if (name.empty() || name.size() > kMaxStoredName)
        throw ArchiveWriteError("File name " + name + " cannot be stored !");
    // An early check on the header alone; the data is checked once its final length is known.
    if (position_ + kLocalHeaderSize + name.size() >= kFourGiB)
        throw ArchiveWriteError("Archive " + path_ + " would reach 4 GiB !");

    const DosDateTime stamp = toDosDateTime(st.st_mtime);
    LocalHeader lh;
    lh.method = MethodShrunk;
    lh.time = stamp.time;
    lh.date = stamp.date;
    lh.uncompressedSize = static_cast<std::uint32_t>(size);
    lh.nameLength = static_cast<std::uint16_t>(name.size());
    std::vector<std::uint8_t> record(kLocalHeaderSize + name.size());
    // Run twice: now with the CRC and compressed size still zero, to reserve the space, and again
    // once they are known. The record's length must not change in between, as the data follows it
    // directly.
    auto encodeRecord = [&] {
        putLe32(record.data(), kLocalSignature);
        lh.encode(record.data() + 4);
        std::memcpy(record.data() + kLocalHeaderSize, name.data(), name.size());
    };
    encodeRecord();
    const std::uint64_t headerOffset = position_;
    write(record.data(), record.size());
    // For a first entry with a five-letter name the header starts at 52 and the data at 52 + 30 +
    // 5 = 87.
    const std::uint64_t dataOffset = headerOffset + record.size();

    // Shrink, counting the bytes actually read; the progress comes before each byte.
    encoder_->InitCodeTable();
    ProgressCounter counter(&ProgressCounter::written, size);
    auto fire = [&progress](std::int16_t v) {
        if (progress)
            progress(v);
    };
    std::uint32_t crc = kCrcStart;
    std::uint64_t count = 0;
    for (;;) {
        const std::size_t n = readSome(in, block_.get(), kBlockSize, inPath);
        if (n == 0)
            break;
        // Tested before the block is used, so a file that has grown stops here; one that has
        // become shorter is caught after the loop.
        if (count + n > size)
            changed(inPath);
        for (std::size_t i = 0; i < n; ++i) {
            counter.step(fire);
            crc = crc32Step(crc, block_[i]);
            encoder_->ShrinkByte(block_[i]);
        }
        count += n;
    }
    if (count != size)
        changed(inPath);
    crc = crc32Final(crc);
    // The value -1 is no data byte but marks the end of the input, and it has to come before
    // BytesOut() is read.
    encoder_->ShrinkByte(-1);
    std::uint64_t compressed = encoder_->BytesOut();

    // Equal lengths also count as no gain. An empty file therefore always ends up stored, with no
    // data and a CRC of 0.
    if (compressed >= size) {
        // Stored: the file's bytes once more, in place of the longer shrink data.
        lh.method = MethodStored;
        compressed = size;
        if (::lseek(fd_, static_cast<off_t>(dataOffset), SEEK_SET) < 0)
            fail(errno, path_);
        if (::lseek(in, 0, SEEK_SET) < 0)
            fail(errno, inPath);
        std::uint32_t again = kCrcStart;
        std::uint64_t copied = 0;
        for (;;) {
            const std::size_t n = readSome(in, block_.get(), kBlockSize, inPath);
            if (n == 0)
                break;
            if (copied + n > size)
                changed(inPath);
            again = crc32Update(again, block_.get(), n);
            write(block_.get(), n);
            copied += n;
        }
        // The size alone would miss a file rewritten between the two passes, so the stored bytes
        // must also give the CRC of the first pass, which goes into the header.
        if (copied != size || crc32Final(again) != crc)
            changed(inPath);
        // Cuts off the rest of the longer shrink data. The descriptor already stands at this new
        // end, where the next entry begins.
        if (::ftruncate(fd_, static_cast<off_t>(dataOffset + size)) != 0)
            fail(errno, path_);
    }
    if (dataOffset + compressed >= kFourGiB)
        throw ArchiveWriteError("Archive " + path_ + " would reach 4 GiB !");

    // The local header again, now with the method, the CRC and the sizes.
    lh.crc32 = crc;
    // The check above keeps the value below 4 GiB, so it fits the 32-bit field.
    lh.compressedSize = static_cast<std::uint32_t>(compressed);
    encodeRecord();
    std::size_t done = 0;
    while (done < record.size()) {
        // pwrite leaves the descriptor's offset at the end of the data; a plain write here would
        // make the next entry overwrite this one.
        const ssize_t n = ::pwrite(fd_, record.data() + done, record.size() - done,
                                   static_cast<off_t>(headerOffset + done));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            fail(n < 0 ? errno : ENOSPC, path_);
        done += static_cast<std::size_t>(n);
    }
    position_ = dataOffset + compressed;

    Central c;
    // Encoded after the final values are set, so the directory repeats exactly what the local
    // header says.
    lh.encode(c.local);
    c.offset = static_cast<std::uint32_t>(headerOffset);
    c.name = name;
    central_.push_back(std::move(c));
}

void ArchiveWriter::Finish() {
    // The end record holds the number of entries in 16 bits.
    if (central_.size() > 0xFFFF)
        throw ArchiveWriteError("Archive " + path_ + " cannot hold more than 65535 files !");
    // The directory is built in memory first, so its size is known and the 4 GiB limit is checked
    // before any of it is written.
    std::vector<std::uint8_t> tail;
    std::uint64_t centralSize = 0;
    for (const auto &c : central_) {
        // Fields not set below, such as the comment length and the disk number, stay zero.
        std::uint8_t h[kCentralHeaderSize] = {};
        putLe32(h, kCentralSignature);
        putLe16(h + 4, kVersion);
        // The directory has the local header's fields in the same order, two bytes further on
        // because of the additional version field, so the block fills bytes 6 to 31.
        std::memcpy(h + 6, c.local, LocalHeader::kSize);
        putLe32(h + 38, kArchiveAttribute);
        putLe32(h + 42, c.offset);
        tail.insert(tail.end(), h, h + sizeof h);
        tail.insert(tail.end(), c.name.begin(), c.name.end());
        centralSize += kCentralHeaderSize + c.name.size();
    }
    if (position_ + centralSize + kEndRecordSize >= kFourGiB)
        throw ArchiveWriteError("Archive " + path_ + " would reach 4 GiB !");
    std::uint8_t end[kEndRecordSize] = {};
    putLe32(end, kEndSignature);
    // The count appears twice, for this disk and for the whole archive; they are equal as there is
    // only one disk.
    putLe16(end + 8, static_cast<std::uint16_t>(central_.size()));
    putLe16(end + 10, static_cast<std::uint16_t>(central_.size()));
    putLe32(end + 12, static_cast<std::uint32_t>(centralSize));
    // Counted from the first byte of the file, so it includes the 52-byte archive header, as the
    // entries' offsets do.
    putLe32(end + 16, static_cast<std::uint32_t>(position_));
    tail.insert(tail.end(), end, end + sizeof end);
    if (::lseek(fd_, static_cast<off_t>(position_), SEEK_SET) < 0)
        fail(errno, path_);
    write(tail.data(), tail.size());
    position_ += tail.size();
}

} // namespace bl::archive
