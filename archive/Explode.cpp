// Explode: PKZIP's method 6. A literal or a copy is chosen by one bit; copies take their length
// and the high part of their distance from Shannon-Fano trees sent at the start of the data
// (literals too, through a third tree, when the entry's flag bit 2 is set).
#include "archive/Decoders.h"

#include <algorithm>
#include <new>

namespace bl::archive {

namespace {

constexpr std::uint16_t kEmpty = 0xFFFF;

// A tree of `2 * symbols` nodes: node `root` = 2 * symbols - 1 is the root, a slot value at or
// below the leaf limit (symbols - 1) is a symbol, above it an internal node.
struct Tree {
    int symbols = 0;
    int root = 0;
    int leafLimit = 0;
    int nextFree = 0;
    std::uint16_t slots[512][2];

    void reset(int nSymbols) {
        symbols = nSymbols;
        root = 2 * nSymbols - 1;
        leafLimit = (root + 1) / 2 - 1;
        nextFree = root - 1;
        for (int i = 0; i <= root; ++i)
            slots[i][0] = slots[i][1] = kEmpty;
    }

    // Puts `value` under its code (`length` bits, highest bit first from the root).
    bool insert(int value, int length, unsigned code) {
        int node = root;
        for (int pos = length - 1; pos >= 1; --pos) {
            if (node <= leafLimit)
                return false; // the path runs through a symbol
            std::uint16_t &slot = slots[node][(code >> pos) & 1];
            if (slot == kEmpty) {
                if (nextFree <= leafLimit)
                    return false; // more internal nodes than the tree holds
                slot = static_cast<std::uint16_t>(nextFree--);
            }
            node = slot;
        }
        if (node <= leafLimit)
            return false;
        std::uint16_t &last = slots[node][code & 1];
        if (last != kEmpty)
            return false; // the code is taken
        last = static_cast<std::uint16_t>(value);
        return true;
    }
};

struct BitLength {
    std::uint8_t length;
    std::uint8_t value;
    std::uint16_t code;
};

struct ExplodeTables {
    Tree literal, length, distance;
    BitLength table[256];
};

enum class Step { Ok, DataEnded, Damaged };

Step readTree(EntryInput &in, Tree &tree, int symbols, BitLength *table) {
    tree.reset(symbols);
    const int count = in.ReadBits(8);
    if (count < 0)
        return Step::DataEnded;
    int k = 0;
    for (int i = 0; i <= count; ++i) {
        const int b = in.ReadBits(8);
        if (b < 0)
            return Step::DataEnded;
        const int length = (b & 15) + 1;
        const int repeat = (b >> 4) + 1;
        if (k + repeat > symbols)
            return Step::Damaged; // more values than the tree has symbols
        for (int r = 0; r < repeat; ++r, ++k)
            table[k] = {static_cast<std::uint8_t>(length), static_cast<std::uint8_t>(k), 0};
    }
    std::sort(table, table + k, [](const BitLength &a, const BitLength &b) {
        return a.length != b.length ? a.length < b.length : a.value < b.value;
    });
    std::uint16_t code = 0, increment = 0;
    int lastLength = 0;
    for (int i = k - 1; i >= 0; --i) {
        code = static_cast<std::uint16_t>(code + increment);
        if (table[i].length != lastLength) {
            lastLength = table[i].length;
            increment = static_cast<std::uint16_t>(1u << (16 - lastLength));
        }
        table[i].code = static_cast<std::uint16_t>(code >> (16 - lastLength));
        if (!tree.insert(table[i].value, table[i].length, table[i].code))
            return Step::Damaged;
    }
    return Step::Ok;
}

// The symbol reached from the root; -1 when the data ended, -2 at an empty slot.
int decodeSymbol(EntryInput &in, const Tree &tree) {
    int node = tree.root;
    while (node > tree.leafLimit) {
        const int bit = in.ReadBits(1);
        if (bit < 0)
            return -1;
        const std::uint16_t next = tree.slots[node][bit];
        if (next == kEmpty)
            return -2;
        node = next;
    }
    return node;
}

} // namespace

DecodeStatus Explode(std::uint16_t flags, EntryInput &in, EntryOutput &out,
                     const DecodeReport &report) {
    const bool bigWindow = (flags & kFlagImplode8K) != 0;
    const bool threeTrees = (flags & kFlagImplode3Trees) != 0;
    std::unique_ptr<ExplodeTables> t(new (std::nothrow) ExplodeTables);
    if (!t) {
        report(text::kExplodeNoMemory);
        return DecodeStatus::NoMemory;
    }
    try {
        out.InitWindow(bigWindow ? 8192 : 4096);
    } catch (const std::bad_alloc &) {
        report(text::kExplodeNoMemory);
        return DecodeStatus::NoMemory;
    }

    Step s = Step::Ok;
    if (threeTrees)
        s = readTree(in, t->literal, 256, t->table);
    if (s == Step::Ok)
        s = readTree(in, t->length, 64, t->table);
    if (s == Step::Ok)
        s = readTree(in, t->distance, 64, t->table);
    if (s == Step::DataEnded)
        return DecodeStatus::DataEnded;
    if (s == Step::Damaged) {
        report(text::kBadTree);
        return DecodeStatus::Damaged;
    }

    const int lowBits = bigWindow ? 7 : 6;
    const int mask = bigWindow ? 0x1FFF : 0x0FFF;
    const int minimum = threeTrees ? 3 : 2;
    auto symbol = [&](const Tree &tree, DecodeStatus &status) {
        const int v = decodeSymbol(in, tree);
        if (v == -1) {
            status = DecodeStatus::DataEnded;
        } else if (v == -2) {
            report(text::kBadCoding);
            status = DecodeStatus::Damaged;
        }
        return v;
    };

    DecodeStatus status = DecodeStatus::Ok;
    while (!out.Full()) {
        const int bit = in.ReadBits(1);
        if (bit < 0)
            return DecodeStatus::DataEnded;
        if (bit) {
            const int literal = threeTrees ? symbol(t->literal, status) : in.ReadBits(8);
            if (status != DecodeStatus::Ok)
                return status;
            if (literal < 0)
                return DecodeStatus::DataEnded;
            out.PutWindowByte(static_cast<std::uint8_t>(literal));
            continue;
        }
        const int low = in.ReadBits(lowBits);
        if (low < 0)
            return DecodeStatus::DataEnded;
        const int high = symbol(t->distance, status);
        if (status != DecodeStatus::Ok)
            return status;
        const int distance = (low | (high << lowBits)) & mask;
        int length = symbol(t->length, status);
        if (status != DecodeStatus::Ok)
            return status;
        if (length == 63) {
            const int extra = in.ReadBits(8);
            if (extra < 0)
                return DecodeStatus::DataEnded;
            length += extra;
        }
        out.CopyFromWindow(static_cast<std::size_t>(distance + 1),
                           static_cast<std::size_t>(length + minimum));
    }
    return DecodeStatus::Ok;
}

} // namespace bl::archive
