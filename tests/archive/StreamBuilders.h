#pragma once
// Small encoders for hand-made streams of the methods that the program only reads: implode
// (method 6) and reduce (methods 2 to 5). They write what the tests ask for, token by token, so a
// test can put any literal, copy or follower choice into a stream.

#include "ArchiveTestSupport.h"

#include <algorithm>
#include <map>
#include <stdexcept>

namespace bl::archive::test {

// Shannon-Fano codes of PKZIP's implode trees from their bit lengths: sorted by (length, value),
// the longest codes get the smallest values.
inline std::vector<std::uint16_t> shannonFanoCodes(const std::vector<int> &lengths) {
    std::vector<int> order(lengths.size());
    for (std::size_t i = 0; i < order.size(); ++i)
        order[i] = static_cast<int>(i);
    std::sort(order.begin(), order.end(), [&](int a, int b) {
        return lengths[a] != lengths[b] ? lengths[a] < lengths[b] : a < b;
    });
    std::vector<std::uint16_t> codes(lengths.size());
    std::uint32_t code = 0, increment = 0;
    int last = 0;
    for (int i = static_cast<int>(order.size()) - 1; i >= 0; --i) {
        code = (code + increment) & 0xFFFF;
        const int len = lengths[order[i]];
        if (len != last) {
            last = len;
            increment = 1u << (16 - len);
        }
        codes[order[i]] = static_cast<std::uint16_t>(code >> (16 - len));
    }
    return codes;
}

// The description bytes of a tree: runs of equal bit lengths, at most 16 per byte.
inline Bytes describeTree(const std::vector<int> &lengths) {
    Bytes runs;
    for (std::size_t i = 0; i < lengths.size();) {
        std::size_t n = 1;
        while (i + n < lengths.size() && lengths[i + n] == lengths[i] && n < 16)
            ++n;
        runs.push_back(static_cast<std::uint8_t>(((n - 1) << 4) | (lengths[i] - 1)));
        i += n;
    }
    Bytes out;
    out.reserve(runs.size() + 1);
    out.push_back(static_cast<std::uint8_t>(runs.size() - 1));
    for (auto r : runs)
        out.push_back(r);
    return out;
}

// Bit lengths of a complete code for 64 symbols that is not uniform: 1, 2, 3, 4, 5, 6 bits for
// the symbols 0 to 5, 11 bits for 6 to 11, 12 bits for the rest.
inline std::vector<int> skewedLengths64() {
    std::vector<int> l(64, 12);
    for (int i = 0; i < 6; ++i)
        l[i] = i + 1;
    for (int i = 6; i < 12; ++i)
        l[i] = 11;
    return l;
}

class ImplodeBuilder {
public:
    // flags: bit 1 the 8 KiB window, bit 2 the literal tree.
    explicit ImplodeBuilder(std::uint16_t flags,
                            std::vector<int> lengthTree = std::vector<int>(64, 6),
                            std::vector<int> distanceTree = std::vector<int>(64, 6),
                            std::vector<int> literalTree = std::vector<int>(256, 8))
        : flags_(flags), length_(std::move(lengthTree)), distance_(std::move(distanceTree)),
          literal_(std::move(literalTree)) {
        lengthCodes_ = shannonFanoCodes(length_);
        distanceCodes_ = shannonFanoCodes(distance_);
        literalCodes_ = shannonFanoCodes(literal_);
        Bytes trees;
        if (threeTrees())
            append(trees, describeTree(literal_));
        append(trees, describeTree(length_));
        append(trees, describeTree(distance_));
        for (auto b : trees)
            bits_.put(b, 8);
    }
    bool threeTrees() const { return flags_ & 4; }
    int lowBits() const { return (flags_ & 2) ? 7 : 6; }
    int minimum() const { return threeTrees() ? 3 : 2; }

    ImplodeBuilder &literal(std::uint8_t b) {
        bits_.put(1, 1);
        if (threeTrees())
            bits_.putCode(literalCodes_[b], literal_[b]);
        else
            bits_.put(b, 8);
        expected_.push_back(b);
        return *this;
    }
    ImplodeBuilder &literals(const std::string &s) {
        for (char c : s)
            literal(static_cast<std::uint8_t>(c));
        return *this;
    }
    // A copy of `length` bytes from `distance` back (1 = the last byte).
    ImplodeBuilder &copy(int distance, int length) {
        const int value = distance - 1;
        bits_.put(0, 1);
        bits_.put(static_cast<std::uint32_t>(value & ((1 << lowBits()) - 1)), lowBits());
        const int high = value >> lowBits();
        bits_.putCode(distanceCodes_[high], distance_[high]);
        const int len = length - minimum();
        if (len < 0 || len > 63 + 255)
            throw std::invalid_argument("length out of range");
        const int symbol = std::min(len, 63);
        bits_.putCode(lengthCodes_[symbol], length_[symbol]);
        if (symbol == 63)
            bits_.put(static_cast<std::uint32_t>(len - 63), 8);
        for (int i = 0; i < length; ++i) {
            const std::ptrdiff_t src = static_cast<std::ptrdiff_t>(expected_.size()) - distance;
            expected_.push_back(src >= 0 ? expected_[static_cast<std::size_t>(src)] : 0);
        }
        return *this;
    }
    Bytes stream() { return BitWriter(bits_).finish(); }
    const Bytes &expected() const { return expected_; }

private:
    static void append(Bytes &to, const Bytes &b) { to.insert(to.end(), b.begin(), b.end()); }
    std::uint16_t flags_;
    std::vector<int> length_, distance_, literal_;
    std::vector<std::uint16_t> lengthCodes_, distanceCodes_, literalCodes_;
    BitWriter bits_;
    Bytes expected_;
};

// A reduce stream: the follower sets, then one symbol after another, each coded through the
// follower set of the symbol before it when it is in there.
class ReduceBuilder {
public:
    explicit ReduceBuilder(std::map<int, std::vector<std::uint8_t>> sets = {})
        : sets_(std::move(sets)) {
        for (int c = 255; c >= 0; --c) {
            const auto it = sets_.find(c);
            const std::size_t n = it == sets_.end() ? 0 : it->second.size();
            bits_.put(static_cast<std::uint32_t>(n), 6);
            if (n)
                for (auto v : it->second)
                    bits_.put(v, 8);
        }
    }
    ReduceBuilder &symbol(int x) {
        const auto it = sets_.find(last_);
        if (it == sets_.end() || it->second.empty()) {
            bits_.put(static_cast<std::uint32_t>(x), 8);
        } else {
            const auto &set = it->second;
            const auto pos = std::find(set.begin(), set.end(), x);
            if (pos == set.end()) {
                bits_.put(1, 1);
                bits_.put(static_cast<std::uint32_t>(x), 8);
            } else {
                bits_.put(0, 1);
                bits_.put(static_cast<std::uint32_t>(pos - set.begin()), indexBits(set.size()));
            }
        }
        last_ = x;
        return *this;
    }
    ReduceBuilder &symbols(std::initializer_list<int> xs) {
        for (int x : xs)
            symbol(x);
        return *this;
    }
    ReduceBuilder &raw(std::uint32_t value, int bits) {
        bits_.put(value, bits);
        return *this;
    }
    Bytes stream() { return BitWriter(bits_).finish(); }
    static int indexBits(std::size_t n) {
        int b = 1;
        while ((1u << b) < n)
            ++b;
        return b;
    }

private:
    std::map<int, std::vector<std::uint8_t>> sets_;
    BitWriter bits_;
    int last_ = 0;
};

} // namespace bl::archive::test
