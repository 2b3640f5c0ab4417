#include "ArchiveTestSupport.h"
#include "archive/Decoders.h"
#include "archive/Shrink.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <set>

using namespace bl::archive;
using namespace bl::archive::test;

namespace {

Bytes shrink(const Bytes &data) {
    return ShrinkEncoder::Shrink(data.data(), data.size());
}

Bytes unshrink(const Bytes &stream, std::size_t size,
               std::vector<std::string> *messages = nullptr) {
    Bytes out;
    EntryInput in = EntryInput::fromMemory(stream.data(), stream.size());
    EntryOutput o(size,
                  [&](const std::uint8_t *p, std::size_t n) { out.insert(out.end(), p, p + n); });
    Unshrink(in, o, [&](const std::string &m) {
        if (messages)
            messages->push_back(m);
    });
    o.Flush();
    return out;
}

// The codes of a shrink stream, following the widening sequences 256, 1.
std::vector<int> codesOf(const Bytes &stream, std::vector<int> *widths = nullptr) {
    std::vector<int> codes;
    EntryInput in = EntryInput::fromMemory(stream.data(), stream.size());
    int width = 9;
    bool escape = false;
    for (int c; (c = in.ReadBits(width)) >= 0;) {
        codes.push_back(c);
        if (widths)
            widths->push_back(width);
        if (escape && c == 1)
            ++width;
        escape = !escape && c == 256;
    }
    return codes;
}

} // namespace

TEST(Shrink, VectorsOfShortInputs) {
    EXPECT_TRUE(shrink({}).empty());
    EXPECT_EQ(shrink({0x41}), (Bytes{0x41, 0x00}));
    // ABABABA: the codes 65, 66, 257, 259, nine bits each (259 is used right after it is added).
    EXPECT_EQ(shrink(toBytes("ABABABA")), (Bytes{0x41, 0x84, 0x04, 0x1C, 0x08}));
    EXPECT_EQ(codesOf(shrink(toBytes("ABABABA"))), (std::vector<int>{65, 66, 257, 259}));
}

TEST(Shrink, LongRunWidensTheCodesAfter510) {
    const Bytes run(40000, 'A');
    const Bytes stream = shrink(run);
    std::vector<int> widths;
    const std::vector<int> codes = codesOf(stream, &widths);
    ASSERT_GT(codes.size(), 260u);
    EXPECT_EQ(codes[0], 'A');
    for (int k = 257; k <= 510; ++k)
        ASSERT_EQ(codes[static_cast<std::size_t>(k - 256)], k);
    EXPECT_EQ(codes[255], 256);
    EXPECT_EQ(codes[256], 1);
    EXPECT_EQ(widths[256], 9);
    EXPECT_EQ(codes[257], 511);
    EXPECT_EQ(widths[257], 10);
    EXPECT_EQ(unshrink(stream, run.size()), run);
}

TEST(Shrink, PartialClearFreesExactlyTheLeavesLowestFirst) {
    // Random bytes fill the table quickly.
    const Bytes data = randomBytes(60000, 7);
    ShrinkEncoder enc([](const std::uint8_t *, std::size_t) {});
    std::size_t i = 0;
    while (enc.NextCode() != -1) {
        ASSERT_LT(i, data.size());
        enc.ShrinkByte(data[i++]);
    }
    std::vector<int> leaves;
    for (int code = 257; code < 8192; ++code)
        if (enc.IsLeaf(code))
            leaves.push_back(code);
    ASSERT_GE(leaves.size(), 2u);
    // The next byte finds the table full: 256, 2, partial clear, and the new string takes the
    // lowest code that was a leaf; the other leaves wait in ascending order.
    enc.ShrinkByte(data[i++]);
    EXPECT_EQ(enc.FreeCodes(), std::vector<int>(leaves.begin() + 1, leaves.end()));
    EXPECT_EQ(enc.NextCode(), leaves[1]);
}

TEST(Shrink, RoundTripsThroughUnshrink) {
    struct Case {
        const char *what;
        Bytes data;
    } cases[] = {
        {"one byte", {0x00}},
        {"two bytes", {0xFF, 0xFF}},
        {"text", toBytes("The quick brown fox jumps over the lazy dog. The quick brown fox.")},
        {"random, several partial clears", randomBytes(300000, 1)},
        {"words, shrinks with partial clears", wordText(2200000, 2)},
        {"all byte values",
         [] {
             Bytes b;
             for (int r = 0; r < 40; ++r)
                 for (int v = 0; v < 256; ++v)
                     b.push_back(static_cast<std::uint8_t>(v * (r + 1)));
             return b;
         }()},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        const Bytes stream = shrink(c.data);
        std::vector<std::string> messages;
        EXPECT_EQ(unshrink(stream, c.data.size(), &messages), c.data);
        EXPECT_TRUE(messages.empty());
    }
    // The word text really is the case it stands for: smaller, and with partial clears.
    const Bytes words = wordText(2200000, 2);
    const Bytes stream = shrink(words);
    EXPECT_LT(stream.size(), words.size() * 3 / 4);
    const auto codes = codesOf(stream);
    int clears = 0;
    for (std::size_t k = 0; k + 1 < codes.size(); ++k)
        clears += codes[k] == 256 && codes[k + 1] == 2;
    EXPECT_GE(clears, 2);
}

TEST(Shrink, DeepestStringTableClearsWithoutRecursion) {
    // A run of zeros builds one chain of strings 1, 2, 3, ... bytes long; when it fills the table
    // the chain is 7,935 levels deep and the first clear frees only its last entry, the next one
    // that entry's parent and the duplicate string added after the first clear.
    const std::size_t fill = 7935ull * 7936 / 2;
    const Bytes zeros(fill + 300, 0);
    const Bytes stream = shrink(zeros);
    const auto codes = codesOf(stream);
    int clears = 0;
    for (std::size_t k = 0; k + 1 < codes.size(); ++k)
        clears += codes[k] == 256 && codes[k + 1] == 2;
    EXPECT_EQ(clears, 2);
    EXPECT_EQ(unshrink(stream, zeros.size()), zeros);
}

TEST(Shrink, BlocksGoToTheSinkInBuffersOfAtMost10240Bytes) {
    std::vector<std::size_t> sizes;
    Bytes all;
    ShrinkEncoder enc([&](const std::uint8_t *p, std::size_t n) {
        sizes.push_back(n);
        all.insert(all.end(), p, p + n);
    });
    const Bytes data = randomBytes(100000, 3);
    enc.ShrinkBlock(data.data(), data.size());
    enc.ShrinkByte(-1);
    ASSERT_GT(sizes.size(), 1u);
    EXPECT_EQ(*std::max_element(sizes.begin(), sizes.end()), 10240u);
    EXPECT_EQ(all.size(), enc.BytesOut());
    EXPECT_EQ(all, shrink(data));
}
