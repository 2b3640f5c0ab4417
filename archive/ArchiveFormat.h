#pragma once
// The backup archive (.blz): a 52-byte archive header followed by a PKZIP archive whose stored
// offsets all count from the first byte of the file, so general PKZIP readers see the header as
// leading data.
//
//   offset  size  field
//   0       16    Signature  "BRIMMERLODE FBKP" (full backup) or "BRIMMERLODE MBKP" (multiboot)
//   16      32    ImageName  NUL-terminated text of at most 31 characters, the rest zero
//   48      4     ImageSize  signed 32-bit little-endian
//   52      ...   local entries (30-byte header, name, data), ascending by name
//   ...           central directory (46 bytes + name per entry), end record (22 bytes)
//
// Every integer is little-endian. This header holds the layout constants, the CRC-32, the MS-DOS
// time stamps and the small reader of the archive header that the Flash and Multiboot sections
// use to classify and inspect a file without extracting it.

#include <array>
#include <cstddef>
#include <cstdint>
#include <ctime>
#include <optional>
#include <string>
#include <string_view>

namespace bl::archive {

inline constexpr std::size_t kArchiveHeaderSize = 52;
inline constexpr std::size_t kLocalHeaderSize = 30;
inline constexpr std::size_t kCentralHeaderSize = 46;
inline constexpr std::size_t kEndRecordSize = 22;
inline constexpr std::uint32_t kLocalSignature = 0x04034B50;
inline constexpr std::uint32_t kCentralSignature = 0x02014B50;
inline constexpr std::uint32_t kEndSignature = 0x06054B50;
inline constexpr std::uint16_t kVersion = 10;
inline constexpr std::uint32_t kArchiveAttribute = 0x20;
inline constexpr std::size_t kMaxStoredName = 80;

// The two signatures (16 characters each, no terminator in the file).
inline constexpr std::string_view kFullBackupSignature = "BRIMMERLODE FBKP";
inline constexpr std::string_view kMultibootBackupSignature = "BRIMMERLODE MBKP";

// PKZIP compression methods.
enum Method : std::uint16_t {
    MethodStored = 0,
    MethodShrunk = 1,
    MethodReduced1 = 2,
    MethodReduced4 = 5,
    MethodImploded = 6
};

// General purpose flag bits that the reader looks at.
inline constexpr std::uint16_t kFlagEncrypted = 0x0001;
inline constexpr std::uint16_t kFlagImplode8K = 0x0002;
inline constexpr std::uint16_t kFlagImplode3Trees = 0x0004;
inline constexpr std::uint16_t kFlagDataDescriptor = 0x0008;

// The 26 bytes of a local header after its signature, in file order.
struct LocalHeader {
    std::uint16_t versionNeeded = kVersion;
    std::uint16_t flags = 0;
    std::uint16_t method = MethodStored;
    std::uint16_t time = 0;
    std::uint16_t date = 0;
    std::uint32_t crc32 = 0;
    std::uint32_t compressedSize = 0;
    std::uint32_t uncompressedSize = 0;
    std::uint16_t nameLength = 0;
    std::uint16_t extraLength = 0;

    static constexpr std::size_t kSize = 26;
    void encode(std::uint8_t *out) const;
    static LocalHeader decode(const std::uint8_t *in);
};

inline void putLe16(std::uint8_t *p, std::uint16_t v) {
    p[0] = static_cast<std::uint8_t>(v);
    p[1] = static_cast<std::uint8_t>(v >> 8);
}
inline void putLe32(std::uint8_t *p, std::uint32_t v) {
    for (int i = 0; i < 4; ++i)
        p[i] = static_cast<std::uint8_t>(v >> (8 * i));
}
inline std::uint16_t getLe16(const std::uint8_t *p) {
    return static_cast<std::uint16_t>(p[0] | (p[1] << 8));
}
inline std::uint32_t getLe32(const std::uint8_t *p) {
    return static_cast<std::uint32_t>(p[0]) | (static_cast<std::uint32_t>(p[1]) << 8) |
           (static_cast<std::uint32_t>(p[2]) << 16) | (static_cast<std::uint32_t>(p[3]) << 24);
}

// CRC-32 of PKWARE's APPNOTE (reflected polynomial 0xEDB88320). Start with kCrcStart, feed the
// bytes with crc32Update, complement the result (crc32Final). An empty input gives 0.
inline constexpr std::uint32_t kCrcStart = 0xFFFFFFFFu;
std::uint32_t crc32Update(std::uint32_t crc, const std::uint8_t *data, std::size_t size);
inline std::uint32_t crc32Final(std::uint32_t crc) {
    return ~crc;
}
std::uint32_t crc32(const void *data, std::size_t size);
// One table step, for the decoders that produce their output a byte at a time.
constexpr std::array<std::uint32_t, 256> makeCrcTable() {
    std::array<std::uint32_t, 256> table{};
    for (std::uint32_t n = 0; n < 256; ++n) {
        std::uint32_t c = n;
        for (int k = 0; k < 8; ++k)
            c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
        table[n] = c;
    }
    return table;
}
inline constexpr std::array<std::uint32_t, 256> kCrcTable = makeCrcTable();
inline std::uint32_t crc32Step(std::uint32_t crc, std::uint8_t byte) {
    return kCrcTable[(crc ^ byte) & 0xFF] ^ (crc >> 8);
}

// MS-DOS date and time (local time). Times before 1980 give 1980-01-01 00:00:00, times after
// 2107 give 2107-12-31 23:59:58, so the fields never wrap.
struct DosDateTime {
    std::uint16_t date = 0;
    std::uint16_t time = 0;
};
DosDateTime toDosDateTime(std::time_t t);
// The local time that a DOS date and time stand for (seconds since the epoch).
std::time_t fromDosDateTime(std::uint16_t date, std::uint16_t time);

// The archive header as the file holds it.
struct ArchiveHeader {
    std::array<char, 16> Signature{};
    std::array<char, 32> ImageName{};
    std::int32_t ImageSize = 0;

    void encode(std::uint8_t *out) const; // 52 bytes
};

// What ReadArchiveHeader found at the start of a file.
struct ArchiveHeaderInfo {
    std::string signature;  // bytes 0..15 exactly as stored (16 bytes)
    std::string imageName;  // bytes 16..47 up to the first NUL, at most 31 characters
    std::int32_t imageSize; // bytes 48..51
    // The uncompressed size recorded in the first local header (offset 74), or -1 when the file
    // holds no local header at offset 52 (an archive without entries, a damaged or short file).
    std::int64_t firstEntrySize;
};

// Reads the archive header of the file at `path`; nothing when the file cannot be read or is
// shorter than 52 bytes.
std::optional<ArchiveHeaderInfo> ReadArchiveHeader(const std::string &path);

// True when the first 16 bytes of `data` (at least 16 bytes) are exactly `signature`.
bool HasSignature(std::string_view data, std::string_view signature);

} // namespace bl::archive
