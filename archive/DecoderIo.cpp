/*
 * Buffers one archive entry on both sides of a decoder. Input comes from a callback in pieces of
 * at most 8192 bytes until the compressed size is used up. Decoded bytes collect in a second
 * buffer, enter the running CRC and go to the sink when it fills. A last partial block reaches the
 * sink only through Flush, and InitWindow must come before any window copy.
 */
#include "archive/DecoderIo.h"

#include <algorithm>
#include <cstring>

namespace bl::archive {

EntryInput::EntryInput(std::uint64_t compressedSize, Refill refill, Progress progress)
    : left_(compressedSize), refill_(std::move(refill)), buffer_(new std::uint8_t[kBufferSize]),
      progress_(&ProgressCounter::taken, compressedSize), fireTarget_(std::move(progress)) {}

EntryInput EntryInput::fromMemory(const std::uint8_t *data, std::size_t size, Progress progress) {
    // The lambda keeps its own copy of this offset and advances it between calls; the data is not
    // copied and must outlive the input.
    std::size_t offset = 0;
    return EntryInput(
        size,
        [data, size, offset](std::uint8_t *buffer, std::size_t max) mutable {
            const std::size_t n = std::min(max, size - offset);
            if (n)
                std::memcpy(buffer, data + offset, n);
            offset += n;
            return n;
        },
        std::move(progress));
}

bool EntryInput::refill() {
    if (left_ == 0)
        return false;
    const std::size_t want = static_cast<std::size_t>(std::min<std::uint64_t>(left_, kBufferSize));
    const std::size_t got = refill_(buffer_.get(), want);
    if (got == 0) {
        truncated_ = true;
        // With nothing left, later calls stop at the first test and do not ask the callback again.
        left_ = 0;
        return false;
    }
    left_ -= got;
    taken_ += got;
    pos_ = 0;
    fill_ = got;
    return true;
}

std::size_t EntryInput::ReadBlock(std::uint8_t *dst, std::size_t max) {
    if (pos_ == fill_ && !refill()) {
        ended_ = true;
        return 0;
    }
    const std::size_t n = std::min(max, fill_ - pos_);
    std::memcpy(dst, buffer_.get() + pos_, n);
    pos_ += n;
    progress_.advance(n, [this](std::int16_t v) {
        if (fireTarget_)
            fireTarget_(v);
    });
    return n;
}

EntryOutput::EntryOutput(std::uint64_t limit, Sink sink)
    : limit_(limit), sink_(std::move(sink)), buffer_(new std::uint8_t[kBufferSize]) {}

void EntryOutput::PutBlock(const std::uint8_t *data, std::size_t size) {
    while (size > 0) {
        if (count_ == limit_) {
            overflow_ = true;
            return;
        }
        // With limit 10, count 8 and size 5, two bytes are taken here and the next round sets the
        // overflow for the other three.
        std::size_t n = std::min<std::uint64_t>(size, limit_ - count_);
        n = std::min(n, kBufferSize - pos_);
        std::memcpy(buffer_.get() + pos_, data, n);
        crc_ = crc32Update(crc_, data, n);
        pos_ += n;
        count_ += n;
        data += n;
        size -= n;
        if (pos_ == kBufferSize)
            Flush();
    }
}

void EntryOutput::InitWindow(std::size_t size) {
    window_.reset(new std::uint8_t[size]);
    std::memset(window_.get(), 0, size);
    windowPos_ = 0;
    windowMask_ = size - 1; // the window sizes are powers of two
}

void EntryOutput::CopyFromWindow(std::size_t distance, std::size_t length) {
    const std::size_t size = windowMask_ + 1;
    // Adding the size keeps the subtraction from going below zero: in a 4096-byte window at
    // position 2, distance 5 gives 4093. Distance 4096 masks to 0 and reads the oldest byte just
    // before it is overwritten.
    std::size_t src = (windowPos_ + size - (distance & windowMask_)) & windowMask_;
    for (std::size_t i = 0; i < length; ++i) {
        if (count_ == limit_) {
            overflow_ = true;
            return;
        }
        PutWindowByte(window_[src]);
        src = (src + 1) & windowMask_;
    }
}

void EntryOutput::Flush() {
    if (pos_ > 0) {
        const std::size_t n = pos_;
        // Reset before the call because the sink may throw; a later Flush then does not deliver
        // the same bytes again.
        pos_ = 0;
        sink_(buffer_.get(), n);
    }
}

} // namespace bl::archive
