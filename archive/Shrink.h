#pragma once
// The shrink encoder: PKZIP method 1, dynamic LZW with partial clearing. Codes start at 9 bits
// and widen by one bit, up to 13, on the escape sequence 256, 1; when the table is full the
// encoder writes 256, 2 and frees every string entry that is a leaf; freed codes are handed out
// again lowest first. Codes are packed least significant bit first, not aligned to bytes.
//
// The string table is a first-child / next-sibling tree of 8192 entries (0..255 the roots, 256
// the escape code, 257..8191 the strings); a lookup walks only the children of the current
// prefix. Its choices (when to widen, when to clear, which code a new string gets) are mirrored
// by Unshrink, which decodes every stream of this encoder back to its input.
//
// Use: InitCodeTable() before every entry, ShrinkByte(b) for each byte, then ShrinkByte(-1);
// the finished bytes go to the sink in blocks of up to 10,240 bytes. An empty input gives no
// bytes at all.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

namespace bl::archive {

class ShrinkEncoder {
public:
    using Sink = std::function<void(const std::uint8_t *data, std::size_t size)>;
    static constexpr std::size_t kOutputBufferSize = 10240;

    // Takes the code table, the free list and the output buffer (std::bad_alloc when memory
    // runs out).
    explicit ShrinkEncoder(Sink sink);

    void InitCodeTable();
    void ShrinkByte(int x); // 0..255, or -1 for the end of the data
    void ShrinkBlock(const std::uint8_t *data, std::size_t size) {
        for (std::size_t i = 0; i < size; ++i)
            ShrinkByte(data[i]);
    }
    // Bytes handed to the sink since InitCodeTable.
    std::uint64_t BytesOut() const { return bytesOut_; }

    // Inspection: the code that the next new string gets (-1 when the table is full), the codes
    // still free in the order they will be handed out, and whether a string entry has no child.
    int NextCode() const {
        return nextFree_ < kTableSize ? freeList_[nextFree_ - kFirstString] : -1;
    }
    std::vector<int> FreeCodes() const;
    bool IsLeaf(int code) const { return child_[code] == -1; }

    // The whole stream for `data`, for tests and tools.
    static std::vector<std::uint8_t> Shrink(const std::uint8_t *data, std::size_t size);

    std::int16_t CurrentPrefix = 0;

private:
    static constexpr int kTableSize = 8192;
    static constexpr int kFirstString = 257;
    static constexpr int kMaxCodeSize = 13;

    void PutCode(int code);
    void FlushBits();
    void FlushBuffer();
    void AddChild(int prefix, int x, int lastChild);
    void PartialClear();
    void PruneLeaves(int root);
    void mark(int code) { clearMarks_[code] = 1; }

    Sink sink_;
    std::unique_ptr<std::int16_t[]> child_, sibling_, freeList_;
    std::unique_ptr<std::uint8_t[]> suffix_, clearMarks_, out_;
    std::unique_ptr<std::int16_t[][2]> stack_;
    int nextFree_ = kFirstString;
    bool tableFull_ = false;
    bool firstByte_ = true;
    int codeSize_ = 9;
    int maxCode_ = 511;
    std::uint32_t bitBuf_ = 0;
    int bitCount_ = 0;
    std::size_t outPos_ = 0;
    std::uint64_t bytesOut_ = 0;
};

} // namespace bl::archive
