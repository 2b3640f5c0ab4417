/*
 * Checks CRC-32, DOS dates, the archive header and progress percentages against values worked out
 * independently. The header test writes small archives to a scratch directory and reads them back,
 * editing one header buffer between them, so its steps depend on their order. The progress tests
 * run counters over n bytes and compare the values passed to the callback with percentages
 * computed for each byte in floating point.
 */
#include "ArchiveTestSupport.h"
#include "archive/ArchiveComponent.h"
#include "archive/ArchiveFormat.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cfenv>
#include <cmath>
#include <cstring>

using namespace bl::archive;
using namespace bl::archive::test;

TEST(Crc32, KnownValues) {
    EXPECT_EQ(crc32("", 0), 0u);
    EXPECT_EQ(crc32("123456789", 9), 0xCBF43926u);
    EXPECT_EQ(crc32("a", 1), 0xE8B7BE43u);
    // Fed in pieces it gives the same value.
    std::uint32_t c = kCrcStart;
    // The running value goes from one call into the next; the final step comes once, after the
    // last piece.
    c = crc32Update(c, reinterpret_cast<const std::uint8_t *>("1234"), 4);
    c = crc32Update(c, reinterpret_cast<const std::uint8_t *>("56789"), 5);
    EXPECT_EQ(crc32Final(c), 0xCBF43926u);
}

TEST(DosDateTime, LocalTimeFieldsAndLimits) {
    std::tm tm{};
    tm.tm_year = 2024 - 1900;
    tm.tm_mon = 6; // July
    tm.tm_mday = 15;
    tm.tm_hour = 13;
    tm.tm_min = 45;
    tm.tm_sec = 31; // odd seconds are rounded down to the two-second step
    // A negative value lets mktime work out whether daylight saving time applies on that date.
    tm.tm_isdst = -1;
    const std::time_t t = std::mktime(&tm);
    const DosDateTime d = toDosDateTime(t);
    EXPECT_EQ(d.date, ((2024 - 1980) << 9) | (7 << 5) | 15);
    EXPECT_EQ(d.time, (13 << 11) | (45 << 5) | 15);
    // 31 seconds is stored as 15 two-second units and comes back as 30, hence one second less.
    EXPECT_EQ(fromDosDateTime(d.date, d.time), t - 1);

    const DosDateTime early = toDosDateTime(0); // 1970: before the DOS epoch
    // Times before 1980 are clamped to the first DOS date, 1 January 1980 at midnight: year 0,
    // month 1, day 1.
    EXPECT_EQ(early.date, (1 << 5) | 1);
    EXPECT_EQ(early.time, 0);
}

TEST(ArchiveHeader, ReadsSignatureNameSizeAndFirstEntrySize) {
    ScratchDir dir;
    // A multiboot backup of the image "Test" with an entry of 1234 bytes.
    Bytes header(kArchiveHeaderSize, 0);
    std::memcpy(header.data(), kMultibootBackupSignature.data(), 16);
    std::memcpy(header.data() + 16, "Test", 4);
    // The size is a little-endian 32-bit field that is read back as signed, so all bits set gives
    // -1.
    putLe32(header.data() + 48, static_cast<std::uint32_t>(-1));
    Bytes content(1234, 'x');
    writeFile(dir / "a.blz", BlzBuilder().addStored("imgbkp", content).build(true, header));
    auto info = ReadArchiveHeader(dir / "a.blz");
    ASSERT_TRUE(info);
    EXPECT_EQ(info->signature, kMultibootBackupSignature);
    EXPECT_EQ(info->imageName, "Test");
    EXPECT_EQ(info->imageSize, -1);
    EXPECT_EQ(info->firstEntrySize, 1234);

    // A name field without NUL gives its first 31 characters; no entry gives -1.
    std::memset(header.data() + 16, 'N', 32);
    writeFile(dir / "b.blz", BlzBuilder().build(true, header));
    info = ReadArchiveHeader(dir / "b.blz");
    ASSERT_TRUE(info);
    EXPECT_EQ(info->imageName, std::string(31, 'N'));
    EXPECT_EQ(info->firstEntrySize, -1);

    // The size field at offset 48 ends after byte 52, so 51 bytes cut it short.
    writeFile(dir / "short", Bytes(51, 0));
    EXPECT_FALSE(ReadArchiveHeader(dir / "short"));
    EXPECT_FALSE(ReadArchiveHeader(dir / "missing"));
    EXPECT_TRUE(HasSignature("BRIMMERLODE FBKP and more", kFullBackupSignature));
    EXPECT_FALSE(HasSignature("BRIMMERLODE fBKP", kFullBackupSignature));
    EXPECT_FALSE(HasSignature("BRIMMERLODE", kFullBackupSignature));
}

