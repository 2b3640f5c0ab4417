#pragma once
// The member list of the tar file inside a multiboot backup, read on the PC before the file goes
// to the box: a restore unpacks it as root inside a new image folder, so no member may reach
// outside that folder.
//
// The list is only worth something when it holds every member that the box's tar will unpack.
// Tar readers differ where an archive is irregular: which members carry data (the old BusyBox
// tar gives a hard link the data its size field announces, GNU tar gives a FIFO's, Python's
// tarfile neither), whether a single zero block ends the archive, whether a pax header's path or
// size counts, which of two long names wins. A member hidden in such a place is unpacked by one
// reader and never seen by another. So the lister accepts only archives that every one of them
// reads the same way, and refuses the rest:
// - only regular files ('0', NUL, '7') and the long-name and pax headers ('L', 'K', 'x', 'g')
//   carry data; links, devices, folders and FIFOs ('1' to '6') must have a size of 0, and so
//   must a regular file whose name ends in "/" (old readers take it for a folder); any other
//   type is refused;
// - a size is octal, ended inside its field (no base-256);
// - every header block has a name of its own; the first zero block ends the archive and
//   nothing but zeros may follow it;
// - a long name or a pax header comes at most once per member, its data ends in NUL padding, a
//   pax header holds well-formed records and neither changes a size nor describes a sparse file;
//   a global pax header names no path, link or size.
// Every path that one of the readers may take for a member (the ustar prefix joined or not, the
// header's own name, its long name or pax path, even a long link, which old BusyBox tars took
// for the name) is kept, so that the check below can judge each of them.
#include <QIODevice>
#include <QString>
#include <QStringList>
#include <optional>

namespace bl {

struct TarMember {
    QString name;     // the path as the box's tar takes it (long name, pax path or prefix/name)
    char type = '0';  // '0' file, '5' folder, '2' symbolic link, '1' hard link, ...
    QString linkName; // target of a link
    // The other paths that a tar reader may take for this member and for its link target.
    QStringList otherNames;
    QStringList otherLinkNames;
    qint64 offset = 0; // where the member's own header block starts
    qint64 size = 0;   // the bytes of data after it (0 for everything but a regular file)
};

struct TarListing {
    QList<TarMember> members;
    QString error; // empty when the file is a well-formed tar archive that all readers agree on
};

// Reads the headers of the tar file at `path` (or from `in`, read from its current position to
// its end); error names what is wrong when the file is not a complete tar archive (short, bad
// checksum, no end) or one that tar readers read differently (see above).
TarListing ListTar(const QString &path);
TarListing ListTar(QIODevice &in);

// Why the listing cannot be unpacked inside a folder of its own; nothing when it can. Refused:
// an empty archive, a member path (any of its readings) that is absolute, has a ".." component
// or leads through a symbolic link that an earlier member made (the link could point anywhere),
// and a hard link whose target is absolute, holds "..", or is or leads through such a link.
std::optional<QString> UnsafeTarMember(const TarListing &listing);

} // namespace bl
