// libFuzzer target: the member list of a restored image's tar file. The input's first byte says
// whether the checksum of every 512-byte block with the ustar magic is set right first (bit 0
// clear: yes, so that mutations get past the checksum); the rest is the tar file.
// When the lister accepts a file, two plain readings of the same blocks, one as the box's
// BusyBox tar walks them and one as Python's tarfile (the simulated box's tar) does, must meet
// exactly its members: the same header blocks in the same order, each under a name that the
// listing holds for it, and a regular file's data where the listing says. When the member check
// then passes too, no name of either reading is absolute, climbs with "..", or leads through a
// symbolic link that an earlier member of that reading made.
#include "FuzzSupport.h"
#include "multiboot/ImageBackupTar.h"

#include <QBuffer>
#include <QSet>
#include <map>
#include <optional>
#include <vector>

using namespace bl;
using bl::fuzz::check;

namespace {

const char *const kName = "fuzz_tar_listing";
constexpr qint64 kBlock = 512;

struct Read {
    qint64 offset = 0; // the member's own header block
    QByteArray name, link;
    char type = '0';
};

qint64 paddedSize(qint64 size) {
    return (size + kBlock - 1) / kBlock * kBlock;
}

QByteArray cString(const QByteArray &bytes) {
    const qsizetype nul = bytes.indexOf('\0');
    return nul < 0 ? bytes : bytes.left(nul);
}

bool checksumMatches(const QByteArray &h, qint64 stored) {
    qint64 u = 0, s = 0;
    for (int i = 0; i < kBlock; ++i) {
        const char c = (i >= 148 && i < 156) ? ' ' : h[i];
        u += static_cast<unsigned char>(c);
        s += static_cast<signed char>(c);
    }
    return stored == u || stored == s;
}

// ---- BusyBox: strtoull-style numbers that must end in NUL or a blank, an empty header (no name,
// no prefix) counted and the second one in a row ending the archive, hard links as files with
// their data, a file named "x/" as a folder, GNU long names, every other extension skipped, and
// an unknown type ending the work.
std::optional<qint64> busyboxNumber(const QByteArray &h, int offset, int size) {
    QByteArray f = h.mid(offset, size);
    int i = 0;
    while (i < f.size() && (f[i] == ' ' || (f[i] >= '\t' && f[i] <= '\r')))
        ++i;
    bool negative = false;
    if (i < f.size() && (f[i] == '+' || f[i] == '-'))
        negative = f[i++] == '-';
    qint64 v = 0;
    for (; i < f.size() && f[i] >= '0' && f[i] <= '7'; ++i) {
        if (v > (qint64(1) << 56))
            return std::nullopt;
        v = v * 8 + (f[i] - '0');
    }
    if (i < f.size() && f[i] != '\0' && f[i] != ' ')
        return std::nullopt; // "corrupted octal value": tar ends
    return negative ? -v : v;
}

std::vector<Read> busyboxReading(const QByteArray &t) {
    std::vector<Read> out;
    qint64 pos = 0;
    bool sawEmpty = false;
    std::optional<QByteArray> longName, longLink;
    while (pos + kBlock <= t.size()) {
        const qint64 offset = pos;
        const QByteArray h = t.mid(pos, kBlock);
        pos += kBlock;
        if (h[0] == '\0' && h[345] == '\0') {
            if (sawEmpty)
                break;
            sawEmpty = true;
            continue;
        }
        sawEmpty = false;
        const std::optional<qint64> sum = busyboxNumber(h, 148, 8);
        if (!sum || !checksumMatches(h, *sum))
            break;
        std::optional<qint64> size;
        if ((static_cast<unsigned char>(h[124]) & 0xc0) == 0x80) {
            qint64 v = h[124] & 0x3f;
            for (int i = 125; i < 136 && v < (qint64(1) << 48); ++i)
                v = (v << 8) | static_cast<unsigned char>(h[i]);
            size = v;
        } else {
            size = busyboxNumber(h, 124, 12);
        }
        if (!size || *size < 0)
            break;
        const char type = h[156] == '\0' ? '0' : h[156];
        const QByteArray shortName = cString(h.mid(0, 100));
        const QByteArray prefix = cString(h.mid(345, 155));
        QByteArray name = prefix.isEmpty() ? shortName : prefix + '/' + shortName;
        qint64 data = *size;
        switch (type) {
        case '1':
            break;
        case '0':
        case '7':
            if (!longName && name.endsWith('/'))
                data = 0;
            break;
        case '2':
        case '3':
        case '4':
        case '5':
        case '6':
            data = 0;
            break;
        case 'L':
        case 'K':
            (type == 'L' ? longName : longLink) = cString(t.mid(pos, *size));
            pos += paddedSize(*size);
            continue;
        case 'D':
        case 'M':
        case 'N':
        case 'S':
        case 'V':
        case 'x':
        case 'g':
            pos += paddedSize(*size);
            continue;
        default:
            return out; // "unknown typeflag": tar ends
        }
        Read r;
        r.offset = offset;
        r.type = type;
        r.name = longName ? *longName : name;
        r.link = longLink ? *longLink : cString(h.mid(157, 100));
        longName.reset();
        longLink.reset();
        out.push_back(r);
        pos += paddedSize(data);
    }
    return out;
}

// ---- Python's tarfile: the first zero block ends the archive, numbers as int(text, 8) or
// base-256, the ustar prefix joined for every type but the GNU ones, a NUL-typed "x/" a folder,
// long names and pax headers applied to the member after them (the first long name of a chain
// wins), a pax size replacing the header's, data for regular files and unknown types only.
std::optional<qint64> pythonNumber(const QByteArray &f) {
    const unsigned char first = static_cast<unsigned char>(f[0]);
    if (first == 0x80 || first == 0xff) {
        qint64 v = 0;
        for (int i = 1; i < f.size(); ++i) {
            if (v > (qint64(1) << 48))
                return std::nullopt;
            v = (v << 8) | static_cast<unsigned char>(f[i]);
        }
        return first == 0xff ? -1 : v;
    }
    const QByteArray text = cString(f).trimmed();
    if (text.isEmpty())
        return 0;
    qint64 v = 0;
    for (int i = 0; i < text.size(); ++i) {
        if (text[i] < '0' || text[i] > '7')
            return std::nullopt;
        v = v * 8 + (text[i] - '0');
    }
    return v;
}

struct PyHeader {
    qint64 offset = 0; // where the next header (or the data) starts is offset + 512
    qint64 size = 0;
    char type = '0';
    QByteArray name, link;
};

std::optional<PyHeader> pythonHeader(const QByteArray &t, qint64 pos) {
    if (pos + kBlock > t.size())
        return std::nullopt;
    const QByteArray h = t.mid(pos, kBlock);
    if (h.count('\0') == kBlock)
        return std::nullopt;
    const std::optional<qint64> sum = pythonNumber(h.mid(148, 8));
    if (!sum || !checksumMatches(h, *sum))
        return std::nullopt;
    for (const auto &[offset, size] :
         {std::pair{100, 8}, {108, 8}, {116, 8}, {124, 12}, {136, 12}, {329, 8}, {337, 8}})
        if (!pythonNumber(h.mid(offset, size)))
            return std::nullopt;
    PyHeader r;
    r.offset = pos;
    r.size = *pythonNumber(h.mid(124, 12));
    r.type = h[156];
    r.name = cString(h.mid(0, 100));
    r.link = cString(h.mid(157, 100));
    if (r.type == '\0' && r.name.endsWith('/'))
        r.type = '5';
    const QByteArray prefix = cString(h.mid(345, 155));
    if (!prefix.isEmpty() && r.type != 'L' && r.type != 'K' && r.type != 'S')
        r.name = prefix + '/' + r.name;
    return r;
}

bool pythonCarriesData(char type) {
    static const QByteArray known("01234567LKSxgX", 14);
    return type == '0' || type == '\0' || type == '7' || !known.contains(type);
}

// The pax records as tarfile reads them; nothing where it raises.
std::optional<std::map<QByteArray, QByteArray>> pythonPax(const QByteArray &buf) {
    std::map<QByteArray, QByteArray> records;
    qsizetype pos = 0;
    while (pos < buf.size() && buf[pos] != '\0') {
        qsizetype i = pos;
        while (i < buf.size() && i - pos < 20 && buf[i] >= '0' && buf[i] <= '9')
            ++i;
        if (i == pos || i >= buf.size() || buf[i] != ' ')
            return std::nullopt;
        const qint64 length = buf.mid(pos, i - pos).toLongLong();
        if (length < 5 || pos + length > buf.size())
            return std::nullopt;
        const qsizetype last = pos + length - 1;
        if (last < i + 1)
            return std::nullopt;
        const QByteArray kv = buf.mid(i + 1, last - i - 1);
        const qsizetype eq = kv.indexOf('=');
        if (eq <= 0 || buf[last] != '\n')
            return std::nullopt;
        records[kv.left(eq)] = kv.mid(eq + 1);
        pos += length;
    }
    return records;
}

// One member and where the next header starts; nothing where tarfile stops.
std::optional<std::pair<Read, qint64>> pythonMember(const QByteArray &t, qint64 pos,
                                                    std::map<QByteArray, QByteArray> &globals,
                                                    int depth) {
    const std::optional<PyHeader> h = pythonHeader(t, pos);
    if (!h || h->size < 0 || depth > 64)
        return std::nullopt;
    const qint64 dataStart = pos + kBlock;
    if (h->type == 'L' || h->type == 'K') {
        const QByteArray buf = cString(t.mid(dataStart, paddedSize(h->size)));
        auto next = pythonMember(t, dataStart + paddedSize(h->size), globals, depth + 1);
        if (next)
            (h->type == 'L' ? next->first.name : next->first.link) = buf;
        return next;
    }
    if (h->type == 'x' || h->type == 'g' || h->type == 'X') {
        const auto records = pythonPax(t.mid(dataStart, paddedSize(h->size)));
        if (!records)
            return std::nullopt;
        std::map<QByteArray, QByteArray> own = globals;
        for (const auto &[k, v] : *records)
            (h->type == 'g' ? globals : own)[k] = v;
        auto next = pythonMember(t, dataStart + paddedSize(h->size), globals, depth + 1);
        if (!next || h->type == 'g')
            return next;
        if (own.count("path"))
            next->first.name = own["path"];
        if (own.count("linkpath"))
            next->first.link = own["linkpath"];
        if (own.count("size")) {
            // The next header follows the data the pax size gives.
            const std::optional<PyHeader> real = pythonHeader(t, next->first.offset);
            bool ok = false;
            qint64 size = own["size"].toLongLong(&ok);
            if (!ok)
                size = 0;
            next->second = next->first.offset + kBlock +
                           (real && pythonCarriesData(real->type) ? paddedSize(size) : 0);
        }
        return next;
    }
    if (h->type == 'S')
        return std::nullopt; // the lister refuses sparse files; not read here
    Read r;
    r.offset = pos;
    r.type = h->type;
    r.name = h->name;
    r.link = h->link;
    if (globals.count("path"))
        r.name = globals["path"];
    if (globals.count("linkpath"))
        r.link = globals["linkpath"];
    return std::pair{r, dataStart + (pythonCarriesData(h->type) ? paddedSize(h->size) : 0)};
}

std::vector<Read> pythonReading(const QByteArray &t) {
    std::vector<Read> out;
    std::map<QByteArray, QByteArray> globals;
    qint64 pos = 0;
    while (auto m = pythonMember(t, pos, globals, 0)) {
        out.push_back(m->first);
        if (m->second <= pos)
            break;
        pos = m->second;
    }
    return out;
}

// ---- The checks.
QStringList readingsOf(const TarMember &m) {
    return QStringList{m.name} + m.otherNames;
}

void sameMembers(const TarListing &l, const std::vector<Read> &reading, const char *who) {
    const QString w = QString::fromLatin1(who);
    check(static_cast<qsizetype>(reading.size()) == l.members.size(), kName,
          w + QStringLiteral(" reads %1 members, the listing holds %2")
                  .arg(reading.size())
                  .arg(l.members.size()));
    for (std::size_t i = 0; i < reading.size(); ++i) {
        const TarMember &m = l.members[static_cast<qsizetype>(i)];
        const Read &r = reading[i];
        check(r.offset == m.offset, kName,
              w + QStringLiteral(" reads member %1 at %2, the listing at %3")
                      .arg(i)
                      .arg(r.offset)
                      .arg(m.offset));
        check(readingsOf(m).contains(QString::fromUtf8(r.name)), kName,
              w + QStringLiteral(" reads member %1 as %2, not a name the listing holds")
                      .arg(i)
                      .arg(QString::fromUtf8(r.name)));
        if (m.type == '1')
            check((QStringList{m.linkName} + m.otherLinkNames).contains(QString::fromUtf8(r.link)),
                  kName,
                  w + QStringLiteral(" links member %1 to %2, not a target the listing holds")
                          .arg(i)
                          .arg(QString::fromUtf8(r.link)));
    }
}

// The components of a path ("." and empty ones dropped); nothing for an absolute path or one
// with "..".
std::optional<QStringList> insideParts(const QByteArray &path) {
    if (path.startsWith('/'))
        return std::nullopt;
    QStringList parts;
    for (const QByteArray &p : path.split('/')) {
        if (p.isEmpty() || p == ".")
            continue;
        if (p == "..")
            return std::nullopt;
        parts << QString::fromUtf8(p);
    }
    return parts;
}

void staysInside(const std::vector<Read> &reading, const char *who) {
    QSet<QString> links;
    for (const Read &r : reading) {
        const std::optional<QStringList> parts = insideParts(r.name);
        check(parts.has_value(), kName,
              QString::fromLatin1(who) + QStringLiteral(" writes outside: ") +
                  QString::fromUtf8(r.name));
        QString prefix;
        for (qsizetype i = 0; i < parts->size(); ++i) {
            prefix += (i ? QStringLiteral("/") : QString()) + parts->at(i);
            check(!links.contains(prefix), kName,
                  QString::fromLatin1(who) + QStringLiteral(" writes through a link: ") +
                      QString::fromUtf8(r.name));
        }
        if (r.type == '1') {
            const std::optional<QStringList> target = insideParts(r.link);
            check(target.has_value() && !target->isEmpty(), kName,
                  QString::fromLatin1(who) + QStringLiteral(" links to outside: ") +
                      QString::fromUtf8(r.link));
            QString to;
            for (qsizetype i = 0; i < target->size(); ++i) {
                to += (i ? QStringLiteral("/") : QString()) + target->at(i);
                check(!links.contains(to), kName,
                      QString::fromLatin1(who) + QStringLiteral(" links through a link: ") +
                          QString::fromUtf8(r.link));
            }
        }
        if (r.type == '2' && !parts->isEmpty())
            links.insert(parts->join(u'/'));
    }
}

void setChecksums(QByteArray &t) {
    for (qint64 pos = 0; pos + kBlock <= t.size(); pos += kBlock) {
        QByteArray h = t.mid(pos, kBlock);
        if (h.mid(257, 5) != "ustar")
            continue; // data, not a header
        h.replace(148, 8, QByteArray(8, ' '));
        int sum = 0;
        for (char c : h)
            sum += static_cast<unsigned char>(c);
        t.replace(pos + 148, 8,
                  QByteArray::number(sum, 8).rightJustified(6, '0') + QByteArray("\0 ", 2));
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
    bl::fuzz::InputReader in(data, size);
    const std::uint8_t flags = in.byte();
    QByteArray tar = in.rest();
    if (!(flags & 1))
        setChecksums(tar);
    QBuffer buffer(&tar);
    buffer.open(QIODevice::ReadOnly);
    const TarListing listing = ListTar(buffer);
    if (!listing.error.isEmpty())
        return 0;
    for (qsizetype i = 0; i < listing.members.size(); ++i) {
        const TarMember &m = listing.members[i];
        check(m.size == 0 || m.type == '0' || m.type == '7', kName,
              QStringLiteral("a member of type %1 with data").arg(QLatin1Char(m.type)));
        check(i == 0 || m.offset >= listing.members[i - 1].offset + kBlock +
                                        paddedSize(listing.members[i - 1].size),
              kName, QStringLiteral("member %1 overlaps the one before").arg(i));
    }
    const std::vector<Read> busybox = busyboxReading(tar);
    const std::vector<Read> python = pythonReading(tar);
    sameMembers(listing, busybox, "BusyBox");
    sameMembers(listing, python, "tarfile");
    if (!UnsafeTarMember(listing)) {
        staysInside(busybox, "BusyBox");
        staysInside(python, "tarfile");
    }
    return 0;
}
