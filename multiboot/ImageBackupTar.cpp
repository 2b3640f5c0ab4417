/*
 * Walks a tar file header by header and then judges whether the resulting list may be unpacked.
 * ListTar checks each 512-byte block, gathers the long names that precede a member, and stops at
 * the first problem with an error text beside the members read so far. UnsafeTarMember takes that
 * listing: it refuses one with an error or without members, then goes through the members in
 * archive order, because a symbolic link matters only to the members after it. Neither function
 * writes anything.
 */
#include "multiboot/ImageBackupTar.h"

#include <QFile>
#include <QSet>
#include <limits>

namespace bl {

namespace {

constexpr qint64 kBlock = 512;

// A NUL-terminated field of the header.
QByteArray field(const QByteArray &header, int offset, int size) {
    // A value may fill its field completely, such as a name of exactly 100 bytes, and then has no
    // NUL; it is returned whole.
    QByteArray f = header.mid(offset, size);
    const qsizetype nul = f.indexOf('\0');
    return nul < 0 ? f : f.left(nul);
}

// A numeric field: octal digits (blanks and NULs around them), or GNU base-256 when the first
// byte has its high bit set. Nothing for a field that is neither.
std::optional<qint64> number(const QByteArray &header, int offset, int size) {
    const QByteArray f = header.mid(offset, size);
    if (static_cast<unsigned char>(f[0]) & 0x80) {
        // Only the first byte 0x80 is taken as a base-256 number; the remaining bytes are read
        // big-endian, so 80 00 ... 01 02 gives 258.
        if (static_cast<unsigned char>(f[0]) != 0x80)
            return std::nullopt; // negative
        qint64 v = 0;
        for (int i = 1; i < size; ++i) {
            // Tested before the shift, so that moving v up by 8 bits cannot overflow.
            if (v > (std::numeric_limits<qint64>::max() >> 8))
                return std::nullopt;
            v = (v << 8) | static_cast<unsigned char>(f[i]);
        }
        return v;
    }
    qint64 v = 0;
    bool digits = false;
    int i = 0;
    while (i < size && f[i] == ' ')
        ++i;
    for (; i < size && f[i] >= '0' && f[i] <= '7'; ++i) {
        // At the largest v let through, v * 8 + 7 is exactly the maximum of qint64. "0000017"
        // gives 1 * 8 + 7 = 15.
        if (v > (std::numeric_limits<qint64>::max() >> 3))
            return std::nullopt;
        v = v * 8 + (f[i] - '0');
        digits = true;
    }
    for (; i < size; ++i)
        if (f[i] != ' ' && f[i] != '\0')
            return std::nullopt;
    // A field of blanks and NULs alone is no number, which keeps it apart from a stored 0.
    if (!digits)
        return std::nullopt;
    return v;
}

bool checksumOk(const QByteArray &header) {
    const std::optional<qint64> stored = number(header, 148, 8);
    if (!stored)
        return false;
    qint64 unsignedSum = 0;
    qint64 signedSum = 0;
    for (int i = 0; i < kBlock; ++i) {
        // The checksum was made with its own eight bytes counted as blanks, so they are counted
        // that way here too.
        const char c = (i >= 148 && i < 156) ? ' ' : header[i];
        unsignedSum += static_cast<unsigned char>(c);
        signedSum += static_cast<signed char>(c);
    }
    // Some old tar programs summed signed bytes, so either sum is accepted. They differ only for
    // bytes from 0x80 up: 0xE9 adds 233 to one and -23 to the other.
    return *stored == unsignedSum || *stored == signedSum;
}

// The value of a key in a pax extended header ("LEN key=value\n" records).
std::optional<QByteArray> paxValue(const QByteArray &data, const QByteArray &key) {
    std::optional<QByteArray> found;
    qsizetype pos = 0;
    while (pos < data.size()) {
        const qsizetype blank = data.indexOf(' ', pos);
        if (blank < 0)
            break;
        bool ok = false;
        const qsizetype length = data.mid(pos, blank - pos).toLongLong(&ok);
        // A record that is malformed or runs past the data ends the search; a value found before
        // it is kept.
        if (!ok || length <= 0 || pos + length > data.size())
            break;
        // LEN counts the whole record, its own digits and the newline included. For "12
        // path=a/b\n" at 0 the blank is at 2, so the record is the 8 bytes "path=a/b".
        const QByteArray record = data.mid(blank + 1, pos + length - blank - 2);
        const qsizetype eq = record.indexOf('=');
        // The search goes on after a hit, so the last record of a repeated key wins.
        if (eq >= 0 && record.left(eq) == key)
            found = record.mid(eq + 1);
        pos += length;
    }
    return found;
}

// The path's components without empty and "." ones; nothing when one is "..".
std::optional<QStringList> components(const QString &path) {
    // "./a//b" gives a and b, while "./" gives an empty list, which is not the same as nothing.
    QStringList parts;
    for (const QString &part : path.split(u'/', Qt::SkipEmptyParts)) {
        if (part == QLatin1String("."))
            continue;
        if (part == QLatin1String(".."))
            return std::nullopt;
        parts << part;
    }
    return parts;
}

} // namespace

TarListing ListTar(const QString &path) {
    TarListing listing;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        listing.error = QStringLiteral("cannot be read");
        return listing;
    }
    std::optional<QByteArray> longName, longLink, paxPath, paxLink;
    for (;;) {
        const QByteArray header = file.read(kBlock);
        if (header.size() < kBlock) {
            listing.error = QStringLiteral("ends without its end blocks");
            return listing;
        }
        // One block of zeros is enough to end the list; it is tested before the checksum, which
        // such a block would fail.
        if (header.count('\0') == kBlock)
            return listing; // the end of the archive
        if (!checksumOk(header)) {
            listing.error = QStringLiteral("has a damaged header");
            return listing;
        }
        const std::optional<qint64> size = number(header, 124, 12);
        if (!size) {
            listing.error = QStringLiteral("has a damaged size field");
            return listing;
        }
        const char type = header[156] == '\0' ? '0' : header[156];
        // Data is filled up to whole blocks: 513 bytes take (513 + 511) / 512 = 2 blocks, 1024
        // bytes, and 0 bytes take none.
        const qint64 padded = (*size + kBlock - 1) / kBlock * kBlock;
        // The position is already past the header here, so this compares with the bytes that are
        // left for the data.
        if (padded > file.size() - file.pos()) {
            listing.error = QStringLiteral("is cut short");
            return listing;
        }
        if (type == 'L' || type == 'K' || type == 'x') {
            // The data of these headers is read into memory, so its size is capped at 1 MiB first.
            if (*size > 1024 * 1024) {
                listing.error = QStringLiteral("has an oversized extended header");
                return listing;
            }
            QByteArray data = file.read(*size);
            file.skip(padded - *size);
            if (type == 'x') {
                paxPath = paxValue(data, "path");
                paxLink = paxValue(data, "linkpath");
            } else {
                const qsizetype nul = data.indexOf('\0');
                if (nul >= 0)
                    data.truncate(nul);
                (type == 'L' ? longName : longLink) = data;
            }
            continue;
        }
        // Skipped without touching the pending long names, which belong to the next real member.
        if (type == 'g') {
            file.skip(padded);
            continue;
        }
        QByteArray name = field(header, 0, 100);
        const QByteArray magic = header.mid(257, 5);
        if (magic == "ustar") {
            const QByteArray prefix = field(header, 345, 155);
            if (!prefix.isEmpty())
                name = prefix + '/' + name;
        }
        // Later sources override earlier ones: the pax path beats the GNU long name, and that
        // beats the name in the header.
        if (longName)
            name = *longName;
        if (paxPath)
            name = *paxPath;
        QByteArray link = field(header, 157, 100);
        if (longLink)
            link = *longLink;
        if (paxLink)
            link = *paxLink;
        // The long names hold for one member only; kept, they would rename the next one as well.
        longName.reset();
        longLink.reset();
        paxPath.reset();
        paxLink.reset();
        if (name.contains('\0') || name.isEmpty()) {
            listing.error = QStringLiteral("has a member without a name");
            return listing;
        }
        TarMember member;
        member.name = QString::fromUtf8(name);
        member.type = type;
        member.linkName = QString::fromUtf8(link);
        listing.members << member;
        // Links and folders carry no data, whatever their size field says.
        if (type != '1' && type != '2' && type != '5')
            file.skip(padded);
    }
}

