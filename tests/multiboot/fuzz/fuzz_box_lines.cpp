// libFuzzer target: the small texts the Multiboot section reads from the box, the first line of an
// Image.info, a line of df, the answer of du -s and a line of ls -l. The input's first byte
// picks the reader (its high bit du, else bit 6 ls, else even Image.info, odd df), the next bytes
// the mount point or folder; the rest is the text.
// Image.info: a name comes only from a first line "name=<name>", it is that line's rest exactly
// (a CR before the LF dropped), so writing "name=" + name + LF reads back the same name (for a
// name that does not itself end in a CR, as no image name does).
// df: an answer comes only from a line whose last field is the mount point; it is a whole number
// >= 0 that stands as a field right in front of a use percentage (a field holding "%"); the line
// read with other blanks between its fields gives the same answer.
// du: an answer comes only from a line of exactly two fields, the number and the folder asked
// for; it is that number, other blanks give the same answer, and the line du writes for a size
// reads back as that size.
// ls -l: a size comes only from a line that lists a regular file; it is the field after the
// group or the digits after an eight-character group run into it; other blanks give the same
// size; the lines today's and the old ls write for a file read back as its size.
#include "FuzzSupport.h"
#include "link/BoxShell.h"
#include "multiboot/BootMenu.h"

#include <QRegularExpression>

using namespace bl;
using bl::fuzz::check;

