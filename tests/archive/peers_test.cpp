// The archive components against other programs: Info-ZIP unzip, zipinfo and zip, Python's
// zipfile, and archives made by the DOS releases of PKZIP.
#include "ArchiveTestSupport.h"
#include "StreamBuilders.h"
#include "archive/TUnZip.h"
#include "archive/TZip.h"

#include <gtest/gtest.h>

#include <map>
#include <set>

using namespace bl::archive;
using namespace bl::archive::test;
namespace fs = std::filesystem;

namespace {

// ASSERT_EQ returns from the function it stands in, so this helper has to be void. A missing tool
// is recorded as a failure with the tool's name, not skipped.
void requireTool(const char *tool) {
    ASSERT_EQ(run(std::string("command -v ") + tool).status, 0)
        << tool << " is missing; scripts/setup installs it";
}

// A PKZIP file behind a 52-byte archive header.
Bytes behindHeader(const Bytes &zip, std::string_view signature = kFullBackupSignature) {
    // The signature overwrites the front of a zeroed header and the rest stays zero. The copy has
    // no bound of its own, so the signature must not be longer than kArchiveHeaderSize. The zip
    // follows unchanged, so offsets inside it still count from its own first byte.
    Bytes out(kArchiveHeaderSize, 0);
    std::copy(signature.begin(), signature.end(), out.begin());
    out.insert(out.end(), zip.begin(), zip.end());
    return out;
}

struct Extracted {
    bool ok;
    std::vector<std::string> messages;
};
Extracted extractAll(const std::string &archive, const std::string &folder) {
    TUnZip unzip;
    // Value initialisation makes ok false until Extract returns. The handler holds a reference to
    // e, so e has to live as long as the extraction runs.
    Extracted e{};
    unzip.OnError = [&](TArchiveComponent &, const std::string &m) { e.messages.push_back(m); };
    unzip.ArcName = archive;
    unzip.SetExtrPath(folder);
    e.ok = unzip.Extract();
    return e;
}

// Methods (and flags of imploded entries) of the local entries of a PKZIP file.
std::multiset<std::pair<int, int>> methodsOf(const Bytes &zip) {
    std::multiset<std::pair<int, int>> m;
    std::size_t pos = 0;
    // The length test comes first and keeps both getLe32 and decode inside the data, also for an
    // empty zip. The walk ends at the first bytes that are not a local header, which in a plain
    // zip is the central directory.
    while (pos + 30 <= zip.size() && getLe32(&zip[pos]) == kLocalSignature) {
        const LocalHeader lh = LocalHeader::decode(&zip[pos + 4]);
        // Flag bits 1 and 2 choose the window size and the number of trees for imploded data, so
        // they are kept for that method only. An imploded entry with flags 6 gives {6, 6}; a
        // shrunk one with flags 2 gives {1, 0}.
        m.insert({lh.method, lh.method == MethodImploded ? (lh.flags & 6) : 0});
        // The fixed part is 30 bytes: the four of the signature, skipped before decode, and 26 of
        // fields. The step trusts the compressed size in the local header, so it suits entries
        // whose sizes stand there and not in a data descriptor behind the data.
        pos += 30 + lh.nameLength + lh.extraLength + lh.compressedSize;
    }
    return m;
}

std::string unzipPrint(const std::string &archive, const std::string &name, const std::string &to) {
    // The shell sends the content to the target file, so binary data never passes through
    // r.output. Callers that want a run without warnings compare the returned text with "".
    const auto r = run("unzip -p " + quote(archive) + " " + quote(name) + " > " + quote(to));
    EXPECT_EQ(r.status, 0) << r.output;
    return r.output; // what unzip said on its standard error
}

// Structured binary: records with counters and padding, as firmware partitions hold.
Bytes recordData(std::size_t n) {
    Bytes b;
    // Whole 16-byte records are added until n is reached, and the resize below cuts the surplus.
    // For n = 20 two records make 32 bytes, of which 20 stay; 300000 is exactly 18750 records.
    for (std::uint32_t i = 0; b.size() < n; ++i) {
        const std::uint8_t rec[16] = {0x7F,
                                      'E',
                                      'L',
                                      'F',
                                      static_cast<std::uint8_t>(i),
                                      static_cast<std::uint8_t>(i >> 8),
                                      0,
                                      0,
                                      0xFF,
                                      0xFF,
                                      static_cast<std::uint8_t>(i % 7),
                                      1,
                                      2,
                                      3,
                                      0,
                                      0};
        b.insert(b.end(), rec, rec + 16);
    }
    b.resize(n);
    return b;
}

} // namespace

