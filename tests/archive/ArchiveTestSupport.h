#pragma once
// Helpers of the archive tests: scratch folders, files, running the peer tools, building
// archives byte by byte, and a bit writer for hand-made compressed streams.

#include "archive/ArchiveFormat.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

namespace bl::archive::test {

using Bytes = std::vector<std::uint8_t>;

// A fresh folder below the system's temporary folder, removed with everything in it.
class ScratchDir {
public:
    ScratchDir() {
        std::string pattern =
            (std::filesystem::temp_directory_path() / "blarchive-XXXXXX").string();
        if (!::mkdtemp(pattern.data()))
            throw std::runtime_error("mkdtemp failed");
        path_ = pattern;
    }
    ~ScratchDir() {
        std::error_code ec;
        std::filesystem::permissions(path_, std::filesystem::perms::owner_all,
                                     std::filesystem::perm_options::add, ec);
        std::filesystem::remove_all(path_, ec);
    }
    ScratchDir(const ScratchDir &) = delete;
    ScratchDir &operator=(const ScratchDir &) = delete;
    std::string operator/(const std::string &name) const { return path_ + "/" + name; }
    const std::string &path() const { return path_; }

private:
    std::string path_;
};

inline void writeFile(const std::string &path, const Bytes &data) {
    std::ofstream f(path, std::ios::binary | std::ios::trunc);
    f.write(reinterpret_cast<const char *>(data.data()), static_cast<std::streamsize>(data.size()));
    if (!f)
        throw std::runtime_error("cannot write " + path);
}
inline void writeFile(const std::string &path, const std::string &text) {
    writeFile(path, Bytes(text.begin(), text.end()));
}
inline Bytes readFile(const std::string &path) {
    std::ifstream f(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
}
inline Bytes toBytes(const std::string &s) {
    return Bytes(s.begin(), s.end());
}

// Where the repository's fixtures of the archive tests are (the build passes the folder in).
inline std::string fixture(const std::string &name) {
    return std::string(BL_ARCHIVE_FIXTURES) + "/" + name;
}

// Runs a shell command; its standard output and error together, and the exit status.
struct CommandResult {
    int status;
    std::string output;
};
inline CommandResult run(const std::string &command) {
    CommandResult r{-1, {}};
    FILE *p = ::popen((command + " 2>&1").c_str(), "r");
    if (!p)
        return r;
    char buffer[4096];
    std::size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, p)) > 0)
        r.output.append(buffer, n);
    r.status = ::pclose(p);
    return r;
}
inline std::string quote(const std::string &s) {
    std::string q = "'";
    for (char c : s)
        q += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return q + "'";
}

// Test data.
inline Bytes randomBytes(std::size_t n, std::uint32_t seed) {
    std::mt19937 rng(seed);
    Bytes b(n);
    for (auto &x : b)
        x = static_cast<std::uint8_t>(rng());
    return b;
}
// Text from a vocabulary of a few thousand invented words: it shrinks well but keeps adding
// strings, so the table fills and partial clears happen every few hundred kilobytes.
inline Bytes wordText(std::size_t n, std::uint32_t seed) {
    std::mt19937 rng(seed);
    std::vector<std::string> words;
    for (int i = 0; i < 3000; ++i) {
        std::string w;
        const int len = 3 + static_cast<int>(rng() % 7);
        for (int k = 0; k < len; ++k)
            w += static_cast<char>('a' + rng() % 26);
        words.push_back(w);
    }
    Bytes out;
    out.reserve(n);
    while (out.size() < n) {
        const std::string &w = words[rng() % words.size()];
        out.insert(out.end(), w.begin(), w.end());
        out.push_back(rng() % 12 == 0 ? '\n' : ' ');
    }
    out.resize(n);
    return out;
}

