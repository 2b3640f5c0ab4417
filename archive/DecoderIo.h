#pragma once
// Input and output of one archive entry, as the decoders (Unshrink, Unreduce, Explode) use them.
//
// EntryInput delivers exactly the entry's compressed bytes (never more than its compressed size,
// fewer when the archive ends early) through ReadArchiveByte and ReadBits; it counts the
// progress of the bytes taken. EntryOutput takes the decoded bytes, keeps their CRC-32 and
// count, and refuses every byte beyond the entry's uncompressed size (a forged size or stream can
// never make the output grow past it); it also holds the sliding window of the window decoders.

#include "archive/ArchiveComponent.h"
#include "archive/ArchiveFormat.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

namespace bl::archive {

class EntryInput {
public:
    static constexpr std::size_t kBufferSize = 8192;
    // Fills up to `max` bytes; 0 means the data ended (the archive is shorter than the entry).
    using Refill = std::function<std::size_t(std::uint8_t *buffer, std::size_t max)>;
    using Progress = std::function<void(std::int16_t)>;

    EntryInput(std::uint64_t compressedSize, Refill refill, Progress progress = {});
    // Over bytes held in memory (tests, fuzzing).
    static EntryInput fromMemory(const std::uint8_t *data, std::size_t size,
                                 Progress progress = {});

    // The next compressed byte, or -1 when the entry's data is used up.
    int ReadArchiveByte() {
        if (pos_ == fill_ && !refill())
            return -1;
        progress_.step([this](std::int16_t v) {
            if (fireTarget_)
                fireTarget_(v);
        });
        return buffer_[pos_++];
    }

    // The next n bits (1..16), first bit lowest; -1 when the data ran out before n bits were
    // delivered, and from then on every call gives -1.
    int ReadBits(int n) {
        while (bitCount_ < n) {
            if (ended_)
                return -1;
            const int b = ReadArchiveByte();
            if (b < 0) {
                ended_ = true;
                return -1;
            }
            bitBuf_ |= static_cast<std::uint32_t>(b) << bitCount_;
            bitCount_ += 8;
        }
        const int v = static_cast<int>(bitBuf_ & ((1u << n) - 1));
        bitBuf_ >>= n;
        bitCount_ -= n;
        return v;
    }

    // Up to `max` bytes at once (the stored method); 0 when the data is used up.
    std::size_t ReadBlock(std::uint8_t *dst, std::size_t max);

    // True once a read found the data used up.
    bool DataEnded() const { return ended_; }
    // True when the archive ended before the entry's compressed size.
    bool Truncated() const { return truncated_; }
    std::uint64_t Taken() const { return taken_; }

private:
    bool refill();

    std::uint64_t left_; // bytes not yet fetched into the buffer
    Refill refill_;
    std::unique_ptr<std::uint8_t[]> buffer_;
    std::size_t pos_ = 0, fill_ = 0;
    std::uint64_t taken_ = 0; // bytes fetched so far (the buffer's end)
    std::uint32_t bitBuf_ = 0;
    int bitCount_ = 0;
    bool ended_ = false, truncated_ = false;
    ProgressCounter progress_;
    Progress fireTarget_;
};

class EntryOutput {
public:
    static constexpr std::size_t kBufferSize = 8192;
    // Receives the decoded bytes in blocks; may throw to end the extraction (a write error).
    using Sink = std::function<void(const std::uint8_t *data, std::size_t size)>;

    EntryOutput(std::uint64_t limit, Sink sink);

    void PutOutputByte(std::uint8_t b) {
        if (count_ == limit_) {
            overflow_ = true;
            return;
        }
        crc_ = crc32Step(crc_, b);
        buffer_[pos_++] = b;
        ++count_;
        if (pos_ == kBufferSize)
            Flush();
    }
    void PutBlock(const std::uint8_t *data, std::size_t size);

    // Window of the window decoders: `size` zero bytes, position 0. Throws std::bad_alloc.
    void InitWindow(std::size_t size);
    void PutWindowByte(std::uint8_t b) {
        PutOutputByte(b);
        window_[windowPos_] = b;
        windowPos_ = (windowPos_ + 1) & windowMask_;
    }
    // Copies `length` bytes from `distance` (>= 1) back, a byte at a time, so a copy shorter
    // than its distance repeats what it has just produced; positions before the entry's first
    // byte read as zeros. Stops at the uncompressed size.
    void CopyFromWindow(std::size_t distance, std::size_t length);

    void Flush();
    bool Full() const { return count_ == limit_; }
    // True when the decoder tried to put a byte beyond the uncompressed size.
    bool Overflow() const { return overflow_; }
    std::uint64_t Count() const { return count_; }
    std::uint64_t Limit() const { return limit_; }
    std::uint32_t Crc() const { return crc32Final(crc_); }

private:
    std::uint64_t limit_;
    Sink sink_;
    std::unique_ptr<std::uint8_t[]> buffer_;
    std::size_t pos_ = 0;
    std::uint64_t count_ = 0;
    std::uint32_t crc_ = 0xFFFFFFFFu;
    bool overflow_ = false;
    std::unique_ptr<std::uint8_t[]> window_;
    std::size_t windowPos_ = 0, windowMask_ = 0;
};

// How a decoder ended.
enum class DecodeStatus {
    Ok,        // the data was decoded to its end or to the uncompressed size
    DataEnded, // the compressed data ran out before the uncompressed size was reached
    Damaged,   // the stream is damaged; the decoder has reported it
    NoMemory   // the decoder's tables could not be taken; the decoder has reported it
};
using DecodeReport = std::function<void(const std::string &message)>;

} // namespace bl::archive