TEST(Peers, InfoZipReadsOurArchives) {
    requireTool("unzip");
    requireTool("zipinfo");
    ScratchDir dir;
    // The expected method is part of each case. A single byte shrinks to one nine-bit code, which
    // fills two bytes, so storing it is shorter; random bytes do not shrink either.
    struct Case {
        const char *name;
        Bytes data;
        const char *method; // as zipinfo names it
    } cases[] = {
        {"empty", {}, "stor"},
        {"one", {0x41}, "stor"},
        {"text", toBytes(std::string(200, 'a') + "The quick brown fox jumps over the lazy dog.\n"),
         "shrk"},
        {"records", recordData(300000), "shrk"},
        {"random", randomBytes(200000, 1), "stor"},
        {"words", wordText(2300000, 2), "shrk"}, // partial clears, still shrinks
    };
    std::vector<std::string> list;
    for (const auto &c : cases) {
        writeFile(dir / c.name, c.data);
        list.push_back(dir / c.name);
    }
    TZip zip;
    // The loop below writes one.blz once per case with this same object, so an existing archive
    // has to be replaceable.
    zip.Overwrite = true;
    zip.SetSignature(kFullBackupSignature);
    ASSERT_TRUE(zip.Compress(dir / "all.blz", list, ""));

    const auto test = run("unzip -t " + quote(dir / "all.blz"));
    EXPECT_EQ(test.status, 0) << test.output;
    EXPECT_NE(test.output.find("No errors detected"), std::string::npos) << test.output;
    const auto info = run("zipinfo " + quote(dir / "all.blz"));
    EXPECT_EQ(info.status, 0) << info.output;
    const auto verbose = run("zipinfo -v " + quote(dir / "all.blz"));
    // Info-ZIP warns about extra bytes at the beginning when the central directory's offsets do
    // not count what stands before the first entry. Finding no such text shows that the writer
    // includes the 52-byte header in its offsets.
    for (const auto &out : {test.output, info.output, verbose.output}) {
        EXPECT_EQ(out.find("extra bytes"), std::string::npos) << out;
        EXPECT_EQ(out.find("warning"), std::string::npos) << out;
    }
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // zipinfo lists the method of each entry in the line that ends with its name.
        const auto line = info.output.find(std::string(" ") + c.name + "\n");
        ASSERT_NE(line, std::string::npos) << info.output;
        // The match at `line` is the space before the name, so the text from the previous newline
        // up to it holds the columns of this entry alone. The space and newline around the name
        // keep "one" from matching inside a longer name.
        const auto start = info.output.rfind('\n', line);
        EXPECT_NE(info.output.substr(start, line - start).find(c.method), std::string::npos)
            << info.output.substr(start, line - start);
        const std::string printed = dir / (std::string(c.name) + ".printed");
        EXPECT_EQ(unzipPrint(dir / "all.blz", c.name, printed), "");
        EXPECT_EQ(readFile(printed), c.data);
        // One archive per input, too.
        ASSERT_TRUE(zip.Compress(dir / "one.blz", {dir / c.name}, ""));
        const auto single = run("unzip -t " + quote(dir / "one.blz"));
        EXPECT_EQ(single.status, 0) << single.output;
        EXPECT_EQ(single.output.find("warning"), std::string::npos) << single.output;
    }
}

TEST(Peers, StoredArchivesOfInfoZipAndPython) {
    requireTool("zip");
    ScratchDir dir;
    fs::create_directories(dir / "in");
    const std::map<std::string, Bytes> files = {
        {"alpha.txt", toBytes("alpha\n")},
        {"beta.bin", randomBytes(70000, 3)},
        {"empty", {}},
        {"gamma", wordText(20000, 4)},
    };
    for (const auto &[n, d] : files)
        writeFile(dir / ("in/" + n), d);

    // zip -0 (stored, with its extra fields), then Python's zipfile (stored).
    auto r = run("cd " + quote(dir / "in") + " && zip -q -0 " + quote(dir / "z.zip") +
                 " alpha.txt beta.bin empty gamma");
    ASSERT_EQ(r.status, 0) << r.output;
    // The arguments are the archive, the input folder and then the entry names. The second
    // argument of z.write stores the bare name without the folder.
    const std::string python = R"(
import sys, zipfile
with zipfile.ZipFile(sys.argv[1], 'w', zipfile.ZIP_STORED) as z:
    for n in sys.argv[3:]:
        z.write(sys.argv[2] + '/' + n, n)
)";
    writeFile(dir / "mk.py", python);
    r = run("/usr/bin/python3 " + quote(dir / "mk.py") + " " + quote(dir / "p.zip") + " " +
            quote(dir / "in") + " alpha.txt beta.bin empty gamma");
    ASSERT_EQ(r.status, 0) << r.output;

    for (const char *made : {"z.zip", "p.zip"}) {
        SCOPED_TRACE(made);
        const Bytes zipBytes = readFile(dir / made);
        for (const auto &m : methodsOf(zipBytes))
            EXPECT_EQ(m.first, MethodStored);
        writeFile(dir / "x.blz", behindHeader(zipBytes));
        // Each archive gets its own folder, so files left by z.zip cannot hide a missing one from
        // p.zip.
        const std::string out = dir / (std::string("out-") + made);
        const Extracted e = extractAll(dir / "x.blz", out);
        EXPECT_TRUE(e.ok);
        EXPECT_TRUE(e.messages.empty());
        for (const auto &[n, d] : files)
            EXPECT_EQ(readFile(out + "/" + n), d) << n;
    }
}