std::optional<QString> UnsafeTarMember(const TarListing &listing) {
    if (!listing.error.isEmpty())
        return QStringLiteral("the tar file ") + listing.error;
    if (listing.members.isEmpty())
        return QStringLiteral("the tar file holds no member");
    QSet<QString> symlinks;
    for (const TarMember &m : listing.members) {
        if (m.name.startsWith(u'/'))
            return QStringLiteral("absolute member path ") + m.name;
        const std::optional<QStringList> parts = components(m.name);
        if (!parts)
            return QStringLiteral("member path with \"..\": ") + m.name;
        QString prefix;
        // The whole path is tested as well as its parents. After a link "etc", both "etc/passwd"
        // and a second "etc" are refused.
        for (qsizetype i = 0; i < parts->size(); ++i) {
            prefix += (i ? QStringLiteral("/") : QString()) + parts->at(i);
            if (symlinks.contains(prefix))
                return QStringLiteral("member path through a symbolic link: ") + m.name;
        }
        if (m.type == '1') {
            // A target such as "." has no components left and names the folder itself, so it is
            // refused too.
            if (m.linkName.startsWith(u'/') || !components(m.linkName) ||
                components(m.linkName)->isEmpty())
                return QStringLiteral("hard link outside the image: ") + m.name;
        }
        // Added after the member's own check, or each link would be refused because of itself. The
        // joined prefix is stored, so "./etc" and "etc" count as the same path.
        if (m.type == '2' && !prefix.isEmpty())
            symlinks.insert(prefix);
    }
    return std::nullopt;
}

} // namespace bl