namespace {
// The percentage of every byte, computed the slow way: round to nearest, halves to even.
int slowWritten(std::uint64_t k, std::uint64_t n) {
    // Multiplying before dividing keeps exact halves exact: byte 1 of 8 is 12.5 and gives 12, byte
    // 3 is 37.5 and gives 38.
    return static_cast<int>(std::nearbyint(100.0L * k / n));
}
// Progress before byte k is taken: the rounded share still left, n - k + 1 bytes, is subtracted
// from 100. With n = 4, byte 1 gives 0 and byte 4 gives 75.
int slowTaken(std::uint64_t k, std::uint64_t n) {
    return 100 - static_cast<int>(std::nearbyint(100.0L * (n - k + 1) / n));
}
std::vector<int> distinct(std::vector<int> v) {
    // Removing adjacent repeats is enough, because the percentages never fall as k grows.
    v.erase(std::unique(v.begin(), v.end()), v.end());
    return v;
}
} // namespace

TEST(ProgressCounter, FiresEveryDistinctValueOnce) {
    // nearbyint follows the current rounding mode, so the slow values hold only in this one.
    EXPECT_EQ(std::fegetround(), FE_TONEAREST);
    // 199 and 200 lie on either side of a rounding limit: the last byte's share is 0.503 percent,
    // which rounds to 1 (taken ends at 99), or exactly 0.5, which rounds to 0 (taken ends at 100).
    for (std::uint64_t n : {1ull, 2ull, 3ull, 4ull, 7ull, 8ull, 199ull, 200ull, 1000ull, 10240ull,
                            65537ull, 1835008ull}) {
        SCOPED_TRACE(n);
        std::vector<int> slowW, slowT;
        for (std::uint64_t k = 1; k <= n; ++k) {
            slowW.push_back(slowWritten(k, n));
            slowT.push_back(slowTaken(k, n));
        }
        std::vector<int> gotW, gotT, gotBlock;
        ProgressCounter w(&ProgressCounter::written, n), t(&ProgressCounter::taken, n),
            b(&ProgressCounter::taken, n);
        for (std::uint64_t k = 1; k <= n; ++k) {
            w.step([&](std::int16_t v) { gotW.push_back(v); });
            t.step([&](std::int16_t v) { gotT.push_back(v); });
        }
        // Counted in blocks of 777 bytes, the same values come out.
        for (std::uint64_t k = 0; k < n; k += 777)
            b.advance(std::min<std::uint64_t>(777, n - k),
                      [&](std::int16_t v) { gotBlock.push_back(v); });
        EXPECT_EQ(gotW, distinct(slowW));
        EXPECT_EQ(gotT, distinct(slowT));
        // One block can pass several percentages, about seven at n = 10240, and each must still be
        // reported in order.
        EXPECT_EQ(gotBlock, distinct(slowT));
    }
}

TEST(ProgressCounter, ValuesOfTheSmallCases) {
    auto values = [](ProgressCounter::Function f, std::uint64_t n) {
        std::vector<int> v;
        ProgressCounter c(f, n);
        for (std::uint64_t k = 0; k < n; ++k)
            c.step([&](std::int16_t x) { v.push_back(x); });
        return v;
    };
    EXPECT_EQ(values(&ProgressCounter::written, 4), (std::vector<int>{25, 50, 75, 100}));
    EXPECT_EQ(values(&ProgressCounter::written, 3), (std::vector<int>{33, 67, 100}));
    EXPECT_EQ(values(&ProgressCounter::written, 8),
              (std::vector<int>{12, 25, 38, 50, 62, 75, 88, 100}));
    EXPECT_EQ(values(&ProgressCounter::taken, 4), (std::vector<int>{0, 25, 50, 75}));
    EXPECT_EQ(values(&ProgressCounter::taken, 1), (std::vector<int>{0}));
    EXPECT_EQ(values(&ProgressCounter::taken, 201).back(), 100); // 100/201 rounds to 0
}