TEST(Peers, StreamedAndEncryptedZipEntriesAreRefused) {
    requireTool("zip");
    ScratchDir dir;
    writeFile(dir / "secret", toBytes("secret data"));
    // The pipe into cat matters: zip cannot seek back on a pipe to fill in the sizes and CRC of
    // the local header, so it writes them in a data descriptor after the data.
    auto r = run("cd " + quote(dir.path()) + " && zip -q -0 - secret | cat > streamed.zip");
    ASSERT_EQ(r.status, 0) << r.output;
    r = run("cd " + quote(dir.path()) + " && zip -q -0 -P pw encrypted.zip secret");
    ASSERT_EQ(r.status, 0) << r.output;
    struct Case {
        const char *zip, *message;
    } cases[] = {
        {"streamed.zip", "Entry secret has a data descriptor ! Skip next..."},
        {"encrypted.zip", "Entry secret is encrypted ! Skip next..."},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.zip);
        writeFile(dir / "x.blz", behindHeader(readFile(dir / c.zip)));
        const std::string out = dir / (std::string("out-") + c.zip);
        const Extracted e = extractAll(dir / "x.blz", out);
        EXPECT_FALSE(e.ok);
        // Stops here if there is no message, because the next line reads the first one.
        ASSERT_FALSE(e.messages.empty());
        EXPECT_EQ(e.messages[0], c.message);
        EXPECT_FALSE(fs::exists(out + "/secret"));
    }
}

TEST(Peers, DosPkzipArchivesDecodeToTheirReference) {
    ScratchDir dir;
    // The reference contents: PKZIP 2.04g's stored copies.
    const Bytes reference = readFile(fixture("pkzip/PKZ204E0.ZIP"));
    // The size is checked before decoding, so a wrong or truncated fixture is reported by its path
    // and not as a decoder failure.
    ASSERT_GT(reference.size(), 3000000u) << fixture("pkzip/PKZ204E0.ZIP");
    writeFile(dir / "ref.blz", behindHeader(reference));
    const Extracted ref = extractAll(dir / "ref.blz", dir / "ref");
    ASSERT_TRUE(ref.ok);
    const auto names = [](const std::string &folder) {
        std::vector<std::string> n;
        for (const auto &e : fs::directory_iterator(folder))
            n.push_back(e.path().filename().string());
        // A directory iterator gives names in no fixed order, so they are sorted before two
        // folders are compared.
        std::sort(n.begin(), n.end());
        return n;
    };
    ASSERT_EQ(names(dir / "ref").size(), 15u);

    struct Case {
        const char *file;
        // Methods 2 to 5 are the four reducing factors, one per PKZ80B archive. The set must match
        // exactly: a missing method would leave a decoder untested without any other sign.
        std::set<std::pair<int, int>> methods; // (method, implode flags) the archive must hold
    } cases[] = {
        {"PKZ80B1.ZIP", {{0, 0}, {1, 0}, {2, 0}}}, {"PKZ80B2.ZIP", {{0, 0}, {1, 0}, {3, 0}}},
        {"PKZ80B3.ZIP", {{0, 0}, {1, 0}, {4, 0}}}, {"PKZ80B4.ZIP", {{0, 0}, {1, 0}, {5, 0}}},
        {"PKZ110ES.ZIP", {{0, 0}, {1, 0}}},        {"PKZ110EI.ZIP", {{0, 0}, {6, 0}}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.file);
        const Bytes zip = readFile(fixture(std::string("pkzip/") + c.file));
        ASSERT_GT(zip.size(), 20000u) << c.file;
        const auto m = methodsOf(zip);
        const std::set<std::pair<int, int>> held(m.begin(), m.end());
        EXPECT_EQ(held, c.methods);
        writeFile(dir / "x.blz", behindHeader(zip));
        const std::string out = dir / (std::string("out-") + c.file);
        const Extracted e = extractAll(dir / "x.blz", out);
        EXPECT_TRUE(e.ok);
        EXPECT_TRUE(e.messages.empty()); // every CRC matched
        // The name lists are compared first, so a missing or extra file ends the test before the
        // contents are read.
        ASSERT_EQ(names(out), names(dir / "ref"));
        for (const auto &n : names(out))
            EXPECT_EQ(readFile(out + "/" + n), readFile(dir / ("ref/" + n))) << n;
    }
}

