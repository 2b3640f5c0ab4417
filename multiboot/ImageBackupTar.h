#pragma once
// The member list of the tar file inside a multiboot backup, read on the PC before the file goes
// to the box: a restore unpacks it as root inside a new image folder, so no member may reach
// outside that folder.
#include <QString>
#include <QStringList>
#include <optional>

namespace bl {

struct TarMember {
    QString name;     // the path as stored (a GNU long name or a ustar prefix joined in)
    char type = '0';  // '0' file, '5' folder, '2' symbolic link, '1' hard link, ...
    QString linkName; // target of a link
};

struct TarListing {
    QList<TarMember> members;
    QString error; // empty when the file is a well-formed tar archive
};

// Reads the headers of the tar file at `path` (ustar, old tar and GNU long names); error names
// what is wrong when the file is not a complete tar archive (short, bad checksum, no end).
TarListing ListTar(const QString &path);

// Why the listing cannot be unpacked inside a folder of its own; nothing when it can. Refused:
// an empty archive, an absolute member path, a path with a ".." component, a hard link whose
// target is absolute or holds "..", and a member whose path leads through a symbolic link that
// an earlier member made (the link could point anywhere).
std::optional<QString> UnsafeTarMember(const TarListing &listing);

} // namespace bl
