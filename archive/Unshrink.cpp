// Unshrink: the decoder of the shrink encoder (and of PKZIP's method 1). The table is rebuilt
// exactly as the encoder built it: a new string (previous code, first character of the current
// string) after every code, codes handed out from the same free list, and on 256, 2 every string
// entry without children freed, lowest code handed out first again.
#include "archive/Decoders.h"

#include <new>

namespace bl::archive {

namespace {

constexpr int kTableSize = 8192;
constexpr int kFirstString = 257;
constexpr int kMaxCodeSize = 13;

struct UnshrinkTables {
    std::int16_t parent[kTableSize];
    std::uint8_t character[kTableSize];
    std::int16_t childCount[kTableSize];
    std::int16_t freeList[kTableSize - kFirstString];
    std::int16_t stack[kTableSize];
    int nextFree = kFirstString;

    UnshrinkTables() {
        for (int i = 0; i < kTableSize; ++i) {
            parent[i] = -1;
            character[i] = static_cast<std::uint8_t>(i < 256 ? i : 0);
            childCount[i] = 0;
        }
        for (int code = kFirstString; code < kTableSize; ++code)
            freeList[code - kFirstString] = static_cast<std::int16_t>(code);
    }

    void partialClear() {
        int listed = 0;
        for (int code = kFirstString; code < kTableSize; ++code)
            if (childCount[code] == 0)
                stack[listed++] = static_cast<std::int16_t>(code);
        nextFree = kTableSize;
        while (listed > 0) {
            const int code = stack[--listed];
            const int p = parent[code];
            if (p >= 0)
                --childCount[p];
            parent[code] = -1;
            character[code] = 0;
            childCount[code] = 0;
            --nextFree;
            freeList[nextFree - kFirstString] = static_cast<std::int16_t>(code);
        }
    }
};

} // namespace

DecodeStatus Unshrink(EntryInput &in, EntryOutput &out, const DecodeReport &report) {
    std::unique_ptr<UnshrinkTables> t(new (std::nothrow) UnshrinkTables);
    if (!t) {
        report(text::kUnshrinkNoMemory);
        return DecodeStatus::NoMemory;
    }
    int codeSize = 9;
    int previous = in.ReadBits(codeSize);
    if (previous < 0)
        return DecodeStatus::Ok;
    std::uint8_t firstChar = static_cast<std::uint8_t>(previous);
    out.PutOutputByte(firstChar);
    bool escapeReported = false;

    int code = in.ReadBits(codeSize);
    while (code >= 0 && !out.Full()) {
        if (code == 256) {
            const int what = in.ReadBits(codeSize);
            if (what == 1) {
                if (codeSize >= kMaxCodeSize) {
                    report(text::kBadCode);
                    return DecodeStatus::Damaged;
                }
                ++codeSize;
            } else if (what == 2) {
                t->partialClear();
            } else if (what >= 0 && !escapeReported) {
                // Damaged data can hold this pair many times; one message per entry is enough.
                report(text::kBadEscape);
                escapeReported = true;
            }
            code = in.ReadBits(codeSize);
            continue;
        }
        const int incoming = code;
        int sp = 0;
        auto push = [&](std::uint8_t c) {
            if (sp >= kTableSize)
                return false;
            t->stack[sp++] = c;
            return true;
        };
        bool overflow = false;
        if (code >= kFirstString && t->parent[code] < 0) {
            // Not defined yet: the previous string followed by its own first character.
            overflow = !push(firstChar);
            code = previous;
        }
        while (!overflow && code >= kFirstString) {
            overflow = !push(t->character[code]);
            code = t->parent[code];
        }
        if (overflow) {
            out.Flush();
            report(std::string(text::kStackOverflowStart) + std::to_string(sp) + ")!");
            return DecodeStatus::Damaged;
        }
        if (code < 0) { // a chain that leads nowhere: only damaged data has one
            report(text::kBadCode);
            return DecodeStatus::Damaged;
        }
        firstChar = t->character[code];
        out.PutOutputByte(firstChar);
        while (sp > 0)
            out.PutOutputByte(static_cast<std::uint8_t>(t->stack[--sp]));

        if (t->nextFree < kTableSize) {
            const int added = t->freeList[t->nextFree - kFirstString];
            ++t->nextFree;
            t->parent[added] = static_cast<std::int16_t>(previous);
            t->character[added] = firstChar;
            ++t->childCount[previous];
        }
        previous = incoming;
        code = in.ReadBits(codeSize);
    }
    return DecodeStatus::Ok;
}

} // namespace bl::archive