TEST(Peers, ModernShrinkAndImplodeEncoderAgainstInfoZip) {
    requireTool("unzip");
    ScratchDir dir;
    struct Case {
        const char *file;
        std::pair<int, int> method;
    } cases[] = {{"HWSHRINK.ZIP", {1, 0}}, {"HWIMPODE.ZIP", {6, 6}}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.file);
        const std::string zipPath = fixture(std::string("pkzip/") + c.file);
        const Bytes zip = readFile(zipPath);
        ASSERT_GT(zip.size(), 20000u) << zipPath;
        // Each entry must use the expected method, so none of the files can pass through another
        // decoder.
        for (const auto &m : methodsOf(zip))
            EXPECT_EQ(m, c.method);
        writeFile(dir / "x.blz", behindHeader(zip));
        const std::string out = dir / (std::string("out-") + c.file);
        const Extracted e = extractAll(dir / "x.blz", out);
        EXPECT_TRUE(e.ok);
        EXPECT_TRUE(e.messages.empty());
        for (const char *n : {"TESTDAT1.TXT", "TESTDAT2.TXT", "TESTDAT3.TXT"}) {
            // The same file is rewritten for each name, since the shell's redirection truncates
            // it. Its content is the reference here: no stored copy of these texts is at hand.
            unzipPrint(zipPath, n, dir / "printed");
            EXPECT_EQ(readFile(out + "/" + n), readFile(dir / "printed")) << n;
            // Two empty files would compare equal, so the reference must also have a real length.
            EXPECT_GT(readFile(dir / "printed").size(), 400u);
        }
    }
}

TEST(Peers, ImplodeStreamsOfEveryFlagCombination) {
    requireTool("unzip");
    ScratchDir dir;
    BlzBuilder b;
    std::map<std::string, Bytes> expected;
    for (std::uint16_t flags : {0, 2, 4, 6}) {
        ImplodeBuilder s(flags, skewedLengths64());
        // Flag 2 selects the 8 KB window, otherwise it is 4 KB. The copies below use this value to
        // reach back exactly as far as the format allows.
        const int window = (flags & 2) ? 8192 : 4096;
        s.literals("Implode with flags " + std::to_string(flags) + ". ");
        // The opening text has 22 bytes, so 9022 bytes exist before the first copy. That is more
        // than the larger window of 8192, so the farthest copy refers to real output.
        for (int i = 0; i < 9000; ++i)
            s.literal(static_cast<std::uint8_t>((i * 31) ^ (i >> 5)));
        // The copies cover the edges: the full window distance, a distance of 1 with 100 bytes
        // where the source overlaps the output being written, a distance equal to the length, and
        // the shortest length. A length of 300 is too long for the length symbol alone and needs
        // the extra length byte.
        s.copy(window, 300).copy(1, 100).copy(9, 9).copy(window - 1, s.minimum());
        s.literals("end");
        const std::string name = "f" + std::to_string(flags);
        // The builder keeps the coded stream and the plain output side by side. The entry's data
        // is the stream, while its CRC and size are those of the plain output.
        const Bytes data = s.stream();
        b.add({name,
               MethodImploded,
               flags,
               data,
               crc32(s.expected().data(), s.expected().size()),
               static_cast<std::uint32_t>(s.expected().size()),
               {}});
        expected[name] = s.expected();
    }
    writeFile(dir / "i.blz", b.build());
    const auto t = run("unzip -t " + quote(dir / "i.blz"));
    EXPECT_EQ(t.status, 0) << t.output;
    const Extracted e = extractAll(dir / "i.blz", dir / "out");
    EXPECT_TRUE(e.ok);
    EXPECT_TRUE(e.messages.empty());
    for (const auto &[name, content] : expected) {
        SCOPED_TRACE(name);
        EXPECT_EQ(unzipPrint(dir / "i.blz", name, dir / "printed"), "");
        EXPECT_EQ(readFile(dir / "printed"), content); // the other decoder agrees
        EXPECT_EQ(readFile(dir / ("out/" + name)), content);
    }
}
