#pragma once
// Reading a CRAMFS image (the Linux kernel's compressed ROM file system) in either byte order.
//
// Layout: a 76-byte superblock (at byte 0, or at byte 512 after boot code) holding the root
// folder's entry; then the entries, each a 12-byte inode followed by its name (NUL-padded to a
// multiple of 4 bytes); then the data. An inode packs into three 32-bit words, in the image's
// byte order:  mode:16 uid:16 | size:24 gid:8 | namelen:6 offset:26  (fields from the least
// significant bits in a little-endian image, from the most significant ones in a big-endian one).
// namelen and offset count 4-byte units; offsets count from the start of the image. A folder's
// offset is its first entry and its size the bytes of all its entries; a file's or symbolic link's
// offset is a table of one 32-bit pointer per 4096-byte block, each the end of that block's zlib
// stream; the first stream starts right after the table, and an empty stream is a hole of zeros.
// A device node keeps its device number in the size field.
#include "boxtools/sys/sys.h"

namespace cramfs {

constexpr uint32_t kMagic = 0x28cd3d45;
constexpr uint32_t kSuperSize = 76;
constexpr uint32_t kInodeSize = 12;
constexpr uint32_t kBlockSize = 4096;
constexpr uint32_t kMaxNameBytes = 63 * 4;
constexpr uint32_t kBootPad = 512;

constexpr uint32_t kFlagFsidVersion2 = 0x1;
constexpr uint32_t kFlagSortedDirs = 0x2;
constexpr uint32_t kFlagHoles = 0x100;
constexpr uint32_t kFlagWrongSignature = 0x200;
constexpr uint32_t kFlagShiftedRootOffset = 0x400;
// Flags this reader understands; block pointers of the extended form (uncompressed or
// directly placed blocks) are not among them.
constexpr uint32_t kKnownFlags = 0xff | kFlagHoles | kFlagWrongSignature | kFlagShiftedRootOffset;

struct Inode {
    uint32_t mode = 0;
    uint32_t uid = 0;
    uint32_t size = 0;
    uint32_t gid = 0;
    uint32_t offset = 0; // in bytes from the start of the image
    uint32_t next = 0;   // the position right after this entry and its name
};

class Image {
public:
    Image(const unsigned char *data, uint32_t length) : data_(data), length_(length) {}

    // Finds and checks the superblock; nullptr when the image can be read, else the error text.
    const char *open() {
        const uint32_t bases[] = {0, kBootPad};
        for (uint32_t base : bases) {
            if (base + kSuperSize > length_)
                break;
            const unsigned char *p = data_ + base;
            uint32_t be = read32(p, true);
            if (be != kMagic && read32(p, false) != kMagic)
                continue;
            bigEndian_ = be == kMagic;
            if (memcmp(p + 16, "Compressed ROMFS", 16) != 0)
                return "BAD CRAMFS SIGNATURE";
            uint32_t flags = u32(base + 8);
            if (flags & ~kKnownFlags)
                return "UNSUPPORTED CRAMFS FLAGS";
            if (flags & kFlagFsidVersion2) {
                // The file system's own length; what follows it (the SquashFS part) is not ours.
                uint32_t size = u32(base + 4);
                if (size < base + kSuperSize || size > length_)
                    return "CRAMFS IMAGE TRUNCATED";
                length_ = size;
            }
            decode(base + 64, root_);
            if ((root_.mode & sys::S_IFMT) != sys::S_IFDIR)
                return "CRAMFS ROOT IS NO FOLDER";
            return nullptr;
        }
        return "NO CRAMFS IMAGE";
    }

    bool bigEndian() const { return bigEndian_; }
    uint32_t length() const { return length_; }
    const Inode &root() const { return root_; }
    const unsigned char *at(uint32_t pos) const { return data_ + pos; }
    // The 32-bit word at pos (pos + 4 <= length() is the caller's to check).
    uint32_t u32(uint32_t pos) const { return read32(data_ + pos, bigEndian_); }

    // Reads the entry at pos inside a folder whose entries end at `end` (<= length()): its
    // inode and its name (up to kMaxNameBytes characters plus NUL). False when it does not fit.
    bool entry(uint32_t pos, uint32_t end, Inode &inode, char *name) const {
        if (end > length_ || pos > end || end - pos < kInodeSize)
            return false;
        uint32_t nameBytes = decode(pos, inode);
        uint32_t nameAt = pos + kInodeSize;
        if (nameBytes > end - nameAt)
            return false;
        uint32_t n = 0;
        while (n < nameBytes && data_[nameAt + n] != 0) {
            name[n] = static_cast<char>(data_[nameAt + n]);
            ++n;
        }
        name[n] = 0;
        inode.next = nameAt + nameBytes;
        return true;
    }

private:
    static uint32_t read32(const unsigned char *p, bool big) {
        if (big)
            return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3];
        return uint32_t(p[3]) << 24 | uint32_t(p[2]) << 16 | uint32_t(p[1]) << 8 | p[0];
    }

    // Unpacks the inode at pos; gives the bytes of its name.
    uint32_t decode(uint32_t pos, Inode &inode) const {
        uint32_t w0 = u32(pos), w1 = u32(pos + 4), w2 = u32(pos + 8);
        uint32_t nameUnits;
        if (bigEndian_) {
            inode.mode = w0 >> 16;
            inode.uid = w0 & 0xffff;
            inode.size = w1 >> 8;
            inode.gid = w1 & 0xff;
            nameUnits = w2 >> 26;
            inode.offset = (w2 & 0x3ffffff) << 2;
        } else {
            inode.mode = w0 & 0xffff;
            inode.uid = w0 >> 16;
            inode.size = w1 & 0xffffff;
            inode.gid = w1 >> 24;
            nameUnits = w2 & 0x3f;
            inode.offset = (w2 >> 6) << 2;
        }
        return nameUnits * 4;
    }

    const unsigned char *data_;
    uint32_t length_;
    bool bigEndian_ = false;
    Inode root_;
};

// A name that stays inside its folder: not empty, not "." or "..", no "/".
inline bool safeName(const char *name) {
    if (name[0] == 0)
        return false;
    if (name[0] == '.' && (name[1] == 0 || (name[1] == '.' && name[2] == 0)))
        return false;
    for (const char *p = name; *p; ++p) {
        if (*p == '/')
            return false;
    }
    return true;
}

} // namespace cramfs
