#include "ArchiveTestSupport.h"
#include "StreamBuilders.h"
#include "archive/Decoders.h"

#include <gtest/gtest.h>

using namespace bl::archive;
using namespace bl::archive::test;

namespace {

struct Decoded {
    Bytes out;
    DecodeStatus status;
    std::vector<std::string> messages;
    bool overflow;
};

enum class Kind { Shrunk, Reduced, Imploded };

Decoded decode(Kind kind, int parameter, const Bytes &stream, std::size_t size) {
    Decoded d;
    EntryInput in = EntryInput::fromMemory(stream.data(), stream.size());
    EntryOutput out(
        size, [&](const std::uint8_t *p, std::size_t n) { d.out.insert(d.out.end(), p, p + n); });
    const DecodeReport report = [&](const std::string &m) { d.messages.push_back(m); };
    switch (kind) {
    case Kind::Shrunk:
        d.status = Unshrink(in, out, report);
        break;
    case Kind::Reduced:
        d.status = Unreduce(parameter, in, out, report);
        break;
    case Kind::Imploded:
        d.status = Explode(static_cast<std::uint16_t>(parameter), in, out, report);
        break;
    }
    out.Flush();
    d.overflow = out.Overflow();
    return d;
}

Bytes codes9(std::initializer_list<std::pair<int, int>> codes) {
    BitWriter w;
    for (auto [code, width] : codes)
        w.put(static_cast<std::uint32_t>(code), width);
    return w.finish();
}

std::string str(const Bytes &b) {
    return std::string(b.begin(), b.end());
}

} // namespace

// ---------------------------------------------------------------- unshrink

TEST(Unshrink, ShortStreams) {
    struct Case {
        const char *what;
        Bytes stream;
        std::size_t size;
        std::string out;
    } cases[] = {
        {"one code, seven padding bits", {0x41, 0x00}, 1, "A"},
        {"a defined code and one read before it is defined",
         codes9({{65, 9}, {66, 9}, {257, 9}, {259, 9}}), 7, "ABABABA"},
        {"wider codes after 256, 1", codes9({{65, 9}, {256, 9}, {1, 9}, {66, 10}, {257, 10}}), 4,
         "ABAB"},
        // After 256, 2 every childless code is free again; the next string takes the lowest, so
        // 257 now stands for CD and no longer for AB.
        {"partial clear", codes9({{65, 9}, {66, 9}, {67, 9}, {256, 9}, {2, 9}, {68, 9}, {257, 9}}),
         6, "ABCDCD"},
        {"nothing", {}, 0, ""},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        const Decoded d = decode(Kind::Shrunk, 0, c.stream, c.size);
        EXPECT_EQ(str(d.out), c.out);
        EXPECT_EQ(d.status, DecodeStatus::Ok);
        EXPECT_TRUE(d.messages.empty());
    }
}

TEST(Unshrink, BadEscapeIsReportedOnceAndDecodingGoesOn) {
    const Decoded d =
        decode(Kind::Shrunk, 0,
               codes9({{65, 9}, {256, 9}, {3, 9}, {66, 9}, {256, 9}, {7, 9}, {67, 9}}), 3);
    EXPECT_EQ(str(d.out), "ABC");
    EXPECT_EQ(d.messages, std::vector<std::string>{text::kBadEscape});
}

