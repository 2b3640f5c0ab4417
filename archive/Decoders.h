#pragma once
// The decoders of the PKZIP methods 1 (shrunk), 2 to 5 (reduced with factor 1 to 4) and
// 6 (imploded). Each reads one entry's compressed data from an EntryInput and writes the decoded
// bytes to an EntryOutput, which stops at the entry's uncompressed size. They take their tables
// when they start and give them back when they end; damaged data is reported once through
// `report` (fixed texts of the archive reader) and ends the entry, never reads or writes outside
// a table, and never produces more than the uncompressed size.

#include "archive/DecoderIo.h"

#include <cstdint>

namespace bl::archive {

// Method 1. Ends when the compressed data is used up (the normal end of a shrink stream) or the
// uncompressed size is reached.
DecodeStatus Unshrink(EntryInput &in, EntryOutput &out, const DecodeReport &report);

// Methods 2 to 5 (factor = method - 1). Ends when the uncompressed size is reached.
DecodeStatus Unreduce(int factor, EntryInput &in, EntryOutput &out, const DecodeReport &report);

// Method 6; `flags` are the entry's general purpose flags (bit 1: 8 KiB window, bit 2: three
// trees with a literal tree). Ends when the uncompressed size is reached.
DecodeStatus Explode(std::uint16_t flags, EntryInput &in, EntryOutput &out,
                     const DecodeReport &report);

// The fixed texts that the decoders report.
namespace text {
inline constexpr const char *kUnshrinkNoMemory = "Není dost paměti k rozmrsknutí ! Překračuji ...";
inline constexpr const char *kUnreduceNoMemory = "Není dost paměti k rozvinutí ! Překračuji ...";
inline constexpr const char *kExplodeNoMemory = "Není dost paměti k rozpnutí ! Překračuji ...";
inline constexpr const char *kBadEscape = "Kód špatně navazuje ! Pokračujem...";
inline constexpr const char *kBadCode = "Kód se jeví chybný !";
inline constexpr const char *kStackOverflowStart = "Promiňte, přetekl mi zásobník (";
inline constexpr const char *kBadTree = "Chybný dekódovací strom !";
inline constexpr const char *kBadCoding = "Úplně chybné kódování !";
} // namespace text

} // namespace bl::archive
