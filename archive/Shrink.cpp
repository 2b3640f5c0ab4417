/*
 * Turns a byte stream into shrink codes, one byte at a time. ShrinkByte keeps the string matched
 * so far in CurrentPrefix; when the next byte does not extend it, PutCode writes the prefix,
 * AddChild stores the longer string under the next free code, and matching starts again at that
 * byte. PutCode packs the codes into out_, which FlushBuffer hands to the sink. Once the free list
 * is used up, the next byte makes PartialClear rebuild it from the entries that PruneLeaves marks.
 * This state lasts between calls, so InitCodeTable has to run before another entry.
 */
#include "archive/Shrink.h"

#include <cstring>

namespace bl::archive {

ShrinkEncoder::ShrinkEncoder(Sink sink)
    : sink_(std::move(sink)), child_(new std::int16_t[kTableSize]),
      sibling_(new std::int16_t[kTableSize]),
      freeList_(new std::int16_t[kTableSize - kFirstString]), suffix_(new std::uint8_t[kTableSize]),
      clearMarks_(new std::uint8_t[kTableSize]), out_(new std::uint8_t[kOutputBufferSize]),
      stack_(new std::int16_t[kTableSize][2]) {
    // new[] leaves the arrays unset; this call fills the code tables, so a new encoder can take
    // its first entry at once.
    InitCodeTable();
}

void ShrinkEncoder::InitCodeTable() {
    for (int i = 0; i < kTableSize; ++i) {
        child_[i] = -1;
        sibling_[i] = -1;
        suffix_[i] = static_cast<std::uint8_t>(i < 256 ? i : 0);
    }
    for (int code = kFirstString; code < kTableSize; ++code)
        freeList_[code - kFirstString] = static_cast<std::int16_t>(code);
    // freeList_[nextFree_ - 257] is the next code to hand out; nextFree_ at 8192 means that none
    // is left.
    nextFree_ = kFirstString;
    tableFull_ = false;
    firstByte_ = true;
    codeSize_ = 9;
    maxCode_ = 511;
    bitBuf_ = 0;
    bitCount_ = 0;
    outPos_ = 0;
    bytesOut_ = 0;
}

void ShrinkEncoder::FlushBuffer() {
    if (outPos_ > 0) {
        sink_(out_.get(), outPos_);
        outPos_ = 0;
    }
}

void ShrinkEncoder::PutCode(int code) {
    // Fewer than 8 bits remain from the previous code, so a 13-bit code makes 20 bits at most and
    // fits the 32-bit buffer. Code 65 at 9 bits into an empty buffer gives the byte 0x41 and
    // leaves one bit waiting.
    bitBuf_ |= static_cast<std::uint32_t>(code) << bitCount_;
    bitCount_ += codeSize_;
    while (bitCount_ >= 8) {
        out_[outPos_++] = static_cast<std::uint8_t>(bitBuf_);
        ++bytesOut_;
        // Emptying the buffer as soon as it is full keeps room for the next byte, on which the
        // unchecked store relies.
        if (outPos_ == kOutputBufferSize)
            FlushBuffer();
        bitBuf_ >>= 8;
        bitCount_ -= 8;
    }
}

void ShrinkEncoder::FlushBits() {
    // PutCode leaves 0 to 7 bits; they go out as one last byte with its unused high bits 0.
    if (bitCount_ > 0) {
        out_[outPos_++] = static_cast<std::uint8_t>(bitBuf_);
        ++bytesOut_;
        if (outPos_ == kOutputBufferSize)
            FlushBuffer();
    }
    bitBuf_ = 0;
    bitCount_ = 0;
}

void ShrinkEncoder::AddChild(int prefix, int x, int lastChild) {
    if (nextFree_ < kTableSize) {
        const int code = freeList_[nextFree_ - kFirstString];
        ++nextFree_;
        child_[code] = -1;
        sibling_[code] = -1;
        suffix_[code] = static_cast<std::uint8_t>(x);
        if (child_[prefix] == -1) {
            child_[prefix] = static_cast<std::int16_t>(code);
        } else {
            // A known last child spares the walk; with -1 it starts at the first child. Either way
            // the new entry goes to the end of the list.
            int last = lastChild >= 0 ? lastChild : child_[prefix];
            while (sibling_[last] != -1)
                last = sibling_[last];
            sibling_[last] = static_cast<std::int16_t>(code);
        }
    }
    if (nextFree_ >= kTableSize)
        tableFull_ = true;
}

// Removes every entry of root's subtree that was a leaf when the clear began, visiting an entry
// before its own children and the children oldest first. The recursion of the classic form goes
// as deep as the longest string; here the pending levels live on an explicit stack: each level
// holds the entry whose children are being walked and the child the walk has reached.
void ShrinkEncoder::PruneLeaves(int root) {
    // Strips the leading childless children of a; true when a child with children remains.
    auto stripLeading = [this](int a) {
        int c;
        while ((c = child_[a]) != -1 && child_[c] == -1) {
            child_[a] = sibling_[c];
            sibling_[c] = -1;
            mark(c);
        }
        return child_[a] != -1;
    };
    // Example: root 65 has the leaf 257 and then 258, whose only child is the leaf 259. Here 257
    // goes; the loop below then strips 259 but keeps 258, although it is childless now.
    if (!stripLeading(root))
        return;
    int depth = 0;
    stack_[0][0] = static_cast<std::int16_t>(root);
    stack_[0][1] = child_[root];
    bool descend = true; // the child at the top level still has to be pruned itself
    while (depth >= 0) {
        int b = stack_[depth][1];
        if (descend && stripLeading(b) && depth + 1 < kTableSize) {
            ++depth;
            stack_[depth][0] = static_cast<std::int16_t>(b);
            stack_[depth][1] = child_[b];
            continue;
        }
        // b is done: walk its later siblings.
        descend = false;
        // b had children when the clear began, so it is not tested again even if the last of them
        // has just gone.
        for (;;) {
            const int s = sibling_[b];
            if (s == -1) {
                --depth; // this level is done; the level above goes on after its child
                break;
            }
            if (child_[s] == -1) {
                sibling_[b] = sibling_[s];
                sibling_[s] = -1;
                mark(s);
                continue;
            }
            stack_[depth][1] = static_cast<std::int16_t>(s);
            descend = true;
            break;
        }
    }
}

void ShrinkEncoder::PartialClear() {
    std::memset(clearMarks_.get(), 0, kTableSize);
    for (int root = 0; root < 256; ++root)
        PruneLeaves(root);
    nextFree_ = kTableSize;
    // Filling from the back with falling codes puts the lowest code in front: marks on 257 and 259
    // end with nextFree_ at 8190 and the list 257, 259.
    for (int code = kTableSize - 1; code >= kFirstString; --code) {
        if (clearMarks_[code]) {
            --nextFree_;
            freeList_[nextFree_ - kFirstString] = static_cast<std::int16_t>(code);
        }
    }
    if (nextFree_ < kTableSize)
        tableFull_ = false;
}

void ShrinkEncoder::ShrinkByte(int x) {
    if (firstByte_) {
        bitBuf_ = 0;
        bitCount_ = 0;
        codeSize_ = 9;
        maxCode_ = 511;
        firstByte_ = false;
        if (x < 0) {
            FlushBuffer();
            return;
        }
        CurrentPrefix = static_cast<std::int16_t>(x);
        return;
    }
    // Tested before tableFull_, so data that ends with a full table gets its last code and no
    // clear sequence.
    if (x < 0) {
        PutCode(CurrentPrefix);
        FlushBits();
        FlushBuffer();
        return;
    }
    if (tableFull_) {
        PutCode(CurrentPrefix);
        PutCode(256);
        PutCode(2);
        PartialClear();
        // The clear may have unlinked children of the prefix, so no last child is known here.
        AddChild(CurrentPrefix, x, -1);
        CurrentPrefix = static_cast<std::int16_t>(x);
        return;
    }
    int last = -1;
    for (int c = child_[CurrentPrefix]; c != -1; c = sibling_[c]) {
        if (suffix_[c] == x) {
            CurrentPrefix = static_cast<std::int16_t>(c);
            return;
        }
        last = c;
    }
    PutCode(CurrentPrefix);
    AddChild(CurrentPrefix, x, last);
    CurrentPrefix = static_cast<std::int16_t>(x);
    // Once 511 is handed out the next code is 512, above maxCode_: 256 and 1 still go out at 9
    // bits, then the width becomes 10 and maxCode_ 1023.
    if (nextFree_ < kTableSize && freeList_[nextFree_ - kFirstString] > maxCode_ &&
        codeSize_ < kMaxCodeSize) {
        PutCode(256);
        PutCode(1);
        ++codeSize_;
        maxCode_ = (1 << codeSize_) - 1;
    }
}

std::vector<int> ShrinkEncoder::FreeCodes() const {
    std::vector<int> codes;
    for (int i = nextFree_; i < kTableSize; ++i)
        codes.push_back(freeList_[i - kFirstString]);
    return codes;
}

std::vector<std::uint8_t> ShrinkEncoder::Shrink(const std::uint8_t *data, std::size_t size) {
    std::vector<std::uint8_t> out;
    ShrinkEncoder enc(
        [&out](const std::uint8_t *p, std::size_t n) { out.insert(out.end(), p, p + n); });
    // The bytes "ABAB" give the codes 65, 66 and 257: "AB" was stored as 257 when 65 was written.
    enc.ShrinkBlock(data, size);
    enc.ShrinkByte(-1);
    return out;
}

} // namespace bl::archive
