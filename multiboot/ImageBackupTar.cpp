#include "multiboot/ImageBackupTar.h"

#include <QFile>
#include <QSet>

namespace bl {

namespace {

constexpr qint64 kBlock = 512;
constexpr qint64 kMaxExtension = 1024 * 1024;

// A NUL-terminated field of the header.
QByteArray field(const QByteArray &header, int offset, int size) {
    // A value may fill its field completely, such as a name of exactly 100 bytes, and then has no
    // NUL; it is returned whole.
    QByteArray f = header.mid(offset, size);
    const qsizetype nul = f.indexOf('\0');
    return nul < 0 ? f : f.left(nul);
}

// A numeric field in the one form every tar reader reads alike: blanks, octal digits, and at
// least one blank or NUL before the field ends (a reader that does not stop at the field's end
// would run on into the next one), then only blanks and NULs. Nothing for any other form.
std::optional<qint64> octal(const QByteArray &header, int offset, int size) {
    const char *f = header.constData() + offset;
    int i = 0;
    while (i < size && f[i] == ' ')
        ++i;
    qint64 v = 0;
    const int first = i;
    for (; i < size && f[i] >= '0' && f[i] <= '7'; ++i)
        v = v * 8 + (f[i] - '0'); // at most 11 digits: no overflow
    if (i == first || i == size)
        return std::nullopt;
    for (; i < size; ++i)
        if (f[i] != ' ' && f[i] != '\0')
            return std::nullopt;
    return v;
}

// The header's other numeric fields (mode, owner, group, time, device numbers): octal as above,
// empty, or GNU base-256. A reader that cannot read one of them stops, or with Python's tarfile
// may even try the file as a compressed archive, so such a header is refused.
bool numbersReadable(const QByteArray &header) {
    static constexpr struct {
        int offset, size;
    } fields[] = {{100, 8}, {108, 8}, {116, 8}, {136, 12}, {329, 8}, {337, 8}};
    for (const auto &f : fields) {
        const unsigned char first = static_cast<unsigned char>(header[f.offset]);
        if (first == 0x80 || first == 0xff)
            continue;
        bool empty = true;
        for (int i = 0; i < f.size && empty; ++i)
            empty = header[f.offset + i] == ' ' || header[f.offset + i] == '\0';
        if (!empty && !octal(header, f.offset, f.size))
            return false;
    }
    return true;
}

bool checksumOk(const QByteArray &header) {
    const std::optional<qint64> stored = octal(header, 148, 8);
    if (!stored)
        return false;
    qint64 unsignedSum = 0;
    qint64 signedSum = 0;
    for (int i = 0; i < kBlock; ++i) {
        const char c = (i >= 148 && i < 156) ? ' ' : header[i];
        unsignedSum += static_cast<unsigned char>(c);
        signedSum += static_cast<signed char>(c);
    }
    return *stored == unsignedSum || *stored == signedSum;
}

bool allZero(const QByteArray &bytes) {
    return bytes.count('\0') == bytes.size();
}

// The records of a pax header ("LEN key=value\n" each, filling the data exactly); nothing when
// one is malformed.
std::optional<QList<std::pair<QByteArray, QByteArray>>> paxRecords(const QByteArray &data) {
    QList<std::pair<QByteArray, QByteArray>> records;
    qsizetype pos = 0;
    while (pos < data.size()) {
        qsizetype i = pos;
        qint64 length = 0;
        while (i < data.size() && i - pos < 9 && data[i] >= '0' && data[i] <= '9')
            length = length * 10 + (data[i++] - '0');
        if (i == pos || i >= data.size() || data[i] != ' ' || length > data.size() - pos)
            return std::nullopt;
        const qsizetype newline = pos + length - 1;
        if (newline <= i || data[newline] != '\n')
            return std::nullopt;
        const QByteArray record = data.mid(i + 1, newline - i - 1);
        const qsizetype eq = record.indexOf('=');
        if (eq <= 0)
            return std::nullopt;
        records.append({record.left(eq), record.mid(eq + 1)});
        pos += length;
    }
    return records;
}

// What the extended headers in front of a member say about it.
struct Pending {
    std::optional<QByteArray> longName, longLink, paxPath, paxLink, paxSize;
    bool pax = false;
    bool any() const { return longName || longLink || pax; }
};

// Reads a pax header's records into `p` (an extended header) or only checks them (a global one,
// which Python's tarfile applies to every later member). Gives what is wrong, or nothing.
std::optional<QString> readPax(const QByteArray &data, bool global, Pending &p) {
    const auto records = paxRecords(data);
    if (!records)
        return QStringLiteral("has a damaged extended header");
    QSet<QByteArray> seen;
    for (const auto &[key, value] : *records) {
        const bool layout = key == "path" || key == "linkpath" || key == "size";
        if (key.startsWith("GNU.sparse."))
            return QStringLiteral("has a sparse file");
        if (!layout)
            continue;
        if (global)
            return QStringLiteral("has a global header that names a path, a link or a size");
        if (seen.contains(key))
            return QStringLiteral("has a damaged extended header");
        seen.insert(key);
        (key == "path" ? p.paxPath : key == "linkpath" ? p.paxLink : p.paxSize) = value;
    }
    return std::nullopt;
}

// Adds `candidate` to `others` when it is another reading than `main`.
void addReading(QStringList &others, const QString &main, const std::optional<QByteArray> &raw) {
    if (!raw || raw->isEmpty())
        return;
    const QString s = QString::fromUtf8(*raw);
    if (s != main && !others.contains(s))
        others << s;
}

enum class Kind { Data, NoData, Extension, Unknown };

Kind kindOf(char type) {
    switch (type) {
    case '0':
    case '\0':
    case '7':
        return Kind::Data;
    case '1':
    case '2':
    case '3':
    case '4':
    case '5':
    case '6':
        return Kind::NoData;
    case 'L':
    case 'K':
    case 'x':
    case 'g':
        return Kind::Extension;
    default:
        return Kind::Unknown;
    }
}

// A member's name as a message quotes it: at most its first 100 characters.
QString shown(const QString &name) {
    return name.size() <= 100 ? name : name.left(100) + QStringLiteral("...");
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

// Whether the path, or a folder on its way, is one of the symbolic links.
bool throughLink(const QStringList &parts, const QSet<QString> &symlinks) {
    QString prefix;
    for (qsizetype i = 0; i < parts.size(); ++i) {
        prefix += (i ? QStringLiteral("/") : QString()) + parts.at(i);
        if (symlinks.contains(prefix))
            return true;
    }
    return false;
}

} // namespace

TarListing ListTar(const QString &path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        TarListing listing;
        listing.error = QStringLiteral("cannot be read");
        return listing;
    }
    return ListTar(file);
}

TarListing ListTar(QIODevice &in) {
    TarListing listing;
    const auto fail = [&listing](const QString &why) {
        listing.error = why;
        return listing;
    };
    Pending pending;
    for (;;) {
        const qint64 offset = in.pos();
        const QByteArray header = in.read(kBlock);
        if (header.size() < kBlock)
            return fail(QStringLiteral("ends without its end blocks"));
        if (allZero(header)) {
            // The end; a reader that wants two zero blocks must not find a member behind one.
            if (pending.any())
                return fail(QStringLiteral("ends right after an extended header"));
            for (QByteArray rest = in.read(64 * 1024); !rest.isEmpty(); rest = in.read(64 * 1024))
                if (!allZero(rest))
                    return fail(QStringLiteral("has data after its end"));
            return listing;
        }
        if (!checksumOk(header))
            return fail(QStringLiteral("has a damaged header"));
        // A block without a name of its own is an empty one to some readers, a member to others.
        if (header[0] == '\0')
            return fail(QStringLiteral("has a member without a name"));
        const std::optional<qint64> size = octal(header, 124, 12);
        if (!size)
            return fail(QStringLiteral("has a damaged size field"));
        if (!numbersReadable(header))
            return fail(QStringLiteral("has a damaged header"));
        const char type = header[156];
        const Kind kind = kindOf(type);
        const qint64 padded = (*size + kBlock - 1) / kBlock * kBlock;
        if (kind != Kind::NoData && padded > in.size() - in.pos())
            return fail(QStringLiteral("is cut short"));

        if (kind == Kind::Extension) {
            if (*size > kMaxExtension)
                return fail(QStringLiteral("has an oversized extended header"));
            QByteArray data = in.read(*size);
            // Some readers take the padding as part of the data.
            if (!allZero(in.read(padded - *size)))
                return fail(QStringLiteral("has a damaged extended header"));
            if (type == 'x' || type == 'g') {
                if (type == 'x' && pending.pax)
                    return fail(QStringLiteral("has two extended headers for one member"));
                if (const std::optional<QString> why = readPax(data, type == 'g', pending))
                    return fail(*why);
                pending.pax = pending.pax || type == 'x';
                continue;
            }
            std::optional<QByteArray> &target = type == 'L' ? pending.longName : pending.longLink;
            if (target)
                return fail(QStringLiteral("has two long names for one member"));
            const qsizetype nul = data.indexOf('\0');
            if (nul >= 0)
                data.truncate(nul);
            target = data;
            continue;
        }

        const QByteArray shortName = field(header, 0, 100);
        const QByteArray prefix = field(header, 345, 155);
        const QByteArray joined = prefix.isEmpty() ? shortName : prefix + '/' + shortName;
        const QByteArray name = pending.paxPath    ? *pending.paxPath
                                : pending.longName ? *pending.longName
                                                   : joined;
        const QByteArray linkField = field(header, 157, 100);
        const QByteArray link = pending.paxLink    ? *pending.paxLink
                                : pending.longLink ? *pending.longLink
                                                   : linkField;
        TarMember member;
        member.name = QString::fromUtf8(name);
        member.type = type == '\0' ? '0' : type;
        member.linkName = QString::fromUtf8(link);
        member.offset = offset;
        // Old BusyBox tars take a long link for the member's name when no long name comes.
        for (const std::optional<QByteArray> &reading :
             {std::optional(joined), std::optional(shortName), pending.longName, pending.paxPath,
              pending.longName ? std::nullopt : pending.longLink})
            addReading(member.otherNames, member.name, reading);
        for (const std::optional<QByteArray> &reading :
             {std::optional(linkField), pending.longLink, pending.paxLink})
            addReading(member.otherLinkNames, member.linkName, reading);
        const std::optional<QByteArray> paxSize = pending.paxSize;
        pending = Pending();

        if (name.isEmpty())
            return fail(QStringLiteral("has a member without a name"));
        if (kind == Kind::Unknown)
            return fail(QStringLiteral("has a member of an unknown type (0x") +
                        QString::number(static_cast<unsigned char>(type), 16) +
                        QStringLiteral("): ") + shown(member.name));
        if (paxSize && *paxSize != QByteArray::number(*size))
            return fail(QStringLiteral("has an extended header that changes a size: ") +
                        shown(member.name));
        // Old readers take a file whose name ends in "/" for a folder.
        bool folderLike = kind == Kind::NoData || member.name.endsWith(u'/');
        for (const QString &n : member.otherNames)
            folderLike = folderLike || n.endsWith(u'/');
        if (folderLike && *size != 0)
            return fail(QStringLiteral("gives data to a member that holds none: ") +
                        shown(member.name));
        member.size = *size;
        listing.members << member;
        if (!in.seek(in.pos() + padded))
            return fail(QStringLiteral("is cut short"));
    }
}

std::optional<QString> UnsafeTarMember(const TarListing &listing) {
    if (!listing.error.isEmpty())
        return QStringLiteral("the tar file ") + listing.error;
    if (listing.members.isEmpty())
        return QStringLiteral("the tar file holds no member");
    QSet<QString> symlinks;
    for (const TarMember &m : listing.members) {
        const QStringList readings = QStringList{m.name} + m.otherNames;
        for (const QString &path : readings) {
            if (path.startsWith(u'/'))
                return QStringLiteral("absolute member path ") + shown(path);
            const std::optional<QStringList> parts = components(path);
            if (!parts)
                return QStringLiteral("member path with \"..\": ") + shown(path);
            if (throughLink(*parts, symlinks))
                return QStringLiteral("member path through a symbolic link: ") + shown(path);
        }
        if (m.type == '1') {
            for (const QString &target : QStringList{m.linkName} + m.otherLinkNames) {
                const std::optional<QStringList> parts = components(target);
                if (target.startsWith(u'/') || !parts || parts->isEmpty())
                    return QStringLiteral("hard link outside the image: ") + shown(m.name);
                // A reader may follow a link that the target is, or leads through.
                if (throughLink(*parts, symlinks))
                    return QStringLiteral("hard link through a symbolic link: ") + shown(m.name);
            }
        }
        if (m.type == '2')
            for (const QString &path : readings)
                if (const std::optional<QStringList> parts = components(path); !parts->isEmpty())
                    symlinks.insert(parts->join(u'/'));
    }
    return std::nullopt;
}

} // namespace bl
