/*
 * Converts between the archive's byte layout and its in-memory structures, and computes checksums
 * and DOS time stamps. Fields are placed one by one at fixed offsets, so neither struct padding
 * nor the machine's byte order reaches the file. ReadArchiveHeader() looks only at the first 78
 * bytes, which is enough to identify a file without unpacking it.
 */
#include "archive/ArchiveFormat.h"

#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

namespace bl::archive {

std::uint32_t crc32Update(std::uint32_t crc, const std::uint8_t *data, std::size_t size) {
    for (std::size_t i = 0; i < size; ++i)
        crc = crc32Step(crc, data[i]);
    return crc;
}

std::uint32_t crc32(const void *data, std::size_t size) {
    return crc32Final(crc32Update(kCrcStart, static_cast<const std::uint8_t *>(data), size));
}

// Writes 26 bytes without the signature, because the central directory repeats the same block
// after a different prefix. decode() must use the same offsets.
void LocalHeader::encode(std::uint8_t *out) const {
    putLe16(out + 0, versionNeeded);
    putLe16(out + 2, flags);
    putLe16(out + 4, method);
    putLe16(out + 6, time);
    putLe16(out + 8, date);
    putLe32(out + 10, crc32);
    putLe32(out + 14, compressedSize);
    putLe32(out + 18, uncompressedSize);
    putLe16(out + 22, nameLength);
    putLe16(out + 24, extraLength);
}

LocalHeader LocalHeader::decode(const std::uint8_t *in) {
    LocalHeader h;
    h.versionNeeded = getLe16(in + 0);
    h.flags = getLe16(in + 2);
    h.method = getLe16(in + 4);
    h.time = getLe16(in + 6);
    h.date = getLe16(in + 8);
    h.crc32 = getLe32(in + 10);
    h.compressedSize = getLe32(in + 14);
    h.uncompressedSize = getLe32(in + 18);
    h.nameLength = getLe16(in + 22);
    h.extraLength = getLe16(in + 24);
    return h;
}

DosDateTime toDosDateTime(std::time_t t) {
    std::tm tm{};
    // A time that cannot be converted is treated like one before 1980: year 0, month 1, day 1,
    // midnight.
    if (!localtime_r(&t, &tm))
        return {static_cast<std::uint16_t>((1 << 5) | 1), 0};
    int year = tm.tm_year + 1900;
    if (year < 1980)
        return {static_cast<std::uint16_t>((1 << 5) | 1), 0};
    if (year > 2107)
        return {static_cast<std::uint16_t>((127 << 9) | (12 << 5) | 31),
                static_cast<std::uint16_t>((23 << 11) | (59 << 5) | 29)};
    DosDateTime d;
    // 2024-03-15 13:45:31 gives the date (44 << 9) | (3 << 5) | 15 = 0x586F and the time (13 <<
    // 11) | (45 << 5) | 15 = 0x6DAF. Seconds are stored in steps of two, so 31 comes back as 30.
    d.date = static_cast<std::uint16_t>(((year - 1980) << 9) | ((tm.tm_mon + 1) << 5) | tm.tm_mday);
    d.time = static_cast<std::uint16_t>((tm.tm_hour << 11) | (tm.tm_min << 5) | (tm.tm_sec / 2));
    return d;
}

std::time_t fromDosDateTime(std::uint16_t date, std::uint16_t time) {
    std::tm tm{};
    // tm_year counts from 1900, so the DOS base year 1980 is 80; tm_mon counts from 0, hence the
    // minus one below.
    tm.tm_year = 80 + (date >> 9);
    tm.tm_mon = ((date >> 5) & 15) - 1;
    tm.tm_mday = date & 31;
    tm.tm_hour = time >> 11;
    tm.tm_min = (time >> 5) & 63;
    tm.tm_sec = (time & 31) * 2;
    // A DOS stamp does not record daylight saving, so mktime is left to work it out for that date.
    tm.tm_isdst = -1;
    return std::mktime(&tm);
}

void ArchiveHeader::encode(std::uint8_t *out) const {
    std::memcpy(out, Signature.data(), 16);
    std::memcpy(out + 16, ImageName.data(), 32);
    putLe32(out + 48, static_cast<std::uint32_t>(ImageSize));
}

std::optional<ArchiveHeaderInfo> ReadArchiveHeader(const std::string &path) {
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return std::nullopt;
    // 78 is 52 bytes of archive header, 4 of local signature and the first 22 of the local
    // header's fields, which end with the uncompressed size.
    std::uint8_t buf[78];
    std::size_t got = 0;
    // A read may return fewer bytes than asked for, so the loop goes on until the buffer is full
    // or the file ends.
    while (got < sizeof buf) {
        ssize_t n = ::read(fd, buf + got, sizeof buf - got);
        if (n < 0) {
            ::close(fd);
            return std::nullopt;
        }
        if (n == 0)
            break;
        got += static_cast<std::size_t>(n);
    }
    ::close(fd);
    if (got < kArchiveHeaderSize)
        return std::nullopt;
    ArchiveHeaderInfo info;
    info.signature.assign(reinterpret_cast<const char *>(buf), 16);
    const char *name = reinterpret_cast<const char *>(buf + 16);
    // The limit of 31 keeps the scan inside the 32-byte field even when no NUL is stored there.
    info.imageName.assign(name, strnlen(name, 31));
    info.imageSize = static_cast<std::int32_t>(getLe32(buf + 48));
    info.firstEntrySize = -1;
    // A file of 52 to 77 bytes still yields its header, but the size at offset 74 would be
    // incomplete, so firstEntrySize stays -1.
    if (got == sizeof buf && getLe32(buf + 52) == kLocalSignature)
        info.firstEntrySize = getLe32(buf + 74);
    return info;
}

bool HasSignature(std::string_view data, std::string_view signature) {
    return data.size() >= signature.size() && data.substr(0, signature.size()) == signature;
}

} // namespace bl::archive