TEST(Unshrink, DamagedStreamsEndTheEntryWithOneMessage) {
    struct Case {
        const char *what;
        Bytes stream;
        std::string out;
        std::string message;
    } cases[] = {
        {"codes wider than 13 bits",
         codes9({{65, 9},
                 {256, 9},
                 {1, 9},
                 {256, 10},
                 {1, 10},
                 {256, 11},
                 {1, 11},
                 {256, 12},
                 {1, 12},
                 {256, 13},
                 {1, 13},
                 {66, 13}}),
         "A", text::kBadCode},
        {"a chain that leads nowhere", codes9({{300, 9}, {300, 9}}), ",", text::kBadCode},
        // 258 read while 257 is the next code makes 258 its own parent one step later.
        {"a string that is its own prefix", codes9({{65, 9}, {258, 9}, {65, 9}, {258, 9}}), "AAAA",
         std::string(text::kStackOverflowStart) + "8192)!"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        const Decoded d = decode(Kind::Shrunk, 0, c.stream, 100000);
        EXPECT_EQ(str(d.out), c.out);
        EXPECT_EQ(d.status, DecodeStatus::Damaged);
        EXPECT_EQ(d.messages, std::vector<std::string>{c.message});
    }
}

TEST(Unshrink, OutputStopsAtTheUncompressedSize) {
    const Bytes stream = codes9({{65, 9}, {66, 9}, {257, 9}, {259, 9}}); // ABABABA
    Decoded d = decode(Kind::Shrunk, 0, stream, 4);
    EXPECT_EQ(str(d.out), "ABAB"); // decoding stops at the size, the rest is not read
    EXPECT_FALSE(d.overflow);
    d = decode(Kind::Shrunk, 0, stream, 5);
    EXPECT_EQ(str(d.out), "ABABA"); // the last string does not fit: cut, and marked
    EXPECT_TRUE(d.overflow);
}

// ---------------------------------------------------------------- unreduce

TEST(Unreduce, ExpansionCases) {
    struct Case {
        const char *what;
        int factor;
        ReduceBuilder builder;
        std::initializer_list<int> symbols;
        std::string out;
    } cases[] = {
        {"plain characters, every follower set empty",
         1,
         ReduceBuilder(),
         {'H', 'E', 'L', 'L', 'O'},
         "HELLO"},
        {"the marker followed by 0 is the marker itself",
         2,
         ReduceBuilder(),
         {'A', 144, 0, 'B'},
         "A\x90"
         "B"},
        // Factor 1: V = 2 gives length 2 + 3 and distance (0 * 256) + 2 + 1.
        {"a short copy", 1, ReduceBuilder(), {'A', 'B', 'C', 144, 2, 2}, "ABCABCAB"},
        // V's low bits all set: the next byte adds to the length (127 + 10 + 3 = 140).
        {"a long run", 1, ReduceBuilder(), {'A', 144, 0x7F, 10, 0}, std::string(141, 'A')},
        // Factor 4: the distance's high part is V's top four bits: 15 * 256 + 255 + 1 = 4096,
        // far before the first byte, which reads as zeros.
        {"a copy from before the start",
         4,
         ReduceBuilder(),
         {'Z', 144, 0xF2, 255},
         std::string("Z") + std::string(5, '\0')},
        {"characters through follower sets",
         3,
         ReduceBuilder({{'A', {'B', 'C', 'D'}}, {'B', {'A'}}, {0, {'A'}}}),
         {'A', 'B', 'A', 'D', 'A', 'C', 'X'},
         "ABADACX"},
    };
    for (auto &c : cases) {
        SCOPED_TRACE(c.what);
        c.builder.symbols(c.symbols);
        const Decoded d = decode(Kind::Reduced, c.factor, c.builder.stream(), c.out.size());
        EXPECT_EQ(str(d.out), c.out);
        EXPECT_EQ(d.status, DecodeStatus::Ok);
        EXPECT_TRUE(d.messages.empty());
        EXPECT_FALSE(d.overflow);
    }
}

TEST(Unreduce, DataThatEndsEarlyStopsTheOutput) {
    // Classic readers of the format pad such an entry with 255 up to its size; this one ends the
    // output with the data, so a forged size never grows the file.
    ReduceBuilder b;
    b.symbols({'A', 'B'});
    const Decoded d = decode(Kind::Reduced, 2, b.stream(), 1000000);
    EXPECT_EQ(str(d.out), "AB");
    EXPECT_EQ(d.status, DecodeStatus::DataEnded);
    EXPECT_TRUE(d.messages.empty());
}

TEST(Unreduce, DamagedFollowerDataIsReportedOnce) {
    {
        BitWriter w;
        w.put(40, 6); // the first follower set (of character 255) claims 40 characters
        const Decoded d = decode(Kind::Reduced, 1, w.finish(), 10);
        EXPECT_EQ(d.status, DecodeStatus::Damaged);
        EXPECT_EQ(d.messages, std::vector<std::string>{text::kBadCode});
    }
    {
        // The set of character 0 holds three characters (two index bits); index 3 is beyond it.
        ReduceBuilder b({{0, {'a', 'b', 'c'}}});
        b.raw(0, 1).raw(3, 2);
        const Decoded d = decode(Kind::Reduced, 1, b.stream(), 10);
        EXPECT_EQ(d.status, DecodeStatus::Damaged);
        EXPECT_EQ(d.messages, std::vector<std::string>{text::kBadCode});
        EXPECT_TRUE(d.out.empty());
    }
}

// ---------------------------------------------------------------- explode

TEST(Explode, UniformTreesDecodeAsTheirCodes) {
    // Count byte 3 and four F5: 64 values of 6 bits, value v has the code 63 - v. Six 1 bits are
    // value 0 (distance 1), 111110 value 1 (length 1 + 2).
    BitWriter w;
    for (int tree = 0; tree < 2; ++tree)
        for (auto b : {0x03, 0xF5, 0xF5, 0xF5, 0xF5})
            w.put(b, 8);
    w.put(1, 1);
    w.put('A', 8);          // literal A
    w.put(0, 1);            // a copy:
    w.put(0, 6);            //   low distance bits 0
    w.putCode(0b111111, 6); //   distance high part 0: distance 1
    w.putCode(0b111110, 6); //   length 1 + 2
    w.put(0, 1);            // a copy:
    w.put(0, 6);            //
    w.putCode(0b111111, 6); //   distance 1
    w.putCode(0b000000, 6); //   length 63: an extra byte follows
    w.put(255, 8);          //   63 + 255 + 2
    const Decoded d = decode(Kind::Imploded, 0, w.finish(), 1 + 3 + 320);
    EXPECT_EQ(str(d.out), std::string(324, 'A'));
    EXPECT_EQ(d.status, DecodeStatus::Ok);
    EXPECT_TRUE(d.messages.empty());
}

TEST(Explode, LiteralTreeOf256EightBitCodes) {
    // Count byte 15 and sixteen F7: value v has the code 255 - v, so eight 0 bits are 255.
    BitWriter w;
    w.put(15, 8);
    for (int i = 0; i < 16; ++i)
        w.put(0xF7, 8);
    for (int tree = 0; tree < 2; ++tree)
        for (auto b : {0x03, 0xF5, 0xF5, 0xF5, 0xF5})
            w.put(b, 8);
    w.put(1, 1);
    w.putCode(0, 8);
    w.put(1, 1);
    w.putCode(255 - 'x', 8);
    const Decoded d = decode(Kind::Imploded, 4, w.finish(), 2);
    EXPECT_EQ(d.out, (Bytes{255, 'x'}));
    EXPECT_TRUE(d.messages.empty());
}

TEST(Explode, EveryFlagCombinationWithBuiltStreams) {
    for (std::uint16_t flags : {0, 2, 4, 6}) {
        SCOPED_TRACE(flags);
        ImplodeBuilder b(flags, skewedLengths64());
        const int window = (flags & 2) ? 8192 : 4096;
        b.literals("Hello, hello, HELLO!").copy(7, 6).copy(1, 40).copy(20, 20);
        b.copy(window, 5); // from before the first byte: zeros
        for (int i = 0; i < 300; ++i)
            b.literal(static_cast<std::uint8_t>(i * 7));
        b.copy(window, 3 + 63 + 255 - (flags & 4 ? 0 : 1)); // the longest copy
        b.copy(250, b.threeTrees() ? 3 : 2);                // the shortest
        const Decoded d = decode(Kind::Imploded, flags, b.stream(), b.expected().size());
        EXPECT_EQ(d.out, b.expected());
        EXPECT_EQ(d.status, DecodeStatus::Ok);
        EXPECT_TRUE(d.messages.empty());
    }
}

TEST(Explode, DamagedTreesEndTheEntryWithOneMessage) {
    struct Case {
        const char *what;
        Bytes description;
    } cases[] = {
        {"more values than the tree has", {0x04, 0xF5, 0xF5, 0xF5, 0xF5, 0x05}},
        {"an overfull code space", {0x00, 0x30}}, // four values of one bit
        {"all 64 values with 5 bits", {0x03, 0xF4, 0xF4, 0xF4, 0xF4}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        BitWriter w;
        for (auto b : c.description)
            w.put(b, 8);
        for (auto b : {0x03, 0xF5, 0xF5, 0xF5, 0xF5})
            w.put(b, 8);
        for (int i = 0; i < 64; ++i)
            w.put(0xFF, 8); // plenty of further bits
        const Decoded d = decode(Kind::Imploded, 0, w.finish(), 1000);
        EXPECT_EQ(d.status, DecodeStatus::Damaged);
        EXPECT_EQ(d.messages, std::vector<std::string>{text::kBadTree});
        EXPECT_TRUE(d.out.empty());
    }
}

TEST(Explode, AnEmptySlotEndsTheEntryWithOneMessage) {
    // Length tree of two 2-bit codes (00 and 01): a path starting with bit 1 leads nowhere.
    BitWriter w;
    for (auto b : {0x00, 0x11})
        w.put(b, 8);
    for (auto b : {0x03, 0xF5, 0xF5, 0xF5, 0xF5})
        w.put(b, 8);
    w.put(1, 1);
    w.put('Q', 8);
    w.put(0, 1);
    w.put(0, 6);
    w.putCode(63, 6);
    for (int i = 0; i < 200; ++i)
        w.put(1, 1); // the length code starts with 1: the empty slot, then many more bits
    const Decoded d = decode(Kind::Imploded, 0, w.finish(), 1000);
    EXPECT_EQ(str(d.out), "Q");
    EXPECT_EQ(d.status, DecodeStatus::Damaged);
    EXPECT_EQ(d.messages, std::vector<std::string>{text::kBadCoding});
}

TEST(Explode, DataThatEndsEarlyStopsTheOutput) {
    ImplodeBuilder b(2);
    b.literals("abc");
    Bytes s = b.stream();
    const Decoded d = decode(Kind::Imploded, 2, s, 1000000);
    // The last byte's padding bits start a copy that cannot finish.
    EXPECT_EQ(str(d.out), "abc");
    EXPECT_EQ(d.status, DecodeStatus::DataEnded);
    EXPECT_TRUE(d.messages.empty());
}
