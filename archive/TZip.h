#pragma once
// TZip: writes a backup archive (see ArchiveFormat.h) from files on disk.
//
//   bl::archive::TZip zip;
//   zip.Overwrite = true;
//   zip.OnProgress = [](auto &, std::int16_t percent) { ... };   // 0..100 per entry
//   zip.OnError = [](auto &, const std::string &text) { ... };   // every message
//   zip.SetSignature(bl::archive::kFullBackupSignature);
//   zip.SetImageName("");            // 32 zero bytes
//   zip.ImageSize = 0;
//   if (!zip.Compress(path, {dir + "/jimg", dir + "/cimg"}, "")) { ...the backup failed... }
//
// Compress(ArcFile, FileList, BasePath) packs every file that FileList names (full or relative
// paths; relative ones against the current folder) or, when BasePath names a folder, the files
// found below it:
//   - BasePath empty or not a folder: each FileList entry is one file; an empty FileList gives
//     "No files for compress !".
//   - BasePath a folder: an empty FileList means every file below it ("*.*", subfolders
//     included, hidden folders not entered); an entry with "*" and no folder part is such a mask
//     below BasePath; an entry with "*" and a folder part is ignored; any other entry is a file
//     path taken as written.
// Entries hold the bare file name (no folder, at most 80 bytes), sorted by unsigned bytes; when
// two files share a name the one found later wins. Each file is shrunk (method 1) or, when that
// does not make it smaller, stored (method 0). The archive itself (or a file that the 8.3 rule
// takes for it) is never packed into itself.
//
// Result: true only when the archive was written completely with every listed file in it. On any
// failure (a listed file missing or unreadable, a file of 4 GiB or more, a file that changed
// while it was read, a read or write error, no file to pack, no overwrite rights) the messages go
// out through OnError, Compress returns false, and ArcFile is left exactly as it was before the
// call: the archive is written to a temporary file beside ArcFile ("<ArcFile>.partial-XXXXXX"),
// flushed to disk and renamed over ArcFile only on success; on failure it is removed.
//
// Messages (fixed texts): "No overwite rights for file %s!", "No files for compress !",
// "Not enough memory to process all filenames!", "Not enough memory to allocate LZW data
// structures!", "Nejsou žádné soubory k smrsknutí !" (nothing to pack), "Assignfile fallito!"
// (the archive cannot be created or put in place), "Nejde otevřít <name>.  Překračuji ..." (a
// listed file missing or unreadable, or a name longer than 80 bytes), "File <path> is 4 GiB or
// larger and cannot be archived !", "File <path> changed while it was read !", "Archive <path>
// would reach 4 GiB !", and for read and write errors the reader's I/O texts ("Disk je plný",
// ...) followed by the path in parentheses.
//
// The byte layout itself is ArchiveWriter's (ArchiveWriter.h).
//
// Exceptions thrown by an OnProgress or OnError handler pass out of Compress after the
// temporary file has been removed; ArcFile is untouched then too.

#include "archive/ArchiveComponent.h"
#include "archive/ArchiveFormat.h"

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace bl::archive {

class TZip : public TArchiveComponent {
public:
    // Archive header, written in front of the PKZIP data; the caller sets all three before each
    // Compress call, and Compress never changes them.
    std::array<char, 16> Signature{};
    std::int32_t ImageSize = 0;
    std::array<char, 32> ImageName{};

    // Signature := the first 16 bytes of `text` (zero-filled when shorter).
    void SetSignature(std::string_view text);
    // ImageName := at most 31 bytes of `text`, a NUL, the rest zero.
    void SetImageName(std::string_view text);

    // When false, Compress refuses to replace an existing ArcFile.
    bool Overwrite = false;

    // Kept for callers that want to remember a name and a list; Compress uses neither.
    std::string ArcName;
    std::vector<std::string> Files;

    bool Compress(const std::string &ArcFile, const std::vector<std::string> &FileList,
                  const std::string &BasePath);

    // The message texts, for callers and tests.
    static constexpr const char *kNoOverwrite = "No overwite rights for file %s!";
    static constexpr const char *kNoFiles = "No files for compress !";
    static constexpr const char *kNoMemoryNames = "Not enough memory to process all filenames!";
    static constexpr const char *kNoMemoryTables =
        "Not enough memory to allocate LZW data structures!";
    static constexpr const char *kNothingToPack = "Nejsou žádné soubory k smrsknutí !";
    static constexpr const char *kCannotCreate = "Assignfile fallito!";
    static constexpr const char *kCannotOpenStart = "Nejde otevřít ";
    static constexpr const char *kCannotOpenEnd = ".  Překračuji ...";
};

} // namespace bl::archive