namespace {

const char *const kName = "fuzz_box_lines";

void imageInfo(const QByteArray &file) {
    const std::optional<QString> name = ImageInfoName(file);
    const qsizetype lf = file.indexOf('\n');
    QByteArray first = lf < 0 ? file : file.left(lf);
    if (!first.startsWith("name=")) {
        check(!name, kName, QStringLiteral("a name from a first line without name="));
        return;
    }
    check(name.has_value(), kName, QStringLiteral("no name from a first line with name="));
    check(!name->contains(QLatin1Char('\n')), kName, QStringLiteral("a name holds a line end"));
    const QByteArray rest = first.mid(5);
    check(name->toLatin1() == rest || name->toLatin1() + '\r' == rest, kName,
          QStringLiteral("the name is not the first line's rest: ") + *name);
    // Image names never hold control characters; such a name is written as it is read.
    if (name->endsWith(QLatin1Char('\r')))
        return;
    const std::optional<QString> back = ImageInfoName("name=" + name->toLatin1() + '\n');
    check(back == name, kName, QStringLiteral("a written name reads back otherwise: ") + *name);
}

void dfLine(const QString &mountPoint, const QString &line) {
    const std::optional<long long> kb = DfAvailableKb(line, mountPoint);
    const QStringList fields =
        line.split(QRegularExpression(QStringLiteral("\\s+")), Qt::SkipEmptyParts);
    if (!kb)
        return;
    check(*kb >= 0, kName, QStringLiteral("a negative free space"));
    check(!fields.isEmpty() && fields.last() == mountPoint, kName,
          QStringLiteral("an answer from a line of another mount point: ") + line);
    // The answer is the Available field: a whole number standing right in front of a use
    // percentage (a field holding "%").
    bool found = false;
    for (qsizetype i = 0; i + 1 < fields.size() && !found; ++i) {
        bool ok = false;
        found =
            fields[i + 1].contains(QLatin1Char('%')) && fields[i].toLongLong(&ok, 10) == *kb && ok;
    }
    check(found, kName, QStringLiteral("the answer is no field in front of a %: ") + line);
    const QString respaced =
        QStringLiteral("  ") + fields.join(QStringLiteral(" \t ")) + QStringLiteral("\t");
    check(DfAvailableKb(respaced, mountPoint) == kb, kName,
          QStringLiteral("other blanks give another answer: ") + line);
}

void duLine(const QString &folder, const QString &line) {
    const std::optional<long long> kb = DuSizeKb(line, folder);
    const QStringList fields =
        line.split(QRegularExpression(QStringLiteral("\\s+")), Qt::SkipEmptyParts);
    if (kb) {
        check(*kb >= 0, kName, QStringLiteral("a negative size"));
        check(fields.size() == 2 && fields[1] == folder, kName,
              QStringLiteral("a size from a line of another form: ") + line);
        bool ok = false;
        check(fields[0].toLongLong(&ok, 10) == *kb && ok, kName,
              QStringLiteral("the size is not the line's number: ") + line);
        check(DuSizeKb(QStringLiteral(" ") + fields.join(QStringLiteral("\t  ")) +
                           QStringLiteral(" "),
                       folder) == kb,
              kName, QStringLiteral("other blanks give another size: ") + line);
    }
    // What du writes for a folder without blanks reads back as its size.
    if (!folder.isEmpty() && !folder.contains(QRegularExpression(QStringLiteral("\\s")))) {
        const long long size = static_cast<long long>(line.size()) * 1031;
        check(DuSizeKb(QString::number(size) + QStringLiteral("\t") + folder, folder) == size,
              kName,
              QStringLiteral("du's own line for ") + folder + QStringLiteral(" is not read"));
    }
}

void lsLine(const QString &line) {
    const std::optional<long long> bytes = LsLongSizeBytes(line);
    const QStringList fields =
        line.split(QRegularExpression(QStringLiteral("\\s+")), Qt::SkipEmptyParts);
    if (bytes) {
        check(*bytes >= 0, kName, QStringLiteral("a negative size"));
        check(fields.size() >= 5 && fields[0].startsWith(QLatin1Char('-')), kName,
              QStringLiteral("a size from a line that lists no file: ") + line);
        // The size is the field after the group, or the digits after an eight-character group.
        bool ok = false;
        const bool apart = fields[4].toLongLong(&ok, 10) == *bytes && ok;
        const bool joined =
            fields[3].size() >= 17 && fields[3].mid(8).toLongLong(&ok, 10) == *bytes && ok;
        check(apart || joined, kName, QStringLiteral("the size is no field of the line: ") + line);
        check(LsLongSizeBytes(QStringLiteral(" ") + fields.join(QStringLiteral(" \t ")) +
                              QStringLiteral(" ")) == bytes,
              kName, QStringLiteral("other blanks give another size: ") + line);
    }
    // What today's and the old ls write for a file reads back as its size.
    const long long size = static_cast<long long>(line.size()) * 100003;
    const QString mode = QStringLiteral("-rw-r--r--    1 root     ");
    const QString tail = QStringLiteral(" Jan  2 03:19 /hdd/img");
    for (const QString &group : {QStringLiteral("rootgrp8"), QStringLiteral("root    ")}) {
        check(LsLongSizeBytes(mode + group + QStringLiteral(" ") + QString::number(size) + tail) ==
                  size,
              kName, QStringLiteral("today's line is not read for ") + QString::number(size));
        check(LsLongSizeBytes(mode + group + QString::number(size).rightJustified(9) + tail) ==
                  size,
              kName, QStringLiteral("the old line is not read for ") + QString::number(size));
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
    bl::fuzz::InputReader in(data, size);
    const std::uint8_t which = in.byte();
    if (which & 0x80) {
        const QString folder = QString::fromLatin1(in.bytes(16)).trimmed();
        for (const QByteArray &line : in.rest().split('\n'))
            duLine(folder, QString::fromUtf8(line));
        return 0;
    }
    if (which & 0x40) {
        for (const QByteArray &line : in.rest().split('\n'))
            lsLine(QString::fromUtf8(line));
        return 0;
    }
    if (which % 2 == 0) {
        imageInfo(in.rest());
        return 0;
    }
    const QString mountPoint = QString::fromLatin1(in.bytes(16)).trimmed();
    const QByteArray text = in.rest();
    // The answer of df is read line by line.
    for (const QByteArray &line : text.split('\n'))
        dfLine(mountPoint, QString::fromUtf8(line));
    return 0;
}
