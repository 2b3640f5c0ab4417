/*
 * Runs TUnZip on archives in scratch folders and compares the return value, the messages, the
 * progress values and the files left on disk with what is expected. Archives come from TZip where
 * the writer and the reader must agree, and from BlzBuilder where a header field has to be false
 * or unusual. Many tests go through extract(), which gathers the callbacks into an Extraction;
 * those that need bounds, Overwrite or a throwing handler set up a TUnZip themselves. Messages are
 * mostly compared by literal text and position, so a change of wording or of entry order in the
 * reader shows up here.
 */
#include "ArchiveTestSupport.h"
#include "archive/Shrink.h"
#include "archive/TUnZip.h"
#include "archive/TZip.h"

#include <gtest/gtest.h>

#include <csignal>
#include <map>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace bl::archive;
using namespace bl::archive::test;
namespace fs = std::filesystem;

namespace {

// The outcome of one Extract() call. Both vectors keep the order in which the callbacks fired, so
// tests can tie a message to an entry by its index.
struct Extraction {
    bool ok;
    std::vector<std::string> messages;
    std::vector<int> progress;
};

// With no `files` the pattern list stays empty, which chooses the entries at the top level of the
// archive but not those under a folder such as sub/y.
Extraction extract(const std::string &archive, const std::string &folder,
                   std::vector<std::string> files = {}) {
    TUnZip unzip;
    Extraction r{};
    unzip.OnError = [&](TArchiveComponent &, const std::string &m) { r.messages.push_back(m); };
    unzip.OnProgress = [&](TArchiveComponent &, std::int16_t v) { r.progress.push_back(v); };
    unzip.ArcName = archive;
    unzip.SetExtrPath(folder);
    unzip.Files = std::move(files);
    r.ok = unzip.Extract();
    // Ties the counter to the callback for each caller of this helper: one OnError call per
    // counted error. It has to be an EXPECT, because the ASSERT macros return without a value and
    // do not compile in a function that returns one.
    EXPECT_EQ(unzip.ErrorCount(), static_cast<int>(r.messages.size()));
    return r;
}

// Every path below `root`, relative, sorted.
std::vector<std::string> tree(const std::string &root) {
    std::vector<std::string> out;
    // The iterator throws if `root` does not exist, so a caller that may have no folder checks
    // first. Folders are listed as well as files, and a symbolic link is listed without being
    // followed.
    for (const auto &e : fs::recursive_directory_iterator(root))
        out.push_back(fs::relative(e.path(), root).string());
    // Directory iteration has no defined order; without the sort the comparisons with literal
    // lists would depend on the file system.
    std::sort(out.begin(), out.end());
    return out;
}

// A consistent entry: data, CRC and size all belong to `content`. Tests copy it and falsify one
// field, so that the reader has one known reason to complain. The initialiser is positional: name,
// method, flags, data, CRC, uncompressed size, extra field.
BlzBuilder::Entry shrunkEntry(const std::string &name, const Bytes &content) {
    return {name,
            MethodShrunk,
            0,
            ShrinkEncoder::Shrink(content.data(), content.size()),
            crc32(content.data(), content.size()),
            static_cast<std::uint32_t>(content.size()),
            {}};
}

} // namespace

TEST(TUnZip, FullBackupRoundTrip) {
    ScratchDir dir;
    const Bytes jimg = wordText(300000, 1), cimg = randomBytes(70000, 2);
    writeFile(dir / "jimg", jimg);
    writeFile(dir / "cimg", cimg);
    TZip zip;
    zip.SetSignature(kFullBackupSignature);
    ASSERT_TRUE(zip.Compress(dir / "f.blz", {dir / "jimg", dir / "cimg"}, ""));

    const Extraction r = extract(dir / "f.blz", dir / "out");
    EXPECT_TRUE(r.ok);
    EXPECT_TRUE(r.messages.empty());
    EXPECT_EQ(readFile(dir / "out/jimg"), jimg);
    EXPECT_EQ(readFile(dir / "out/cimg"), cimg);
    // The stored dates, to the two-second step of the format.
    for (const char *n : {"jimg", "cimg"}) {
        struct stat a, b;
        ASSERT_EQ(::stat((dir / n).c_str(), &a), 0);
        ASSERT_EQ(::stat((dir / "out/" + n).c_str(), &b), 0);
        // An odd modification time comes back one second earlier, for example 1001 as 1000; an
        // even one is unchanged.
        EXPECT_EQ(b.st_mtime, a.st_mtime - a.st_mtime % 2) << n;
    }
    // Progress from 0 upwards for each entry: cimg (stored) first, then jimg.
    ASSERT_FALSE(r.progress.empty());
    EXPECT_EQ(r.progress.front(), 0);
    // Progress starts again at 0 for each entry, so the number of zeros is the number of entries
    // whose data was read. PatternsChooseEntries counts entries the same way.
    EXPECT_EQ(std::count(r.progress.begin(), r.progress.end(), 0), 2);
    EXPECT_EQ(r.progress.size(), 202u); // 0..100 twice
}

