#pragma once
// TUnZip: extracts the entries of a backup archive (see ArchiveFormat.h) into a folder.
//
//   bl::archive::TUnZip unzip;
//   unzip.OnProgress = [](auto &, std::int16_t percent) { ... };  // 0..100 per entry
//   unzip.OnError = [](auto &, const std::string &text) { ... };  // every message
//   unzip.ArcName = archivePath;
//   unzip.SetExtrPath(tempDir);            // a final "/" is added
//   if (!unzip.Extract()) { ...the restore must not go on... }
//
// The 52-byte archive header is skipped unread; the local entries are walked from offset 52 up
// to the central directory, which (like the end record) is not read. An entry is extracted when
// one of the name patterns in `Files` matches it (MatchFileName of the pattern and the stored
// name, both expanded against the current folder; an empty `Files` means "*.*", which matches
// every plain name without folder parts). It is written as ExtrPath + the last component of its
// stored name (after the last "\", "/" or ":"), replacing a file of that name, with the stored
// date and time. Methods: stored (0), shrunk (1), reduced (2 to 5), imploded (6).
//
// Safety: nothing is ever written outside ExtrPath. A name that is absolute ("/x", "\x", "C:x")
// or climbs with a ".." component is refused whatever the patterns say, with its own message;
// names that are empty, end in "." or a separator, or hold a NUL are refused when a pattern
// chooses them. An existing file of the name is removed first, never written through (so neither
// a link nor a hard link leads outside); output stops at the entry's uncompressed size and at the
// end of its data; the caller's size bounds (MaxEntrySizes, MaxTotalSize) refuse an entry whose
// uncompressed size passes them before anything of it is written, so a small archive cannot fill
// the disk; encrypted entries and entries with a data descriptor are refused; every entry's data
// is taken from its start to its compressed size and the next entry is read right after it, also
// when the decoder ended early, so one damaged entry does not lose the others.
//
// Result: Extract() gives true only when every step succeeded and no message was reported:
// a missing archive, a missing or unmakeable folder, a damaged header, a refused or skipped
// entry, an unknown method, a bad CRC or size, a read or write error are all failures (false,
// with their messages; ErrorCount() counts them). Files written so far stay. An exception thrown
// by an OnProgress or OnError handler ends the extraction with false.
//
// Messages (fixed texts): "Hlava chybí nebo je poškozena u <archive>", "Jméno je chybné !",
// "Unknown compress method (%d) use on %s ! Skip next...", "File %s has bad CRC ! Stored CRC is
// %X, computed CRC is %X.", the decoders' texts (Decoders.h), "Not enough memory to allocate LZW
// data structures!", the I/O texts "Soubor nebyl nalezen", "Cesta není platná/nebyla nalezana",
// "Chyba souboru/cesty/syntaxe", "Disk je plný", "Vstupně/výstupní chyba <n>", and five of
// this program's own: "Entry %s is encrypted ! Skip next...", "Entry %s has a data descriptor !
// Skip next...", "Entry %s points outside the extraction folder ! Skip next...", "Entry %s is
// too large ! Its size is %llu bytes, at most %llu are accepted. Skip next..." and "File %s has bad
// size ! Stored size is %u, decoded size is <n or larger>."

#include "archive/ArchiveComponent.h"

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace bl::archive {

class TUnZip : public TArchiveComponent {
public:
    // Full name of the archive to read.
    std::string ArcName;
    // Name patterns of the entries to extract; empty means "*.*".
    std::vector<std::string> Files;
    // Kept as set; the reader always replaces existing files.
    bool Overwrite = false;
    // Bounds on what one Extract writes: the largest uncompressed size accepted for an entry, by
    // the name it is written as, and for all entries together (the declared sizes added up). An
    // entry beyond either is refused unwritten. Empty, 0: no bound.
    std::map<std::string, std::uint64_t> MaxEntrySizes;
    std::uint64_t MaxTotalSize = 0;

    // Folder the entries are written into; a non-empty text gets a final "/".
    void SetExtrPath(const std::string &path);
    const std::string &ExtrPath() const { return extrPath_; }

    bool Extract();

    static constexpr const char *kBadHeader = "Hlava chybí nebo je poškozena u ";
    static constexpr const char *kBadName = "Jméno je chybné !";
    static constexpr const char *kNoMemory = "Not enough memory to allocate LZW data structures!";

private:
    bool ExtractFiles();

    std::string extrPath_;
};

} // namespace bl::archive
