/*
 * Writes small language files into a temporary folder, loads them into a fresh table and compares
 * texts by number. The cases cover numbering, the length cut, the table's end and a load that
 * fails.
 */
#include "core/LocaleTable.h"

#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

QString writeFile(const QTemporaryDir &dir, const QByteArray &bytes) {
    const QString path = dir.filePath("test.locale.txt");
    QFile f(path);
    EXPECT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(bytes);
    return path;
}

} // namespace

TEST(LocaleTable, CommentsTakeNoNumberEmptyLinesDo) {
    QTemporaryDir dir;
    bl::LocaleTable t;
    ASSERT_TRUE(t.loadFile(writeFile(dir, "# one\n# two\n#three\nenglish\r\nfirst\n# between\n\n"
                                          "third\r\n")));
    // The three leading comments are skipped, so "english" is text 0; the empty line after "#
    // between" does count, as text 2, which pushes "third" to 3.
    EXPECT_EQ(t.GetStr(0), "english");
    EXPECT_EQ(t.GetStr(1), "first");
    EXPECT_EQ(t.GetStr(2), "");
    EXPECT_EQ(t.GetStr(3), "third");
    EXPECT_EQ(t.GetStr(4), ""); // past the end of the file
}

TEST(LocaleTable, LongLinesAreCutAndTheNextLineIsTheNextText) {
    QTemporaryDir dir;
    bl::LocaleTable t;
    const QByteArray longLine(600, 'x');
    ASSERT_TRUE(t.loadFile(writeFile(dir, "english\n" + longLine + "\nnext\n")));
    EXPECT_EQ(t.GetStr(1), QString(512, 'x'));
    // The 88 characters beyond 512 are dropped; if they spilled over, they would become text 2.
    EXPECT_EQ(t.GetStr(2), "next");
}

TEST(LocaleTable, OnlyTexts0To269AreRead) {
    QTemporaryDir dir;
    QByteArray bytes;
    for (int i = 0; i < 275; ++i)
        bytes += "t" + QByteArray::number(i) + "\n";
    bl::LocaleTable t;
    ASSERT_TRUE(t.loadFile(writeFile(dir, bytes)));
    EXPECT_EQ(t.GetStr(269), "t269");
    EXPECT_EQ(t.GetStr(270), "");
    EXPECT_EQ(t.GetStr(-1), "");
}

TEST(LocaleTable, MissingFileFailsAndKeepsTheTable) {
    bl::LocaleTable t;
    t.setText(5, "kept");
    // A failed load must not clear first, or text 5 would be gone.
    EXPECT_FALSE(t.loadFile("/nonexistent/x.locale.txt"));
    EXPECT_FALSE(t.loadFile(QString()));
    EXPECT_EQ(t.GetStr(5), "kept");
}