// Bits packed least significant bit first, as the PKZIP methods read them.
class BitWriter {
public:
    void put(std::uint32_t value, int bits) {
        for (int i = 0; i < bits; ++i) {
            acc_ |= ((value >> i) & 1u) << count_;
            if (++count_ == 8)
                flushByte();
        }
    }
    // A Shannon-Fano code as the explode trees read it: highest bit first.
    void putCode(std::uint32_t code, int bits) {
        for (int i = bits - 1; i >= 0; --i)
            put((code >> i) & 1u, 1);
    }
    Bytes finish() {
        if (count_)
            flushByte();
        return bytes_;
    }

private:
    void flushByte() {
        bytes_.push_back(static_cast<std::uint8_t>(acc_));
        acc_ = 0;
        count_ = 0;
    }
    Bytes bytes_;
    std::uint32_t acc_ = 0;
    int count_ = 0;
};

// A backup archive assembled entry by entry, with any method, flags, sizes and CRC, and a
// central directory whose offsets count from the start of the file.
class BlzBuilder {
public:
    struct Entry {
        std::string name;
        std::uint16_t method = MethodStored;
        std::uint16_t flags = 0;
        Bytes data;                     // the entry's compressed data as stored
        std::uint32_t crc = 0;          // of the uncompressed contents
        std::uint32_t uncompressed = 0; // size of the uncompressed contents
        Bytes extra;
    };
    BlzBuilder &add(Entry e) {
        entries_.push_back(std::move(e));
        return *this;
    }
    BlzBuilder &addStored(const std::string &name, const Bytes &content) {
        return add({name,
                    MethodStored,
                    0,
                    content,
                    crc32(content.data(), content.size()),
                    static_cast<std::uint32_t>(content.size()),
                    {}});
    }
    Bytes build(bool withCentral = true, Bytes header = Bytes(kArchiveHeaderSize, 0)) const {
        Bytes out = header;
        std::vector<std::uint32_t> offsets;
        for (const auto &e : entries_) {
            offsets.push_back(static_cast<std::uint32_t>(out.size()));
            const Bytes lh = local(e);
            out.insert(out.end(), lh.begin(), lh.end());
            out.insert(out.end(), e.name.begin(), e.name.end());
            out.insert(out.end(), e.extra.begin(), e.extra.end());
            out.insert(out.end(), e.data.begin(), e.data.end());
        }
        if (!withCentral)
            return out;
        const auto start = static_cast<std::uint32_t>(out.size());
        for (std::size_t i = 0; i < entries_.size(); ++i) {
            const auto &e = entries_[i];
            std::uint8_t h[kCentralHeaderSize] = {};
            putLe32(h, kCentralSignature);
            putLe16(h + 4, kVersion);
            const Bytes lh = local(e);
            std::copy(lh.begin() + 4, lh.begin() + 30, h + 6);
            putLe16(h + 30, 0); // no extra field in the central entry
            putLe32(h + 38, kArchiveAttribute);
            putLe32(h + 42, offsets[i]);
            out.insert(out.end(), h, h + sizeof h);
            out.insert(out.end(), e.name.begin(), e.name.end());
        }
        std::uint8_t end[kEndRecordSize] = {};
        putLe32(end, kEndSignature);
        putLe16(end + 8, static_cast<std::uint16_t>(entries_.size()));
        putLe16(end + 10, static_cast<std::uint16_t>(entries_.size()));
        putLe32(end + 12, static_cast<std::uint32_t>(out.size() - start));
        putLe32(end + 16, start);
        out.insert(out.end(), end, end + sizeof end);
        return out;
    }

private:
    static Bytes local(const Entry &e) {
        Bytes h(kLocalHeaderSize);
        putLe32(h.data(), kLocalSignature);
        LocalHeader lh;
        lh.versionNeeded = e.method == MethodImploded ? 10 : kVersion;
        lh.flags = e.flags;
        lh.method = e.method;
        lh.time = 0x6000; // 12:00:00
        lh.date = 0x5821; // 2024-01-01
        lh.crc32 = e.crc;
        lh.compressedSize = static_cast<std::uint32_t>(e.data.size());
        lh.uncompressedSize = e.uncompressed;
        lh.nameLength = static_cast<std::uint16_t>(e.name.size());
        lh.extraLength = static_cast<std::uint16_t>(e.extra.size());
        lh.encode(h.data() + 4);
        return h;
    }
    std::vector<Entry> entries_;
};

} // namespace bl::archive::test