TEST(TUnZip, WriterToReaderRoundTrips) {
    ScratchDir dir;
    Bytes records;
    // Six-byte records with a 16-bit counter in the third and fourth bytes. The size is tested
    // once per record, so the loop stops after 66,667 whole records, or 400,002 bytes.
    for (std::uint32_t i = 0; records.size() < 400000; ++i)
        for (std::uint8_t b : {std::uint8_t(0x7F), std::uint8_t('E'), std::uint8_t(i),
                               std::uint8_t(i >> 8), std::uint8_t(0), std::uint8_t(0xFF)})
            records.push_back(b);
    // The third column is the method TZip is expected to pick for that content. A single byte
    // would shrink to two bytes, so storing it is the shorter choice.
    struct Case {
        const char *name;
        Bytes data;
        std::uint16_t method;
    } cases[] = {
        {"empty", {}, MethodStored},
        {"one", {0x41}, MethodStored},
        {"text", toBytes(std::string(300, ' ') + "a line of text\n"), MethodShrunk},
        {"records", records, MethodShrunk},               // binary that shrinks
        {"random", randomBytes(150000, 7), MethodStored}, // binary that does not
        {"words", wordText(2300000, 8), MethodShrunk},    // >= 2 MB, shrinks, partial clears
    };
    std::vector<std::string> list;
    for (const auto &c : cases) {
        writeFile(dir / c.name, c.data);
        list.push_back(dir / c.name);
    }
    TZip zip;
    zip.SetSignature(kFullBackupSignature);
    // All the files go into one archive, so an entry whose compressed size were wrong would also
    // spoil the entries after it.
    ASSERT_TRUE(zip.Compress(dir / "all.blz", list, ""));
    const Bytes archive = readFile(dir / "all.blz");
    const Extraction r = extract(dir / "all.blz", dir / "out");
    EXPECT_TRUE(r.ok);
    EXPECT_TRUE(r.messages.empty());
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(readFile(dir / ("out/" + std::string(c.name))), c.data);
        // The method the writer chose, from the entry's local header.
        std::size_t pos = kArchiveHeaderSize;
        int found = 0;
        // Walks from local header to local header and stops at the first other signature, or when
        // fewer than 30 bytes remain. decode() is given the bytes after the four-byte signature.
        while (pos + 30 <= archive.size() && getLe32(&archive[pos]) == kLocalSignature) {
            const LocalHeader lh = LocalHeader::decode(&archive[pos + 4]);
            const std::string name(archive.begin() + static_cast<long>(pos + 30),
                                   archive.begin() + static_cast<long>(pos + 30 + lh.nameLength));
            if (name == c.name) {
                EXPECT_EQ(lh.method, c.method);
                ++found;
            }
            // The next header follows the 30 fixed bytes, the name and the compressed data. The
            // sum has no term for an extra field, so the walk relies on the writer adding none.
            pos += 30 + lh.nameLength + lh.compressedSize;
        }
        // Fails if the walk broke off before reaching the entry, which would otherwise skip the
        // method check unnoticed, and also if the name occurs twice.
        EXPECT_EQ(found, 1);
    }
}

TEST(TUnZip, ExtractionFolder) {
    ScratchDir dir;
    writeFile(dir / "a.blz", BlzBuilder().addStored("cimg", toBytes("c")).build());
    TUnZip unzip;
    unzip.SetExtrPath(dir / "x");
    // The setter ends the path with one "/": it adds a missing one, does not double an existing
    // one, and leaves an empty path empty.
    EXPECT_EQ(unzip.ExtrPath(), dir / "x/");
    unzip.SetExtrPath(dir / "x/");
    EXPECT_EQ(unzip.ExtrPath(), dir / "x/");
    unzip.SetExtrPath("");
    EXPECT_EQ(unzip.ExtrPath(), "");
    // Missing parents are made.
    EXPECT_TRUE(extract(dir / "a.blz", dir / "p/q/r").ok);
    EXPECT_EQ(readFile(dir / "p/q/r/cimg"), toBytes("c"));
    // An empty folder name and a folder that cannot be made are failures with a message.
    Extraction r = extract(dir / "a.blz", "");
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(r.messages, std::vector<std::string>{"Cesta není platná/nebyla nalezana"});
    // A plain file stands where a parent folder is needed, so "file/sub" cannot be created. Here
    // the number of messages is checked, not the text.
    writeFile(dir / "file", toBytes("f"));
    r = extract(dir / "a.blz", dir / "file/sub");
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(r.messages.size(), 1u);
}

