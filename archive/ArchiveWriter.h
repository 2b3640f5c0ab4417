#pragma once
// ArchiveWriter: the byte layout of a backup archive, written to an open file. TZip uses it
// for every archive it makes; it can also be used on its own.
//
//   ArchiveWriter w;                 // takes the shrink tables (std::bad_alloc)
//   w.Begin(fd, path, header);       // the 52-byte archive header
//   w.AddFile(in, inPath, "cimg", progress);   // entries in ascending name order
//   w.Finish();                      // central directory and end record
//
// Every entry: a local header (version 10, flags 0, method 1 or 0, the file's MS-DOS time, its
// CRC-32 and sizes from the bytes actually read, no extra field), the bare name, the data; a
// file whose shrink stream is not shorter than itself is stored and read a second time, and both
// readings must agree. Central entries repeat the local header's bytes 4..29 with version made by
// 10, external attributes 0x20 and the absolute offset of the local header. Any read or write
// error, a file that changed while it was read, or an offset or size that would reach 4 GiB throws
// ArchiveWriteError; the file then holds a partial archive that the caller discards.

#include "archive/ArchiveFormat.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

namespace bl::archive {

class ShrinkEncoder;

class ArchiveWriteError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

class ArchiveWriter {
public:
    using Progress = std::function<void(std::int16_t)>;
    static constexpr std::size_t kBlockSize = 10240;

    ArchiveWriter();
    ~ArchiveWriter();

    void Begin(int fd, const std::string &path, const ArchiveHeader &header);
    // Packs the file open as `in` under `name` (1 to 80 bytes). `progress` gets the percentage
    // of the file read so far whenever it changes.
    void AddFile(int in, const std::string &inPath, const std::string &name,
                 const Progress &progress);
    void Finish();

    std::size_t EntryCount() const { return central_.size(); }

private:
    struct Central {
        std::uint8_t local[LocalHeader::kSize];
        std::uint32_t offset;
        std::string name;
    };
    void write(const std::uint8_t *data, std::size_t size);

    std::unique_ptr<ShrinkEncoder> encoder_;
    std::unique_ptr<std::uint8_t[]> block_;
    int fd_ = -1;
    std::string path_;
    std::uint64_t position_ = 0;
    std::vector<Central> central_;
};

} // namespace bl::archive
