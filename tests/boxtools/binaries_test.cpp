// The built payloads are what the box can run: static 32-bit big-endian PowerPC executables
// without a C library, stripped, and small (the box keeps /tmp in its RAM).
#include "BoxRoot.h"

#include <fstream>
#include <gtest/gtest.h>

using namespace bl::test;

namespace {

// Each byte goes through uint8_t first because char may be signed: a byte such as 0x90 would
// otherwise widen to 0xFFFFFF90 and spoil the higher bytes. Nothing checks the range, so the
// caller must know that at + 3 lies inside the string.
uint32_t be32(const std::string &b, size_t at) {
    return uint32_t(uint8_t(b[at])) << 24 | uint32_t(uint8_t(b[at + 1])) << 16 |
           uint32_t(uint8_t(b[at + 2])) << 8 | uint8_t(b[at + 3]);
}
uint16_t be16(const std::string &b, size_t at) {
    return static_cast<uint16_t>(uint8_t(b[at]) << 8 | uint8_t(b[at + 1]));
}

struct Binary {
    const char *name;
    size_t limit;
};

TEST(Binaries, StaticFreestandingPowerPcAndSmall) {
    const Binary binaries[] = {
        {"zw", 16384}, {"rb", 16384}, {"pw", 16384}, {"pr", 16384}, {"unc", 98304}};
    for (const auto &b : binaries) {
        SCOPED_TRACE(b.name);
        std::ifstream f(payloadDir() / b.name, std::ios::binary);
        std::string bytes{std::istreambuf_iterator<char>(f), {}};
        // A payload that cannot be opened reads as an empty string and stops the test here. 52
        // bytes is the size of a 32-bit ELF header, so the fixed offsets read below, up to 51, are
        // in range.
        ASSERT_GT(bytes.size(), 52u);
        EXPECT_LE(bytes.size(), b.limit);
        EXPECT_EQ(bytes.substr(0, 4), "\x7f"
                                      "ELF");
        EXPECT_EQ(bytes[4], 1) << "32-bit";
        EXPECT_EQ(bytes[5], 2) << "big-endian";
        EXPECT_EQ(be16(bytes, 16), 2) << "an executable, not position-independent";
        EXPECT_EQ(be16(bytes, 18), 20) << "PowerPC";

        uint32_t phoff = be32(bytes, 28);
        uint16_t phentsize = be16(bytes, 42), phnum = be16(bytes, 44);
        for (uint16_t i = 0; i < phnum; ++i) {
            uint32_t type = be32(bytes, phoff + i * phentsize);
            EXPECT_NE(type, 2u) << "no dynamic section";
            EXPECT_NE(type, 3u) << "no interpreter: linked statically";
            EXPECT_NE(type, 7u) << "no thread-local storage";
        }
        uint32_t shoff = be32(bytes, 32);
        uint16_t shentsize = be16(bytes, 46), shnum = be16(bytes, 48), shstrndx = be16(bytes, 50);
        // A file without section headers has zero in both fields and fails here, before the name
        // table is looked up.
        ASSERT_LT(shstrndx, shnum);
        uint32_t strtab = be32(bytes, shoff + shstrndx * shentsize + 16);
        for (uint16_t i = 0; i < shnum; ++i) {
            // The first word of a section header is an offset into the name table, where the name
            // ends at its zero byte.
            std::string name = bytes.c_str() + strtab + be32(bytes, shoff + i * shentsize);
            EXPECT_NE(name, ".symtab") << "stripped";
            EXPECT_NE(name, ".init_array") << "no static constructors (nothing would run them)";
            EXPECT_NE(name, ".ctors");
        }
        EXPECT_EQ(bytes.find("GLIBC"), std::string::npos) << "no C library inside";
    }
}

} // namespace
