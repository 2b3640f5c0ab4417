/*
 * Runs TZip::Compress on files in scratch folders and checks the resulting archive byte by byte,
 * along with the progress values, error messages and files left on disk. The layout tests do not
 * rely on the archive code to find entries: parse walks the raw bytes, and the tests compare the
 * pieces with offsets and field values worked out by hand. Recorder collects what the handlers
 * receive during a call, and fullBackupZip gives the tests a common starting configuration. The
 * failure tests share one pattern: put an earlier archive or nothing at the target, make Compress
 * fail, then check that the folder holds exactly what it held before. Some tests change state of
 * the whole process, such as the working folder, the umask or the file size limit, and put it back
 * before they go on.
 */
#include "ArchiveTestSupport.h"
#include "archive/ArchiveWriter.h"
#include "archive/Decoders.h"
#include "archive/Shrink.h"
#include "archive/TZip.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace bl::archive;
using namespace bl::archive::test;

namespace {

// One parsed local entry, with the bytes that follow its name.
struct ParsedEntry {
    // Position of the entry's local signature, counted from the start of the file and so including
    // the 52-byte archive header.
    std::uint32_t offset;
    LocalHeader lh;
    std::string name;
    // The bytes as they stand in the archive, compressedSize of them; inflateEntry turns them back
    // into file content.
    Bytes data;
};
// The pieces of an archive in file order. The central and end records stay raw bytes so that tests
// can check single fields at their offsets.
struct ParsedArchive {
    Bytes header;
    std::vector<ParsedEntry> entries;
    // Found by walking the entries, not read from the end record, so that a test can compare the
    // two.
    std::uint32_t centralStart = 0;
    std::vector<Bytes> central;
    Bytes end;
};

// Walks an archive strictly by its layout: entries back to back from 52, the central directory
// right after the last entry's data, the end record last.
ParsedArchive parse(const Bytes &file) {
    ParsedArchive a;
    EXPECT_GE(file.size(), kArchiveHeaderSize + kEndRecordSize);
    a.header.assign(file.begin(), file.begin() + kArchiveHeaderSize);
    std::size_t pos = kArchiveHeaderSize;
    // The first four bytes that are not a local signature end the walk, so an archive without
    // entries gives an empty list. The size test keeps getLe32 inside the file.
    while (pos + 4 <= file.size() && getLe32(&file[pos]) == kLocalSignature) {
        ParsedEntry e;
        e.offset = static_cast<std::uint32_t>(pos);
        // The fixed fields take the 26 bytes after the signature, offsets 4 to 29, and the name
        // starts at 30.
        e.lh = LocalHeader::decode(&file[pos + 4]);
        e.name.assign(file.begin() + static_cast<long>(pos + 30),
                      file.begin() + static_cast<long>(pos + 30 + e.lh.nameLength));
        // The next entry is found from the sizes in this local header alone, so the writer must
        // have put the final compressed size there, not just in the central directory.
        const std::size_t data = pos + 30 + e.lh.nameLength + e.lh.extraLength;
        e.data.assign(file.begin() + static_cast<long>(data),
                      file.begin() + static_cast<long>(data + e.lh.compressedSize));
        pos = data + e.lh.compressedSize;
        a.entries.push_back(std::move(e));
    }
    a.centralStart = static_cast<std::uint32_t>(pos);
    // One central record is expected for each local entry found. The counts in the end record play
    // no part here; tests check them separately.
    for (std::size_t i = 0; i < a.entries.size(); ++i) {
        EXPECT_EQ(getLe32(&file[pos]), kCentralSignature);
        // A central record is 46 fixed bytes plus the name, whose length stands at offset 28.
        // Extra data or a comment would break this step, and the layout test expects both lengths
        // to be 0.
        const std::size_t n = 46 + getLe16(&file[pos + 28]);
        a.central.emplace_back(file.begin() + static_cast<long>(pos),
                               file.begin() + static_cast<long>(pos + n));
        pos += n;
    }
    // Takes everything that is left, so stray bytes after the end record show up as a wrong size
    // of end.
    a.end.assign(file.begin() + static_cast<long>(pos), file.end());
    return a;
}

// Gives the original content of an entry. Stored data is returned as it is; other data goes
// through Unshrink, with the lambda collecting the output. The CRC is not compared here, so
// callers must compare the result with the source.
Bytes inflateEntry(const ParsedEntry &e) {
    if (e.lh.method == MethodStored)
        return e.data;
    Bytes out;
    EntryInput in = EntryInput::fromMemory(e.data.data(), e.data.size());
    EntryOutput o(e.lh.uncompressedSize,
                  [&](const std::uint8_t *p, std::size_t n) { out.insert(out.end(), p, p + n); });
    Unshrink(in, o, [](const std::string &) {});
    // Must come before out is returned, so that any output still held in o reaches the lambda.
    o.Flush();
    return out;
}

// Sets the modification time from local calendar values. It returns void because ASSERT_EQ needs
// that, and a failed assertion leaves only this helper, not the calling test.
void setMtime(const std::string &path, int year, int month, int day, int h, int m, int s) {
    std::tm tm{};
    tm.tm_year = year - 1900;
    tm.tm_mon = month - 1;
    tm.tm_mday = day;
    tm.tm_hour = h;
    tm.tm_min = m;
    tm.tm_sec = s;
    // A negative value lets mktime work out whether summer time applies on that date; a fixed 0 or
    // 1 could shift the hour.
    tm.tm_isdst = -1;
    const std::time_t t = std::mktime(&tm);
    struct timespec times[2] = {{t, 0}, {t, 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
}

// The handlers capture this, so a Recorder must stay alive and in place for as long as the
// attached zip may call them.
struct Recorder {
    std::vector<int> progress;
    std::vector<std::string> messages;
    void attach(TZip &zip) {
        zip.OnProgress = [this](TArchiveComponent &, std::int16_t v) { progress.push_back(v); };
        zip.OnError = [this](TArchiveComponent &, const std::string &m) { messages.push_back(m); };
    }
};

// Lists the names directly in a folder, hidden ones included, so leftover temporary files are seen
// too. Sorting is needed because directory_iterator gives no fixed order.
std::vector<std::string> filesIn(const std::string &dir) {
    std::vector<std::string> names;
    for (const auto &e : std::filesystem::directory_iterator(dir))
        names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

TZip fullBackupZip() {
    TZip zip;
    // Lets a test write to the same path again and again; tests of the refusal switch it off
    // themselves.
    zip.Overwrite = true;
    zip.SetSignature(kFullBackupSignature);
    zip.SetImageName("");
    zip.ImageSize = 0;
    return zip;
}

} // namespace

TEST(ArchiveLayout, FullBackupOfTwoPartitions) {
    ScratchDir dir;
    const Bytes cimg = randomBytes(5000, 11); // does not shrink: stored
    const Bytes jimg = wordText(20000, 12);   // shrinks
    writeFile(dir / "jimg", jimg);
    writeFile(dir / "cimg", cimg);
    // Times are kept in units of two seconds: 58 gives 29, and the odd 59 below also gives 29.
    setMtime(dir / "jimg", 2023, 5, 17, 21, 4, 58);
    setMtime(dir / "cimg", 1999, 12, 31, 23, 59, 59);
    TZip zip = fullBackupZip();
    Recorder r;
    r.attach(zip);
    // The list names jimg first, while the entries are expected in name order, cimg before jimg.
    ASSERT_TRUE(zip.Compress(dir / "a.blz", {dir / "jimg", dir / "cimg"}, ""));
    EXPECT_TRUE(r.messages.empty());
    EXPECT_EQ(zip.ErrorCount(), 0);

    const Bytes file = readFile(dir / "a.blz");
    const ParsedArchive a = parse(file);
    // Header: the signature and 36 zero bytes.
    Bytes expectedHeader(kArchiveHeaderSize, 0);
    std::memcpy(expectedHeader.data(), "BRIMMERLODE FBKP", 16);
    EXPECT_EQ(a.header, expectedHeader);

    ASSERT_EQ(a.entries.size(), 2u);
    // Dates pack the years since 1980, month and day as year << 9 | month << 5 | day: 17 May 2023
    // is 43 * 512 + 5 * 32 + 17 = 22193. Times pack hour << 11 | minute << 5 | seconds / 2.
    struct Expect {
        const char *name;
        const Bytes *content;
        std::uint16_t method, date, time;
    } expect[] = {
        {"cimg", &cimg, MethodStored, ((1999 - 1980) << 9) | (12 << 5) | 31,
         (23 << 11) | (59 << 5) | 29},
        {"jimg", &jimg, MethodShrunk, ((2023 - 1980) << 9) | (5 << 5) | 17,
         (21 << 11) | (4 << 5) | 29},
    };
    // Running position where the next entry must start. With cimg stored in 5000 bytes, jimg is
    // due at 52 + 30 + 4 + 5000 = 5086.
    std::uint32_t offset = kArchiveHeaderSize;
    for (std::size_t i = 0; i < 2; ++i) {
        const auto &e = a.entries[i];
        SCOPED_TRACE(e.name);
        EXPECT_EQ(e.name, expect[i].name);
        EXPECT_EQ(e.offset, offset);
        EXPECT_EQ(e.lh.versionNeeded, 10);
        EXPECT_EQ(e.lh.flags, 0);
        EXPECT_EQ(e.lh.method, expect[i].method);
        EXPECT_EQ(e.lh.date, expect[i].date);
        EXPECT_EQ(e.lh.time, expect[i].time);
        EXPECT_EQ(e.lh.crc32, crc32(expect[i].content->data(), expect[i].content->size()));
        EXPECT_EQ(e.lh.uncompressedSize, expect[i].content->size());
        EXPECT_EQ(e.lh.extraLength, 0);
        if (e.lh.method == MethodStored)
            EXPECT_EQ(e.lh.compressedSize, e.lh.uncompressedSize);
        else
            EXPECT_LT(e.lh.compressedSize, e.lh.uncompressedSize);
        EXPECT_EQ(inflateEntry(e), *expect[i].content);
        // The 4 is the length of both names; a longer name in the table would need this sum and
        // the central size below changed.
        offset += 30 + 4 + e.lh.compressedSize;

        // Central entry: version made by 10, the local header's bytes 4..29, attribute 0x20.
        const Bytes &c = a.central[i];
        ASSERT_EQ(c.size(), 46u + 4);
        EXPECT_EQ(getLe16(&c[4]), 10);
        EXPECT_TRUE(std::equal(c.begin() + 6, c.begin() + 32, file.begin() + e.offset + 4));
        // Comment length, starting disk and internal attributes, all zero, followed by the
        // four-byte external attributes.
        EXPECT_EQ(getLe16(&c[32]), 0);
        EXPECT_EQ(getLe16(&c[34]), 0);
        EXPECT_EQ(getLe16(&c[36]), 0);
        EXPECT_EQ(getLe32(&c[38]), 0x20u);
        EXPECT_EQ(getLe32(&c[42]), e.offset);
        EXPECT_EQ(std::string(c.begin() + 46, c.end()), e.name);
    }
    EXPECT_EQ(a.centralStart, offset);
    ASSERT_EQ(a.end.size(), kEndRecordSize);
    EXPECT_EQ(getLe32(&a.end[0]), kEndSignature);
    EXPECT_EQ(getLe16(&a.end[4]), 0);
    EXPECT_EQ(getLe16(&a.end[6]), 0);
    EXPECT_EQ(getLe16(&a.end[8]), 2);
    EXPECT_EQ(getLe16(&a.end[10]), 2);
    // Size of the central directory: two records of 46 + 4 bytes, 100 in all.
    EXPECT_EQ(getLe32(&a.end[12]), 2u * (46 + 4));
    EXPECT_EQ(getLe32(&a.end[16]), a.centralStart);
    EXPECT_EQ(getLe16(&a.end[20]), 0);
}

TEST(ArchiveLayout, MultibootBackupOfOneImage) {
    ScratchDir dir;
    const Bytes tar = wordText(3000, 5);
    writeFile(dir / "imgbkp", tar);
    TZip zip;
    zip.Overwrite = true;
    zip.SetSignature(kMultibootBackupSignature);
    zip.SetImageName("Test");
    zip.ImageSize = 3000;
    ASSERT_TRUE(zip.Compress(dir / "m.blz", {dir / "imgbkp"}, ""));
    const Bytes file = readFile(dir / "m.blz");
    Bytes header(kArchiveHeaderSize, 0);
    std::memcpy(header.data(), "BRIMMERLODE MBKP", 16);
    std::memcpy(header.data() + 16, "Test", 4);
    // The image size is a little-endian number in the last four header bytes, 48 to 51: 3000 is
    // 0x0BB8, stored as B8 0B 00 00.
    putLe32(header.data() + 48, 3000);
    EXPECT_TRUE(std::equal(header.begin(), header.end(), file.begin()));
    const ParsedArchive a = parse(file);
    ASSERT_EQ(a.entries.size(), 1u);
    const std::uint32_t d = a.entries[0].lh.compressedSize;
    EXPECT_EQ(a.centralStart, 52 + 30 + 6 + d);
    EXPECT_EQ(getLe32(&a.end[12]), 52u);
    // The second 52 is not the archive header but the central record, 46 bytes plus the six of
    // "imgbkp". With the 22-byte end record the file is 162 + d bytes long.
    EXPECT_EQ(file.size(), 52 + 30 + 6 + d + 52 + 22);
    EXPECT_EQ(ReadArchiveHeader(dir / "m.blz")->firstEntrySize, 3000);
    // The header fields keep their values: a second call writes the same header.
    ASSERT_TRUE(zip.Compress(dir / "m2.blz", {dir / "imgbkp"}, ""));
    // The whole file can be compared because the source and its modification time have not changed
    // and the archive's own name is not part of the content.
    EXPECT_EQ(readFile(dir / "m2.blz"), file);
}

// Drives ArchiveWriter directly, because TZip refuses an empty list and so cannot produce an
// archive without entries. The test opens the descriptor and closes it itself after Finish.
TEST(ArchiveLayout, WriterWithoutEntriesEndsAt52) {
    ScratchDir dir;
    const int fd = ::open((dir / "e.blz").c_str(), O_RDWR | O_CREAT | O_TRUNC, 0644);
    ASSERT_GE(fd, 0);
    ArchiveWriter w;
    ArchiveHeader h;
    std::memcpy(h.Signature.data(), "BRIMMERLODE FBKP", 16);
    w.Begin(fd, dir / "e.blz", h);
    w.Finish();
    ::close(fd);
    const Bytes file = readFile(dir / "e.blz");
    ASSERT_EQ(file.size(), 52u + 22);
    // With no entries the end record starts right at 52, so its fields at 8, 10, 12 and 16 are
    // found at 60, 62, 64 and 68.
    EXPECT_EQ(getLe32(&file[52]), kEndSignature);
    EXPECT_EQ(getLe16(&file[60]), 0);   // entries on this disk
    EXPECT_EQ(getLe16(&file[62]), 0);   // entries in total
    EXPECT_EQ(getLe32(&file[64]), 0u);  // central directory size
    EXPECT_EQ(getLe32(&file[68]), 52u); // central directory offset
}

TEST(ArchiveLayout, NamesSortedByUnsignedBytes) {
    ScratchDir dir;
    // "Z" (0x5A) before "a" (0x61), a name before its extensions, 0xE9 after every ASCII byte.
    const std::vector<std::string> names = {"b", "a\xE9", "ab", "a", "Z", "Za"};
    std::vector<std::string> list;
    for (const auto &n : names) {
        writeFile(dir / n, n);
        list.push_back(dir / n);
    }
    TZip zip = fullBackupZip();
    ASSERT_TRUE(zip.Compress(dir / "s.blz", list, ""));
    std::vector<std::string> order;
    for (const auto &e : parse(readFile(dir / "s.blz")).entries)
        order.push_back(e.name);
    // The pair "ab" and "a\xE9" shows the unsigned comparison: 0x62 is below 0xE9, but as a signed
    // char 0xE9 is -23 and would sort first.
    EXPECT_EQ(order, (std::vector<std::string>{"Z", "Za", "a", "ab", "a\xE9", "b"}));
}

TEST(ArchiveLayout, EmptyFileIsStoredAndTheNextHeaderFollows) {
    ScratchDir dir;
    writeFile(dir / "a", Bytes{});
    writeFile(dir / "b", toBytes("x"));
    TZip zip = fullBackupZip();
    Recorder r;
    r.attach(zip);
    ASSERT_TRUE(zip.Compress(dir / "e.blz", {dir / "a", dir / "b"}, ""));
    const Bytes file = readFile(dir / "e.blz");
    const auto a = parse(file);
    ASSERT_EQ(a.entries.size(), 2u);
    EXPECT_EQ(a.entries[0].lh.method, MethodStored);
    // The CRC-32 of no bytes is 0.
    EXPECT_EQ(a.entries[0].lh.crc32, 0u);
    EXPECT_EQ(a.entries[0].lh.compressedSize, 0u);
    EXPECT_EQ(a.entries[0].lh.uncompressedSize, 0u);
    // The empty entry takes only its header and one-byte name, so the next header is at 83.
    EXPECT_EQ(a.entries[1].offset, 52u + 30 + 1);
    // A one-byte file shrinks to two bytes: stored as well.
    EXPECT_EQ(a.entries[1].lh.method, MethodStored);
    EXPECT_EQ(a.entries[1].data, toBytes("x"));
    EXPECT_EQ(r.progress, std::vector<int>{100}); // nothing for the empty file
}

TEST(ArchiveLayout, StoredEntryLeavesNoShrinkBytesBehind) {
    ScratchDir dir;
    const Bytes data = randomBytes(100000, 99);
    writeFile(dir / "r", data);
    TZip zip = fullBackupZip();
    ASSERT_TRUE(zip.Compress(dir / "r.blz", {dir / "r"}, ""));
    const Bytes file = readFile(dir / "r.blz");
    // Comes to 100152 bytes. Anything left over from the shrink attempt would make the file longer
    // or stand between the data and the central directory.
    EXPECT_EQ(file.size(), 52u + 30 + 1 + data.size() + 46 + 1 + 22);
    const auto a = parse(file);
    ASSERT_EQ(a.entries.size(), 1u);
    EXPECT_EQ(a.entries[0].lh.method, MethodStored);
    EXPECT_EQ(a.entries[0].data, data);
    // The shrink stream of this data really is longer.
    EXPECT_GE(ShrinkEncoder::Shrink(data.data(), data.size()).size(), data.size());
}

TEST(TZipProgress, PercentagesPerEntry) {
    ScratchDir dir;
    // Each value is the share of the entry read so far, rounded, with exact halves going to the
    // even number: of 8 bytes, 1 is 12.5 and gives 12, while 3 is 37.5 and gives 38. Counting
    // starts afresh for each entry, and an empty one reports nothing.
    struct Case {
        std::vector<std::size_t> sizes;
        std::vector<int> progress;
    } cases[] = {
        {{4}, {25, 50, 75, 100}},
        {{3}, {33, 67, 100}},
        {{8}, {12, 25, 38, 50, 62, 75, 88, 100}},
        {{4, 3}, {25, 50, 75, 100, 33, 67, 100}}, // entries "f0" then "f1"
        {{0, 2}, {50, 100}},
    };
    for (const auto &c : cases) {
        std::vector<std::string> list;
        for (std::size_t i = 0; i < c.sizes.size(); ++i) {
            // Numbered names keep the sorted entry order equal to the list order, so the expected
            // values can be written in sequence.
            const std::string path = dir / ("f" + std::to_string(i));
            writeFile(path, Bytes(c.sizes[i], 'q'));
            list.push_back(path);
        }
        TZip zip = fullBackupZip();
        Recorder r;
        r.attach(zip);
        ASSERT_TRUE(zip.Compress(dir / "p.blz", list, ""));
        EXPECT_EQ(r.progress, c.progress);
    }
    // A large file gives each percentage once, not a call per byte.
    writeFile(dir / "big", wordText(3000000, 4));
    TZip zip = fullBackupZip();
    Recorder r;
    r.attach(zip);
    ASSERT_TRUE(zip.Compress(dir / "big.blz", {dir / "big"}, ""));
    // There are 101 values, because the first bytes of a large file round to 0 and that is
    // reported too. In the small cases the first byte is already past it.
    std::vector<int> all;
    for (int v = 0; v <= 100; ++v)
        all.push_back(v);
    EXPECT_EQ(r.progress, all);
}

TEST(TZipFailures, NothingReplacesAnEarlierArchive) {
    ScratchDir dir;
    writeFile(dir / "jimg", wordText(5000, 1));
    const Bytes earlier = toBytes("an earlier backup");
    // In the first case jimg could be archived, but one missing file fails the whole call. Where
    // no file remains, a second message follows the one about the skipped file, and the order
    // counts.
    struct Case {
        const char *what;
        std::vector<std::string> list;
        bool overwrite;
        std::vector<std::string> messages;
    } cases[] = {
        {"a listed file is missing",
         {dir / "jimg", dir / "cimg"},
         true,
         {"Nejde otevřít " + dir / "cimg" + ".  Překračuji ..."}},
        {"no file at all",
         {dir / "none"},
         true,
         {"Nejde otevřít " + dir / "none" + ".  Překračuji ...",
          "Nejsou žádné soubory k smrsknutí !"}},
        {"no overwrite rights",
         {dir / "jimg"},
         false,
         {"No overwite rights for file " + dir / "a.blz" + "!"}},
        {"an empty list", {}, true, {"No files for compress !"}},
        {"a listed folder",
         {dir.path()},
         true,
         {"Nejde otevřít " + dir.path() + ".  Překračuji ...",
          "Nejsou žádné soubory k smrsknutí !"}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        // Written anew for each case, so that every case starts from the same earlier archive.
        writeFile(dir / "a.blz", earlier);
        TZip zip = fullBackupZip();
        zip.Overwrite = c.overwrite;
        Recorder r;
        r.attach(zip);
        EXPECT_FALSE(zip.Compress(dir / "a.blz", c.list, ""));
        EXPECT_EQ(r.messages, c.messages);
        EXPECT_EQ(zip.ErrorCount(), static_cast<int>(c.messages.size()));
        EXPECT_EQ(zip.Messages(), c.messages);
        EXPECT_EQ(readFile(dir / "a.blz"), earlier);
        // Also catches a temporary file left beside the target.
        EXPECT_EQ(filesIn(dir.path()), (std::vector<std::string>{"a.blz", "jimg"}));
    }
    // Without an earlier archive a failure leaves no file at all.
    std::filesystem::remove(dir / "a.blz");
    // This object fails here and succeeds below with a complete list, so a failed call must not
    // spoil the next one.
    TZip zip = fullBackupZip();
    EXPECT_FALSE(zip.Compress(dir / "a.blz", {dir / "jimg", dir / "cimg"}, ""));
    EXPECT_EQ(filesIn(dir.path()), std::vector<std::string>{"jimg"});
    // With Overwrite the archive is replaced on success.
    writeFile(dir / "a.blz", earlier);
    EXPECT_TRUE(zip.Compress(dir / "a.blz", {dir / "jimg"}, ""));
    EXPECT_NE(readFile(dir / "a.blz"), earlier);
}

TEST(TZipFailures, ArchiveThatCannotBeCreated) {
    ScratchDir dir;
    writeFile(dir / "jimg", toBytes("data"));
    TZip zip = fullBackupZip();
    Recorder r;
    r.attach(zip);
    // The parent folders do not exist, and Compress is expected to report that instead of creating
    // them.
    EXPECT_FALSE(zip.Compress(dir / "no/such/folder/a.blz", {dir / "jimg"}, ""));
    EXPECT_EQ(r.messages, std::vector<std::string>{"Assignfile fallito!"});
}

TEST(TZipFailures, FileOfFourGibibytesIsRefused) {
    ScratchDir dir;
    {
        const int fd = ::open((dir / "huge").c_str(), O_WRONLY | O_CREAT, 0644);
        ASSERT_GE(fd, 0);
        // 0x100000000 is 4294967296, one more than the 32-bit size fields can hold, so this is the
        // smallest size that must be refused.
        ASSERT_EQ(::ftruncate(fd, 0x100000000ll), 0); // sparse: takes no disk space
        ::close(fd);
    }
    writeFile(dir / "small", toBytes("small"));
    TZip zip = fullBackupZip();
    Recorder r;
    r.attach(zip);
    // The small file could be archived, but one refused file is enough to give no archive at all.
    EXPECT_FALSE(zip.Compress(dir / "h.blz", {dir / "huge", dir / "small"}, ""));
    EXPECT_EQ(r.messages, std::vector<std::string>{"File " + dir / "huge" +
                                                   " is 4 GiB or larger and cannot be archived !"});
    EXPECT_FALSE(std::filesystem::exists(dir / "h.blz"));
}

TEST(TZipFailures, WriteErrorRemovesThePartialArchive) {
    ScratchDir dir;
    // Both files are written before the limit is lowered, since 300000 bytes would not fit under
    // it.
    writeFile(dir / "r", randomBytes(300000, 5));
    writeFile(dir / "a.blz", toBytes("earlier"));
    // Files may grow to 64 KiB only: the archive's writes fail as on a full disk.
    std::signal(SIGXFSZ, SIG_IGN);
    // Going past the limit raises SIGXFSZ, which by default ends the process. With the signal
    // ignored, write fails with an error that Compress can report.
    struct rlimit old;
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &old), 0);
    struct rlimit small = old;
    // Only the soft limit is lowered. The hard limit stays, so the old value can be set again
    // without special rights.
    small.rlim_cur = 65536;
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
    TZip zip = fullBackupZip();
    Recorder r;
    r.attach(zip);
    // The result is kept and checked only after the limit is back; a fatal assertion in between
    // would leave the limit in force for later tests.
    const bool ok = zip.Compress(dir / "a.blz", {dir / "r"}, "");
    ::setrlimit(RLIMIT_FSIZE, &old);
    EXPECT_FALSE(ok);
    ASSERT_EQ(r.messages.size(), 1u);
    // rfind with position 0 tests for a prefix, as the end of the temporary name is not fixed. The
    // message also shows that the data goes to a partial file next to the target, not to the
    // target itself.
    EXPECT_EQ(r.messages[0].rfind("Disk je plný (" + dir / "a.blz.partial-", 0), 0u)
        << r.messages[0];
    EXPECT_EQ(readFile(dir / "a.blz"), toBytes("earlier"));
    EXPECT_EQ(filesIn(dir.path()), (std::vector<std::string>{"a.blz", "r"}));
}

TEST(TZipFailures, FileThatChangesWhileItIsRead) {
    ScratchDir dir;
    // The first two cases change the file during the first pass. Random data does not shrink, so
    // the file is read again for the stored copy; the change at 100 percent falls between the two
    // passes, and the unchanged size gives no hint of it.
    struct Case {
        const char *what;
        Bytes content;
        int atPercent;
        int change; // 0: grows, 1: shrinks, 2: same size, other bytes
    } cases[] = {
        {"grows during shrinking", wordText(200000, 1), 10, 0},
        {"shrinks during shrinking", wordText(200000, 2), 10, 1},
        {"other bytes before the stored copy", randomBytes(200000, 3), 100, 2},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        writeFile(dir / "f", c.content);
        TZip zip = fullBackupZip();
        std::vector<std::string> messages;
        zip.OnError = [&](TArchiveComponent &, const std::string &m) { messages.push_back(m); };
        // Runs inside Compress, which makes the moment of the change exact without a second
        // thread.
        zip.OnProgress = [&](TArchiveComponent &, std::int16_t v) {
            if (v != c.atPercent)
                return;
            // Built from the original content each time: 200000 bytes become 220000 or 100000, or
            // keep their number with the first byte inverted.
            Bytes changed = c.content;
            if (c.change == 0)
                changed.resize(changed.size() + 20000, 'x');
            else if (c.change == 1)
                changed.resize(changed.size() / 2);
            else
                changed[0] ^= 0xFF;
            writeFile(dir / "f", changed);
        };
        EXPECT_FALSE(zip.Compress(dir / "c.blz", {dir / "f"}, ""));
        EXPECT_EQ(messages,
                  std::vector<std::string>{"File " + dir / "f" + " changed while it was read !"});
        EXPECT_EQ(filesIn(dir.path()), std::vector<std::string>{"f"});
    }
}

TEST(TZipFailures, HandlerExceptionLeavesNothingBehind) {
    ScratchDir dir;
    writeFile(dir / "f", wordText(10000, 1));
    writeFile(dir / "a.blz", toBytes("earlier"));
    TZip zip = fullBackupZip();
    // 10000 bytes are enough for every percentage to be reported, so 50 is reached while the entry
    // is half done.
    zip.OnProgress = [](TArchiveComponent &, std::int16_t v) {
        if (v == 50)
            throw std::runtime_error("stop");
    };
    // The exception must reach the caller unchanged, and the partial archive must still be gone by
    // then.
    EXPECT_THROW(zip.Compress(dir / "a.blz", {dir / "f"}, ""), std::runtime_error);
    EXPECT_EQ(readFile(dir / "a.blz"), toBytes("earlier"));
    EXPECT_EQ(filesIn(dir.path()), (std::vector<std::string>{"a.blz", "f"}));
}

TEST(TZipFileList, LaterFileOfTheSameNameWins) {
    ScratchDir dir;
    std::filesystem::create_directories(dir / "x");
    std::filesystem::create_directories(dir / "y");
    writeFile(dir / "x/img", toBytes("from x"));
    writeFile(dir / "y/img", toBytes("from y, longer"));
    // Only the second file gets this date, so the entry's date shows that the time, too, comes
    // from the winning file.
    setMtime(dir / "y/img", 2020, 2, 29, 10, 0, 0);
    TZip zip = fullBackupZip();
    ASSERT_TRUE(zip.Compress(dir / "d.blz", {dir / "x/img", dir / "y/img"}, ""));
    const auto a = parse(readFile(dir / "d.blz"));
    ASSERT_EQ(a.entries.size(), 1u);
    // The raw data can be compared because the entry is stored: with no repeated pair the 14 bytes
    // need 14 codes of nine bits, which is 16 bytes.
    EXPECT_EQ(a.entries[0].data, toBytes("from y, longer"));
    EXPECT_EQ(a.entries[0].lh.date, ((2020 - 1980) << 9) | (2 << 5) | 29);
}

TEST(TZipFileList, RelativePathsAndLongNames) {
    ScratchDir dir;
    // The working folder belongs to the whole process, so it is saved here and set back before the
    // results are checked.
    const auto cwd = std::filesystem::current_path();
    std::filesystem::current_path(dir.path());
    writeFile("rel", toBytes("relative"));
    // One byte over the limit of 80.
    const std::string longName(81, 'n');
    writeFile(longName, toBytes("long"));
    TZip zip = fullBackupZip();
    Recorder r;
    r.attach(zip);
    const bool ok = zip.Compress("r.blz", {"rel", longName}, "");
    std::filesystem::current_path(cwd);
    // A name of more than 80 bytes is refused (a cut name could be another file).
    EXPECT_FALSE(ok);
    EXPECT_EQ(r.messages,
              std::vector<std::string>{"Nejde otevřít " + longName + ".  Překračuji ..."});
    EXPECT_FALSE(std::filesystem::exists(dir / "r.blz"));
    // With the long name gone the relative entry is archived under its bare name.
    std::filesystem::current_path(dir.path());
    ASSERT_TRUE(zip.Compress("r.blz", {"./rel"}, ""));
    const auto b = parse(readFile("r.blz"));
    std::filesystem::current_path(cwd);
    ASSERT_EQ(b.entries.size(), 1u);
    // The "./" is dropped, since entries carry the file name without its folder.
    EXPECT_EQ(b.entries[0].name, "rel");
}

TEST(TZipFileList, BaseFolderMode) {
    ScratchDir dir;
    const std::string base = dir / "base";
    std::filesystem::create_directories(base + "/sub/deeper");
    std::filesystem::create_directories(base + "/.hidden");
    writeFile(base + "/a.txt", toBytes("a"));
    writeFile(base + "/b.bin", toBytes("b"));
    writeFile(base + "/.dot", toBytes("dot"));
    writeFile(base + "/sub/c.txt", toBytes("c"));
    writeFile(base + "/sub/deeper/d.txt", toBytes("d"));
    writeFile(base + "/.hidden/e.txt", toBytes("e"));
    // Lies beside the base folder, so only its explicit mention in a list can bring it in.
    writeFile(dir / "outside.txt", toBytes("o"));
    // Compresses and returns the entry names in archive order. The archive is written outside
    // base, so one call's output cannot turn up in the next call's search.
    auto names = [&](const std::vector<std::string> &list, const std::string &basePath) {
        TZip zip = fullBackupZip();
        EXPECT_TRUE(zip.Compress(dir / "b.blz", list, basePath)) << zip.ErrorCount();
        std::vector<std::string> n;
        for (const auto &e : parse(readFile(dir / "b.blz")).entries)
            n.push_back(e.name);
        return n;
    };
    // Everything below the folder, hidden files included, hidden folders not entered.
    EXPECT_EQ(names({}, base),
              (std::vector<std::string>{".dot", "a.txt", "b.bin", "c.txt", "d.txt"}));
    // A trailing slash on the base folder must make no difference.
    EXPECT_EQ(names({}, base + "/"), names({}, base));
    // A mask without folder below BasePath; a mask with a folder is ignored; a plain name is
    // taken as written, not joined to BasePath.
    EXPECT_EQ(names({"*.txt", base + "/*.bin", dir / "outside.txt"}, base),
              (std::vector<std::string>{"a.txt", "c.txt", "d.txt", "outside.txt"}));
}

TEST(TZipFileList, TheArchiveIsNeverPackedIntoItself) {
    ScratchDir dir;
    const std::string base = dir / "base";
    std::filesystem::create_directories(base);
    writeFile(base + "/cimg", toBytes("c"));
    writeFile(base + "/backup.blz", toBytes("an earlier archive in the same folder"));
    TZip zip = fullBackupZip();
    // An empty list with a base folder takes everything below it, which would include the old
    // backup.blz as well as the partial file being written.
    ASSERT_TRUE(zip.Compress(base + "/backup.blz", {}, base));
    const auto a = parse(readFile(base + "/backup.blz"));
    ASSERT_EQ(a.entries.size(), 1u);
    EXPECT_EQ(a.entries[0].name, "cimg");
    // Once more: the archive now in the folder is left out again.
    ASSERT_TRUE(zip.Compress(base + "/backup.blz", {"*.*"}, base));
    // cimg has no dot in its name, so with the archive left out the count of 1 also needs "*.*" to
    // match names without an extension.
    EXPECT_EQ(parse(readFile(base + "/backup.blz")).entries.size(), 1u);
}

TEST(TZipFileList, ArchiveGetsTheUsualPermissions) {
    ScratchDir dir;
    writeFile(dir / "f", toBytes("f"));
    // A fixed umask makes the result independent of the environment: 0666 without the 022 bits is
    // 0644. The old mask is kept to be set back.
    const mode_t mask = ::umask(022);
    TZip zip = fullBackupZip();
    ASSERT_TRUE(zip.Compress(dir / "p.blz", {dir / "f"}, ""));
    ::umask(mask);
    struct stat st;
    ASSERT_EQ(::stat((dir / "p.blz").c_str(), &st), 0);
    // Fails if the archive keeps tighter rights from a temporary file, such as the 0600 that
    // mkstemp gives.
    EXPECT_EQ(st.st_mode & 0777, 0644u);
}
