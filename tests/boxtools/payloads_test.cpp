// The payloads embedded in the program are the built tools and the scripts, byte for byte.
#include "boxtools/Payloads.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

// Checks the embedded payloads from four sides: the table's order and names, the bytes, the
// writing to disk, and the lookup by resource name. The first three tests walk kExpected, whose
// order has to match the table's; the lookup test walks the table itself. The files that builtPath
// names are the measure for both the bytes in memory and the files written. An unreadable file
// comes back as an empty array, so a comparison needs a check for empty data beside it.
QByteArray fileBytes(const QString &path) {
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return {};
    return f.readAll();
}

struct Expected {
    bl::PayloadId payload;
    const char *resource;
    const char *localName;
    const char *builtFile; // in the payload build folder, or a script in the source tree
    bool script;
};

const Expected kExpected[] = {
    {bl::PayloadId::Zw, "1", "dt.1", "zw", false}, {bl::PayloadId::Rb, "2", "dt.2", "rb", false},
    {bl::PayloadId::Pw, "PW", "pw", "pw", false},  {bl::PayloadId::Pr, "PR", "pr", "pr", false},
    {bl::PayloadId::Un, "UN", "un", "un", true},   {bl::PayloadId::Unc, "UNC", "unc", "unc", false},
    {bl::PayloadId::Go, "GO", "go", "go", true},
};

QString builtPath(const Expected &e) {
    return QString::fromUtf8(e.script ? BL_TEST_SCRIPT_DIR : BL_TEST_PAYLOAD_DIR) + "/" +
           e.builtFile;
}

TEST(Payloads, TableHasEveryPayloadUnderItsResourceName) {
    auto table = bl::payloadTable();
    // This must stop the test when the sizes differ, because the loop uses one index for both
    // lists and would run past the end of the shorter one.
    ASSERT_EQ(table.size(), std::size(kExpected));
    for (size_t i = 0; i < table.size(); ++i) {
        SCOPED_TRACE(kExpected[i].resource);
        EXPECT_EQ(table[i].payload, kExpected[i].payload);
        EXPECT_STREQ(table[i].resource, kExpected[i].resource);
        EXPECT_STREQ(table[i].localName, kExpected[i].localName);
        // Addresses are compared: payloadInfo has to return the very element that the table shows,
        // not an equal copy.
        EXPECT_EQ(&bl::payloadInfo(kExpected[i].payload), &table[i]);
    }
}

TEST(Payloads, EmbeddedBytesAreTheBuiltFiles) {
    for (const auto &e : kExpected) {
        SCOPED_TRACE(e.resource);
        QByteArray bytes = bl::payloadBytes(e.payload);
        ASSERT_FALSE(bytes.isEmpty());
        QByteArray built = fileBytes(builtPath(e));
        ASSERT_FALSE(built.isEmpty()) << builtPath(e).toStdString();
        EXPECT_EQ(bytes, built);
        if (e.script) {
            EXPECT_TRUE(bytes.startsWith("#!/bin/sh\n"));
            EXPECT_FALSE(bytes.contains('\r')) << "LF line ends";
        } else {
            // The literal is split because E is a hex digit: written in one piece, the escape
            // would run on as \x7fE.
            EXPECT_TRUE(bytes.startsWith("\x7f"
                                         "ELF"));
        }
    }
    EXPECT_TRUE(bl::payloadBytes(bl::PayloadId::Go)
                    .startsWith("#!/bin/sh\n# universal GO file - 1.07/1.08\n"));
}

TEST(Payloads, WritePayloadWritesTheFile) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    for (const auto &e : kExpected) {
        SCOPED_TRACE(e.resource);
        QString local = dir.filePath(e.localName);
        {
            // An older file of that name is replaced.
            QFile old(local);
            ASSERT_TRUE(old.open(QIODevice::WriteOnly));
            // With a payload shorter than 200,000 bytes, a write that does not truncate would
            // leave a tail of x behind. The inner block ends before writePayload runs, so old is
            // flushed and closed by then.
            old.write(QByteArray(200000, 'x'));
        }
        ASSERT_TRUE(bl::writePayload(e.payload, local));
        EXPECT_EQ(fileBytes(local), fileBytes(builtPath(e)));
    }
}

TEST(Payloads, WritePayloadFailsWhereItCannotWrite) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    EXPECT_FALSE(bl::writePayload(bl::PayloadId::Zw, dir.filePath("missing/dt.1")));
    ASSERT_TRUE(QDir(dir.path()).mkdir("taken"));
    EXPECT_FALSE(bl::writePayload(bl::PayloadId::Rb, dir.filePath("taken")))
        << "a folder in the way";
    // The failed write must also leave the folder standing, not remove it to make room.
    EXPECT_TRUE(QDir(dir.filePath("taken")).exists());
}

} // namespace

TEST(Payloads, LookupByResourceName) {
    for (const bl::PayloadInfo &info : bl::payloadTable())
        EXPECT_EQ(bl::payloadBytesByResource(QString::fromLatin1(info.resource)),
                  bl::payloadBytes(info.payload))
            << info.resource;
    EXPECT_TRUE(bl::payloadBytesByResource("3").isEmpty());
    EXPECT_TRUE(bl::payloadBytesByResource("").isEmpty());
}