TEST(TUnZip, ArchiveProblems) {
    ScratchDir dir;
    const Bytes good =
        BlzBuilder().addStored("a", toBytes("AAA")).addStored("b", toBytes("BB")).build();
    // The reader still skips the length of an archive header. Entry a takes 30 + 1 + 3 = 34 bytes,
    // so byte 52 falls 18 bytes into the local header of b, where no signature is found and
    // nothing is extracted.
    Bytes plainZip(good.begin() + kArchiveHeaderSize, good.end()); // no archive header
    Bytes noCentral =
        BlzBuilder().addStored("a", toBytes("AAA")).addStored("b", toBytes("BB")).build(false);
    Bytes badHeader = good;
    // Fills the header with a byte pattern unrelated to a real one. The case expects full success,
    // so the contents of the header have no influence on the extraction.
    for (std::size_t i = 0; i < kArchiveHeaderSize; ++i)
        badHeader[i] = static_cast<std::uint8_t>(i * 37 + 1);
    // In the cases below "/" binds more tightly than "+", so `hlava + dir / "p.zip"` is the text
    // followed by the complete path.
    const std::string hlava = "Hlava chybí nebo je poškozena u ";
    struct Case {
        const char *what;
        const char *file;
        // No value and an empty value are different cases: without a file the reader says that it
        // was not found, while a file of zero bytes gives the message about the header.
        std::optional<Bytes> content; // nothing: no file
        bool ok;
        std::vector<std::string> extracted;
        std::vector<std::string> messages;
    } cases[] = {
        {"a good archive", "g.blz", good, true, {"a", "b"}, {}},
        {"arbitrary header bytes", "h.blz", badHeader, true, {"a", "b"}, {}},
        {"a missing archive", "missing.blz", std::nullopt, false, {}, {"Soubor nebyl nalezen"}},
        {"a plain PKZIP file loses its first 52 bytes",
         "p.zip",
         plainZip,
         false,
         {},
         {hlava + dir / "p.zip"}},
        {"52 bytes", "52.blz", Bytes(52, 0), false, {}, {hlava + dir / "52.blz"}},
        {"empty", "0.blz", Bytes{}, false, {}, {hlava + dir / "0.blz"}},
        {"no central directory", "n.blz", noCentral, false, {"a", "b"}, {hlava + dir / "n.blz"}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        if (c.content)
            writeFile(dir / c.file, *c.content);
        // A folder per case, so that files from one case cannot be taken for the output of the
        // next.
        const std::string out = dir / (std::string("out-") + c.file);
        const Extraction r = extract(dir / c.file, out);
        EXPECT_EQ(r.ok, c.ok);
        EXPECT_EQ(r.messages, c.messages);
        std::vector<std::string> got;
        // A run that fails early may not have created the folder; that counts as nothing
        // extracted, the same as an empty folder.
        if (fs::exists(out))
            got = tree(out);
        EXPECT_EQ(got, c.extracted);
    }
    // The missing central directory is noticed after the entries have been written. A false result
    // therefore does not mean that the folder is empty, and the contents must still be right.
    EXPECT_EQ(readFile(dir / "out-n.blz/a"), toBytes("AAA"));
    EXPECT_EQ(readFile(dir / "out-n.blz/b"), toBytes("BB"));
}

TEST(TUnZip, EntryProblemsDoNotLoseTheOtherEntries) {
    ScratchDir dir;
    const Bytes text = wordText(50000, 3);
    BlzBuilder::Entry badCrc = shrunkEntry("crc", text);
    // XOR with a nonzero mask always changes the value, so the stored CRC is certain to differ
    // from the computed one while the data stays intact.
    badCrc.crc ^= 0x0F0F0001u;
    BlzBuilder::Entry unknown{"seven", 7, 0, toBytes("whatever"), 0, 8, {}};
    BlzBuilder::Entry damaged = shrunkEntry("damaged", text);
    // The first 100 bytes stay as encoded, so decoding starts normally and meets the damage in the
    // middle of the stream.
    for (std::size_t i = 100; i < damaged.data.size(); i += 7)
        damaged.data[i] = 0xFF; // codes beyond the table, escapes that lead nowhere...
    // The CRC and the size match the data, which leaves the flag as the reason for refusing the
    // entry. The same holds for the data descriptor entry below.
    BlzBuilder::Entry encrypted{
        "enc", MethodStored, kFlagEncrypted, toBytes("secret"), crc32("secret", 6), 6, {}};
    BlzBuilder::Entry descriptor{
        "desc", MethodStored, kFlagDataDescriptor, toBytes("dd"), crc32("dd", 2), 2, {}};
    BlzBuilder::Entry empty{"empty", MethodStored, 0, {}, 0, 0, {}};
    // The extra field lies between the name and the data. If the reader did not step over its five
    // bytes, it would take them for the start of the contents.
    BlzBuilder::Entry withExtra{"extra",
                                MethodStored,
                                0,
                                toBytes("xx"),
                                crc32("xx", 2),
                                2,
                                Bytes{0x55, 0x54, 0x01, 0x00, 0x00}};
    // The order matters: messages are checked by position, and the good entries placed first,
    // between and last show that the reader finds the next header after each kind of problem.
    const Bytes file = BlzBuilder()
                           .addStored("first", toBytes("1st"))
                           .add(badCrc)
                           .add(unknown)
                           .add(damaged)
                           .add(encrypted)
                           .add(descriptor)
                           .add(empty)
                           .add(withExtra)
                           .add(shrunkEntry("last", text))
                           .build();
    writeFile(dir / "e.blz", file);
    const Extraction r = extract(dir / "e.blz", dir / "out");
    EXPECT_FALSE(r.ok);
    char expectedCrc[200];
    std::snprintf(expectedCrc, sizeof expectedCrc,
                  "File %s has bad CRC ! Stored CRC is %X, computed CRC is %X.",
                  (dir / "out/crc").c_str(), badCrc.crc, crc32(text.data(), text.size()));
    // One message each for the CRC, the unknown method, the encryption and the descriptor, and at
    // least one for the damaged entry. It is an ASSERT because the indexing below needs these
    // elements.
    ASSERT_GE(r.messages.size(), 5u);
    EXPECT_EQ(r.messages[0], expectedCrc);
    EXPECT_EQ(r.messages[1], "Unknown compress method (7) use on seven ! Skip next...");
    // The damaged entry: its decoder's message, then its CRC message.
    const std::size_t encryptedAt = r.messages.size() - 2;
    // How many messages the damaged entry gives is not fixed, so the last two are located from the
    // end. With five messages in all, `encryptedAt` is 3 and the damaged entry owns just index 2.
    for (std::size_t i = 2; i < encryptedAt; ++i)
        EXPECT_TRUE(r.messages[i].find("damaged") != std::string::npos ||
                    r.messages[i].rfind("K", 0) == 0 || r.messages[i].rfind("Prom", 0) == 0)
            << r.messages[i];
    // The damaged entry may take at most the indexes 2, 3 and 4, so one bad stream cannot flood
    // the caller with messages.
    EXPECT_LE(encryptedAt - 2, 3u);
    EXPECT_EQ(r.messages[encryptedAt], "Entry enc is encrypted ! Skip next...");
    EXPECT_EQ(r.messages[encryptedAt + 1], "Entry desc has a data descriptor ! Skip next...");

    EXPECT_EQ(readFile(dir / "out/first"), toBytes("1st"));
    EXPECT_EQ(readFile(dir / "out/crc"), text); // the file stays as decoded
    EXPECT_TRUE(fs::exists(dir / "out/seven"));
    // An unknown method is noticed after the output file was created, so an empty file remains.
    // Encrypted and descriptor entries are refused earlier and leave no file.
    EXPECT_EQ(fs::file_size(dir / "out/seven"), 0u);
    EXPECT_FALSE(fs::exists(dir / "out/enc"));
    EXPECT_FALSE(fs::exists(dir / "out/desc"));
    EXPECT_EQ(fs::file_size(dir / "out/empty"), 0u);
    EXPECT_EQ(readFile(dir / "out/extra"), toBytes("xx"));
    EXPECT_EQ(readFile(dir / "out/last"), text);
    // Whatever a damaged stream decodes to, the output stays within the declared size.
    EXPECT_LE(fs::file_size(dir / "out/damaged"), text.size());
}

TEST(TUnZip, ForgedSizesNeverGrowTheOutput) {
    ScratchDir dir;
    const Bytes data = randomBytes(1000, 4);
    // Stored data of 1000 bytes that claims 10: ten bytes come out.
    BlzBuilder::Entry shortStored{"s", MethodStored, 0, data, crc32(data.data(), 10), 10, {}};
    // A shrink stream of 1000 bytes that claims nearly 4 GiB: the output ends with the data.
    const Bytes zeros(1000, 0);
    BlzBuilder::Entry hugeShrunk = shrunkEntry("h", zeros);
    // The largest 32-bit value, which the message further down prints as 4294967295. If the reader
    // trusted it, the output would have to grow to nearly 4 GiB.
    hugeShrunk.uncompressed = 0xFFFFFFFFu;
    hugeShrunk.crc = crc32(zeros.data(), zeros.size());
    // A reduced and an imploded stream of a few bytes claiming 3 GB.
    BlzBuilder::Entry reduced{"r", 2, 0, randomBytes(300, 5), 0, 3000000000u, {}};
    BlzBuilder::Entry imploded{"i", MethodImploded, 0, randomBytes(300, 6), 0, 3000000000u, {}};
    writeFile(dir / "f.blz",
              BlzBuilder().add(shortStored).add(hugeShrunk).add(reduced).add(imploded).build());
    const Extraction r = extract(dir / "f.blz", dir / "out");
    EXPECT_FALSE(r.ok);
    // The CRC of this entry was computed over the first ten bytes, so what is written passes the
    // CRC check and the message is about the size.
    EXPECT_EQ(readFile(dir / "out/s"), Bytes(data.begin(), data.begin() + 10));
    EXPECT_EQ(readFile(dir / "out/h"), zeros);
    // What random bytes decode to is not predicted; a loose limit is enough to tell real output
    // from the claimed 3 GB. For the same reason the messages of these two entries are not
    // compared.
    EXPECT_LT(fs::file_size(dir / "out/r"), 100000u);
    EXPECT_LT(fs::file_size(dir / "out/i"), 100000u);
    ASSERT_GE(r.messages.size(), 2u);
    EXPECT_EQ(r.messages[0], "File " + dir / "out/s" +
                                 " has bad size ! Stored size is 10, decoded size is larger.");
    EXPECT_EQ(r.messages[1],
              "File " + dir / "out/h" +
                  " has bad size ! Stored size is 4294967295, decoded size is 1000.");
}

TEST(TUnZip, ArchiveCutShortInsideAnEntry) {
    ScratchDir dir;
    const Bytes text = wordText(40000, 8);
    Bytes file =
        BlzBuilder().addStored("a", toBytes("AAA")).add(shrunkEntry("b", text)).build(false);
    // The archive was built without a central directory, so the 500 bytes come off the end of the
    // shrunk data of b. With a directory the cut would start in the directory instead.
    file.resize(file.size() - 500);
    writeFile(dir / "t.blz", file);
    const Extraction r = extract(dir / "t.blz", dir / "out");
    EXPECT_FALSE(r.ok);
    // One message, for the cut entry; the end of the archive right after it says nothing more.
    ASSERT_EQ(r.messages.size(), 1u);
    EXPECT_NE(r.messages[0].find(dir / "out/b"), std::string::npos);
    EXPECT_EQ(readFile(dir / "out/a"), toBytes("AAA"));
    // The part decoded before the cut stays on disk, so a file can exist for an entry that failed.
    EXPECT_LT(fs::file_size(dir / "out/b"), text.size());
}

TEST(TUnZip, PatternsChooseEntries) {
    ScratchDir dir;
    writeFile(dir / "p.blz", BlzBuilder()
                                 .addStored("cimg", toBytes("c"))
                                 .addStored("jimg", toBytes("j"))
                                 .addStored("other.txt", toBytes("o"))
                                 .addStored("sub\\x", toBytes("x"))
                                 .addStored("sub/y", toBytes("y"))
                                 .build());
    struct Case {
        std::vector<std::string> files;
        std::vector<std::string> extracted;
        int zeros; // entries whose data was taken (each starts its progress at 0)
    } cases[] = {
        {{}, {"cimg", "jimg", "other.txt"}, 3},
        {{"cimg", "jimg"}, {"cimg", "jimg"}, 2},
        {{"*.*", "cimg"}, {"cimg", "jimg", "other.txt"}, 3}, // cimg still once
        {{"*.txt"}, {"other.txt"}, 1},
        {{"CIMG"}, {"cimg"}, 1},      // case-insensitive, as the 8.3 rule is
        {{"sub/*.*"}, {"x", "y"}, 2}, // written by their last component inside the folder
    };
    int n = 0;
    for (const auto &c : cases) {
        const std::string out = dir / ("out" + std::to_string(n++));
        const Extraction r = extract(dir / "p.blz", out, c.files);
        EXPECT_TRUE(r.ok);
        EXPECT_TRUE(r.messages.empty());
        EXPECT_EQ(tree(out), c.extracted);
        EXPECT_EQ(std::count(r.progress.begin(), r.progress.end(), 0), c.zeros);
    }
}

TEST(TUnZip, NothingIsWrittenOutsideTheFolder) {
    ScratchDir dir;
    fs::create_directories(dir / "out");
    writeFile(dir / "outside-link", toBytes("keep"));
    writeFile(dir / "outside-hard", toBytes("keep"));
    // The output folder already holds two links to files outside it. Opening either one for
    // writing would change the outside file, so the reader has to put a new file in place of the
    // link.
    fs::create_symlink(dir / "outside-link", dir / "out/linked");
    fs::create_hard_link(dir / "outside-hard", dir / "out/hard");
    writeFile(dir / "n.blz", BlzBuilder()
                                 .addStored("/abs/name", toBytes("1"))
                                 .addStored("\\abs", toBytes("2"))
                                 .addStored("C:drive", toBytes("3"))
                                 .addStored("x/..", toBytes("4"))
                                 .addStored("x/.", toBytes("5"))
                                 .addStored("trail/", toBytes("6"))
                                 .addStored(std::string("nul\0x", 5), toBytes("7"))
                                 .addStored("", toBytes("8"))
                                 .addStored("linked", toBytes("new"))
                                 .addStored("hard", toBytes("new"))
                                 .build());
    // Patterns that match every one of them.
    const Extraction r = extract(dir / "n.blz", dir / "out",
                                 {"/abs/*.*", "*.*", "C:*.*", "x/*.*", "trail/*.*", "nul*.*"});
    EXPECT_FALSE(r.ok);
    const std::string outside = " points outside the extraction folder ! Skip next...";
    // The messages follow the entry order. The first four names are refused as leading outside;
    // "x/.", "trail/", the name with a zero byte and the empty name give the message for a bad
    // name instead.
    EXPECT_EQ(r.messages,
              (std::vector<std::string>{"Entry /abs/name" + outside, "Entry \\abs" + outside,
                                        "Entry C:drive" + outside, "Entry x/.." + outside,
                                        "Jméno je chybné !", "Jméno je chybné !",
                                        "Jméno je chybné !", "Jméno je chybné !"}));
    // Lists the whole scratch folder and not just "out", so a stray file next to the extraction
    // folder would be seen too.
    EXPECT_EQ(tree(dir.path()), (std::vector<std::string>{"n.blz", "out", "out/hard", "out/linked",
                                                          "outside-hard", "outside-link"}));
    EXPECT_EQ(readFile(dir / "outside-link"), toBytes("keep"));
    EXPECT_EQ(readFile(dir / "outside-hard"), toBytes("keep"));
    EXPECT_FALSE(fs::is_symlink(dir / "out/linked"));
    EXPECT_EQ(readFile(dir / "out/linked"), toBytes("new"));
    // Together with the unchanged "outside-hard" this shows that the hard link was broken: the two
    // names no longer share one file.
    EXPECT_EQ(readFile(dir / "out/hard"), toBytes("new"));
}

// A name that leads out of the folder is refused with its message even where no pattern chooses
// it, so an archive that holds one never extracts as clean.
TEST(TUnZip, NamesLeavingTheFolderAreRefusedWhateverThePatterns) {
    ScratchDir dir;
    writeFile(dir / "n.blz", BlzBuilder()
                                 .addStored("../../x", toBytes("1"))
                                 .addStored("cimg", toBytes("c"))
                                 .addStored("/abs", toBytes("2"))
                                 .addStored("sub\\..\\..\\y", toBytes("3"))
                                 .build());
    const std::string outside = " points outside the extraction folder ! Skip next...";
    // The second list chooses none of the refused names, yet the same three messages are expected.
    // The check of a name therefore comes before the patterns are applied.
    for (const std::vector<std::string> &files :
         {std::vector<std::string>{}, std::vector<std::string>{"cimg"}}) {
        SCOPED_TRACE(files.empty() ? "every entry" : "cimg only");
        const std::string out = dir / (files.empty() ? "all" : "cimg");
        const Extraction r = extract(dir / "n.blz", out, files);
        EXPECT_FALSE(r.ok);
        EXPECT_EQ(r.messages,
                  (std::vector<std::string>{"Entry ../../x" + outside, "Entry /abs" + outside,
                                            "Entry sub\\..\\..\\y" + outside}));
        EXPECT_EQ(tree(out), std::vector<std::string>{"cimg"});
        EXPECT_EQ(readFile(out + "/cimg"), toBytes("c"));
    }
    // "sub\..\..\y" goes down one folder and up two, so it would land beside the extraction
    // folder, where this listing would show it.
    EXPECT_EQ(tree(dir.path()),
              (std::vector<std::string>{"all", "all/cimg", "cimg", "cimg/cimg", "n.blz"}));
}

// The caller's bounds: an entry whose size passes the bound of its name or what is left of the
// bound of all entries is refused before anything of it is written, however small its data;
// the entries after it are read as usual.
TEST(TUnZip, EntriesBeyondTheirBoundsAreNotWritten) {
    ScratchDir dir;
    const Bytes zeros(3 * 1024 * 1024, 0);
    // Shrunk to a few kilobytes each: a small archive that would write megabytes.
    const BlzBuilder::Entry big = shrunkEntry("cimg", zeros);
    // The same shrunk data under a second name, so both entries declare 3,145,728 bytes and the
    // bounds alone decide which one is written.
    BlzBuilder::Entry bigJffs = big;
    bigJffs.name = "jimg";
    const Bytes small = toBytes("small");
    writeFile(dir / "b.blz", BlzBuilder().add(big).add(bigJffs).addStored("x", small).build());
    // Checks the premise of the test: the archive is tiny compared with the 6 MiB that its two
    // large entries declare.
    ASSERT_LT(fs::file_size(dir / "b.blz"), 100000u);
    const std::string tooLarge = " is too large ! Its size is 3145728 bytes, at most ";
    const struct {
        const char *name;
        std::map<std::string, std::uint64_t> sizes;
        // 0 stands for no bound on the sum, and a name absent from `sizes` has no bound of its
        // own. A size equal to its bound is accepted. In the last case cimg uses 3,145,728 of
        // 3,145,732 bytes and leaves 4; the refused jimg takes nothing from the rest, so x with
        // its 5 bytes is measured against 4 as well.
        std::uint64_t total;
        std::vector<std::string> messages, extracted;
    } cases[] = {
        {"no bounds", {}, 0, {}, {"cimg", "jimg", "x"}},
        {"a bound on one name",
         {{"cimg", zeros.size() - 1}},
         0,
         {"Entry cimg" + tooLarge + "3145727 are accepted. Skip next..."},
         {"jimg", "x"}},
        {"bounds that hold",
         {{"cimg", zeros.size()}, {"jimg", zeros.size()}},
         0,
         {},
         {"cimg", "jimg", "x"}},
        {"a bound on all entries",
         {},
         zeros.size() + 4,
         {"Entry jimg" + tooLarge + "4 are accepted. Skip next...",
          "Entry x is too large ! Its size is 5 bytes, at most 4 are accepted. Skip next..."},
         {"cimg"}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const std::string out = dir / c.name;
        TUnZip unzip;
        std::vector<std::string> messages;
        unzip.OnError = [&](TArchiveComponent &, const std::string &m) { messages.push_back(m); };
        unzip.ArcName = dir / "b.blz";
        unzip.SetExtrPath(out);
        unzip.MaxEntrySizes = c.sizes;
        unzip.MaxTotalSize = c.total;
        // A refused entry makes the whole result false even though the other entries were written.
        EXPECT_EQ(unzip.Extract(), c.messages.empty());
        EXPECT_EQ(messages, c.messages);
        EXPECT_EQ(tree(out), c.extracted);
        for (const std::string &name : c.extracted)
            EXPECT_EQ(fs::file_size(out + "/" + name), name == "x" ? small.size() : zeros.size());
    }
}

TEST(TUnZip, ExistingFiles) {
    ScratchDir dir;
    fs::create_directories(dir / "out/adir");
    // Longer than the new contents, so an overwrite that did not drop the old data would leave a
    // tail behind and fail the comparison.
    writeFile(dir / "out/old", toBytes("old contents, longer"));
    writeFile(dir / "out/ro", toBytes("read-only"));
    // Replacing a file by removing it depends on the permissions of the folder, not of the file,
    // so the system alone would allow it. The expectations below require the reader to respect the
    // read-only mark.
    fs::permissions(dir / "out/ro", fs::perms::owner_read | fs::perms::group_read);
    writeFile(dir / "x.blz", BlzBuilder()
                                 .addStored("old", toBytes("new"))
                                 .addStored("ro", toBytes("changed"))
                                 .addStored("adir", toBytes("d"))
                                 .addStored("z", toBytes("z"))
                                 .build());
    TUnZip unzip;
    std::vector<std::string> messages;
    unzip.OnError = [&](TArchiveComponent &, const std::string &m) { messages.push_back(m); };
    unzip.Overwrite = false; // replaced all the same
    unzip.ArcName = dir / "x.blz";
    unzip.SetExtrPath(dir / "out");
    EXPECT_FALSE(unzip.Extract());
    // One message for "ro" and one for "adir", with the same text. Both are problems of a single
    // entry, and "z" after them is still extracted.
    EXPECT_EQ(messages, (std::vector<std::string>{"Chyba souboru/cesty/syntaxe",
                                                  "Chyba souboru/cesty/syntaxe"}));
    EXPECT_EQ(readFile(dir / "out/old"), toBytes("new"));
    EXPECT_EQ(readFile(dir / "out/ro"), toBytes("read-only"));
    EXPECT_TRUE(fs::is_directory(dir / "out/adir"));
    EXPECT_EQ(readFile(dir / "out/z"), toBytes("z"));
}

TEST(TUnZip, LongNamesAreCut) {
    ScratchDir dir;
    const std::string name(300, 'n');
    writeFile(dir / "l.blz", BlzBuilder().addStored(name, toBytes("long")).build());
    const Extraction r = extract(dir / "l.blz", dir / "out");
    EXPECT_FALSE(r.ok);
    // Unlike the bad names that write nothing, a name that is too long is reported and the entry
    // is still written, under its first 255 characters.
    EXPECT_EQ(r.messages, std::vector<std::string>{"Jméno je chybné !"});
    EXPECT_EQ(readFile(dir / ("out/" + name.substr(0, 255))), toBytes("long"));
}

TEST(TUnZip, WriteErrorEndsTheExtraction) {
    ScratchDir dir;
    const Bytes big = randomBytes(200000, 9);
    writeFile(dir / "w.blz",
              BlzBuilder().addStored("big", big).addStored("after", toBytes("a")).build());
    // By default this signal ends the process when a file passes the limit. Ignored, it lets
    // write() fail with an error that the reader can report. The setting stays in force after the
    // test.
    std::signal(SIGXFSZ, SIG_IGN);
    struct rlimit old;
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &old), 0);
    struct rlimit small = old;
    // Lowers the soft limit alone. The hard limit stays as it was, so the old value can be put
    // back without special rights.
    small.rlim_cur = 65536;
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
    // The limit applies to the whole process, so it is set after the archive has been written and
    // lifted before any result is checked. At 65,536 bytes the 200,000-byte entry cannot be
    // completed.
    const Extraction r = extract(dir / "w.blz", dir / "out");
    ::setrlimit(RLIMIT_FSIZE, &old);
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(r.messages, std::vector<std::string>{"Disk je plný"});
    // A failed write stops the whole run, while a problem of one entry lets the reader go on to
    // the next.
    EXPECT_FALSE(fs::exists(dir / "out/after"));
}

TEST(TUnZip, HandlerExceptionGivesFalse) {
    ScratchDir dir;
    writeFile(dir / "a.blz", BlzBuilder().addStored("a", Bytes(1000, 1)).build());
    TUnZip unzip;
    // Throws halfway through the entry. The test depends on 50 being reported for these 1000
    // bytes; otherwise the extraction would succeed and the check below would fail.
    unzip.OnProgress = [](TArchiveComponent &, std::int16_t v) {
        if (v == 50)
            throw std::runtime_error("stop");
    };
    unzip.ArcName = dir / "a.blz";
    unzip.SetExtrPath(dir / "out");
    // Extract() has to turn the exception into a false result. If it let the exception through,
    // the test would fail at this call.
    EXPECT_FALSE(unzip.Extract());
}
