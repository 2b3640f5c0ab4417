// Unreduce: PKZIP's methods 2 to 5, a probabilistic front end (a follower set of up to 32
// likely successors per character) over a run-length and copy expansion through a 4 KiB window.
#include "archive/Decoders.h"

#include <new>

namespace bl::archive {

namespace {

constexpr int kMarker = 144;
constexpr std::size_t kWindowSize = 4096;
constexpr int kMaxFollowers = 32;

struct FollowerSets {
    std::uint8_t length[256];
    std::uint8_t characters[256][kMaxFollowers];
};

// Bits of a follower index for a set of n characters (the bits needed for n - 1, at least 1).
int indexBits(int n) {
    if (n <= 2)
        return 1;
    if (n <= 4)
        return 2;
    if (n <= 8)
        return 3;
    if (n <= 16)
        return 4;
    return 5;
}

} // namespace

DecodeStatus Unreduce(int factor, EntryInput &in, EntryOutput &out, const DecodeReport &report) {
    std::unique_ptr<FollowerSets> sets(new (std::nothrow) FollowerSets);
    if (!sets) {
        report(text::kUnreduceNoMemory);
        return DecodeStatus::NoMemory;
    }
    try {
        out.InitWindow(kWindowSize);
    } catch (const std::bad_alloc &) {
        report(text::kUnreduceNoMemory);
        return DecodeStatus::NoMemory;
    }
    const int lengthMask = 0xFF >> factor;
    const int distanceShift = 8 - factor;

    for (int c = 255; c >= 0; --c) {
        const int n = in.ReadBits(6);
        if (n < 0)
            return DecodeStatus::DataEnded;
        if (n > kMaxFollowers) { // the format allows at most 32; only damaged data holds more
            report(text::kBadCode);
            return DecodeStatus::Damaged;
        }
        sets->length[c] = static_cast<std::uint8_t>(n);
        for (int i = 0; i < n; ++i) {
            const int v = in.ReadBits(8);
            if (v < 0)
                return DecodeStatus::DataEnded;
            sets->characters[c][i] = static_cast<std::uint8_t>(v);
        }
    }

    int state = 0, v = 0, length = 0;
    std::uint8_t last = 0;
    while (!out.Full()) {
        int x;
        const int n = sets->length[last];
        if (n == 0) {
            x = in.ReadBits(8);
        } else {
            const int bit = in.ReadBits(1);
            if (bit != 0) {
                x = in.ReadBits(8);
            } else {
                const int index = in.ReadBits(indexBits(n));
                if (index >= n) {
                    report(text::kBadCode);
                    return DecodeStatus::Damaged;
                }
                x = index < 0 ? -1 : sets->characters[last][index];
            }
        }
        if (x < 0) // the data ended before the uncompressed size
            return DecodeStatus::DataEnded;

        switch (state) {
        case 0:
            if (x == kMarker)
                state = 1;
            else
                out.PutWindowByte(static_cast<std::uint8_t>(x));
            break;
        case 1:
            if (x == 0) {
                out.PutWindowByte(kMarker);
                state = 0;
            } else {
                v = x;
                length = x & lengthMask;
                state = length == lengthMask ? 2 : 3;
            }
            break;
        case 2:
            length += x;
            state = 3;
            break;
        default: {
            const std::size_t distance =
                static_cast<std::size_t>((v >> distanceShift) * 256 + x + 1);
            out.CopyFromWindow(distance, static_cast<std::size_t>(length + 3));
            state = 0;
            break;
        }
        }
        last = static_cast<std::uint8_t>(x);
    }
    return DecodeStatus::Ok;
}

} // namespace bl::archive
