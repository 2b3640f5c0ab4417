#pragma once
// File-name matching and the small string routines of the archive components. All of them work
// on byte strings (names as the file system or the archive holds them). The folder separator is
// the native "/"; ":" still separates a drive-style prefix ("C:file") when a name holds no "/".
//
// MatchFileName is an MS-DOS style 8.3 wildcard comparison: a name is cut into its base (up to
// the first ".") and its extension (at most three characters after the last "."), each compared
// with WildMatch ("*" any run, "?" any one character, a wildcard counts on either side,
// case-insensitive also for the Czech and Slovak letters of Windows-1250), and the folders must
// be equal byte for byte. So in one folder backup.blz, backup.old.blz, backup.blzx and BACKUP.BLZ
// all match backup.blz.

#include <cstdint>
#include <string>
#include <string_view>

namespace bl::archive {

// Upper-case form of one Windows-1250 byte: the 22 national letters of the table, a-z, the rest
// unchanged.
char NationalUpCase(char c);

std::string CharString(char c, int count); // count copies; empty for count <= 0
std::string Spaces(int count);
std::string ReverseString(std::string_view s);

// Position (1-based) of the last "." in `path` in `pos` (0 when none); true when there is one
// and no "/" stands among the (at most 64) characters after it.
bool HasExtension(std::string_view path, int &pos);
std::string ExtensionOf(std::string_view path); // first three characters after the last "."
std::string NameOf(std::string_view path);      // after the last "/", else after the last ":"
std::string DirOf(std::string_view path);       // before the last "/", else before the last ":"
std::string BaseNameOf(std::string_view path);  // NameOf, up to its own first "."
std::string NumToStr(std::int32_t n);

bool WildMatch(std::string_view a, std::string_view b);
bool MatchFileName(std::string_view x, std::string_view y);

// A file name against a directory-search mask: "*.*" matches every name, anything else is
// compared with WildMatch over the whole name.
bool MaskMatches(std::string_view mask, std::string_view name);

// `path` made absolute against the process's current folder, with "." and ".." parts resolved
// and repeated "/" folded (no file system access beyond asking for the current folder).
std::string ExpandFileName(std::string_view path);

} // namespace bl::archive
