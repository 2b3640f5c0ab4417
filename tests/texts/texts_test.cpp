// Checks the English language file and the English help pages shipped in resources/.
#include "core/LocaleTable.h"
#include "tests/support/CaseNames.h"

#include <QFile>
#include <QRegularExpression>
#include <QSet>
#include <QStringList>
#include <QUrl>
#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

namespace {

const QSet<int> kUnused = {45, 46, 72, 106, 108, 171, 263};

QString sourcePath(const QString &relative) {
    return qEnvironmentVariable("BL_SOURCE_DIR") + "/" + relative;
}

QByteArray readAll(const QString &path) {
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return QByteArray();
    return f.readAll();
}

// The language file as its lines and its texts, read independently of LocaleTable.
class EnglishLocale : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_FALSE(qEnvironmentVariableIsEmpty("BL_SOURCE_DIR"));
        path = sourcePath("resources/Locale/english.locale.txt");
        bytes = readAll(path);
        ASSERT_FALSE(bytes.isEmpty()) << path.toStdString();
        ASSERT_TRUE(bytes.endsWith('\n')) << "the last line must end with LF";
        lines = bytes.left(bytes.size() - 1).split('\n');
        for (const QByteArray &line : lines)
            if (!line.startsWith('#'))
                texts.push_back(line);
    }

    QString path;
    QByteArray bytes;
    QList<QByteArray> lines;
    std::vector<QByteArray> texts;
};

TEST_F(EnglishLocale, HoldsExactly270TextsEndingInLf) {
    EXPECT_EQ(texts.size(), 270u);
    EXPECT_FALSE(bytes.contains('\r')) << "lines end in LF only";
    for (qsizetype i = 0; i < bytes.size(); ++i) {
        const auto c = static_cast<unsigned char>(bytes[i]);
        EXPECT_TRUE(c == '\n' || (c >= 0x20 && c < 0x7f))
            << "byte " << i << " is not printable ASCII: " << int(c);
    }
}

TEST_F(EnglishLocale, CommentsOnlyAtTheHeadSoNoTextStartsWithHash) {
    // A "#" line after the first text would be a text the reader skips as a comment, shifting
    // every later number.
    const auto first = std::find_if(lines.begin(), lines.end(),
                                    [](const QByteArray &l) { return !l.startsWith('#'); });
    ASSERT_NE(first, lines.end());
    for (auto it = first; it != lines.end(); ++it)
        EXPECT_FALSE(it->startsWith('#'))
            << "line " << (it - lines.begin() + 1) << " starts with #: " << it->toStdString();
}

TEST_F(EnglishLocale, LanguageTableReadsTheSameTexts) {
    bl::LocaleTable table;
    ASSERT_TRUE(table.loadFile(path));
    ASSERT_EQ(texts.size(), 270u);
    EXPECT_EQ(table.GetStr(0), "english");
    for (int n = 0; n < bl::LocaleTable::Count; ++n) {
        const QByteArray &text = texts[static_cast<size_t>(n)];
        EXPECT_LE(text.size(), bl::LocaleTable::MaxTextLength) << "text " << n;
        EXPECT_EQ(table.GetStr(n), QString::fromLatin1(text)) << "text " << n;
    }
}

TEST_F(EnglishLocale, UsedNumbersHaveTextsUnusedAreEmpty) {
    ASSERT_EQ(texts.size(), 270u);
    for (int n = 0; n < 270; ++n) {
        const QByteArray &text = texts[static_cast<size_t>(n)];
        if (kUnused.contains(n)) {
            EXPECT_TRUE(text.isEmpty()) << "unused text " << n << ": " << text.toStdString();
        } else {
            EXPECT_FALSE(text.trimmed().isEmpty()) << "text " << n << " is empty";
            // The program adds every blank that joins a text to its neighbours.
            EXPECT_EQ(text, text.trimmed()) << "text " << n << " has outer blanks";
        }
    }
}

TEST_F(EnglishLocale, TextsReadWellInTheirCompositions) {
    ASSERT_EQ(texts.size(), 270u);
    auto text = [&](int n) { return QString::fromLatin1(texts[static_cast<size_t>(n)]); };

    // Followed by a blank and an address, number, name or word that the program appends: the
    // sentence goes on, so no full stop, colon-less labels stay colon-less.
    const int continued[] = {23,  28,  33,  35,  38,  39,  40,  41,  43,  47,  49,  50,
                             71,  74,  75,  117, 128, 152, 156, 169, 174, 214, 219, 220,
                             221, 222, 230, 231, 232, 233, 235, 236, 237, 265, 266};
    for (int n : continued)
        EXPECT_FALSE(text(n).endsWith('.')) << "text " << n << ": " << text(n).toStdString();
    // The program appends ":" or ": " itself.
    for (int n : {109, 220, 236})
        EXPECT_FALSE(text(n).endsWith(':')) << "text " << n;
    // The program appends "?" itself.
    for (int n : {28, 152, 230})
        EXPECT_FALSE(text(n).endsWith('?')) << "text " << n;
    // Lead-ins of a number or value end in a colon.
    for (int n : {40, 74, 75, 214, 231, 265, 266})
        EXPECT_TRUE(text(n).endsWith(':')) << "text " << n;
    // Questions shown with Yes and No buttons.
    for (int n : {113, 130, 133, 136, 165, 166, 172})
        EXPECT_TRUE(text(n).contains('?')) << "text " << n << ": " << text(n).toStdString();
}

TEST_F(EnglishLocale, Text2IsAWebAddress) {
    ASSERT_GT(texts.size(), 2u);
    const QUrl url(QString::fromLatin1(texts[2]), QUrl::StrictMode);
    EXPECT_TRUE(url.isValid());
    EXPECT_EQ(url.scheme(), "https");
    EXPECT_FALSE(url.host().isEmpty());
}

// The help pages: present, plain, self-contained and balanced.
class HelpPage : public ::testing::TestWithParam<const char *> {};

TEST_P(HelpPage, IsSelfContainedWellFormedHtml) {
    const QString file = sourcePath(QString("resources/docs/english/") + GetParam());
    const QByteArray raw = readAll(file);
    ASSERT_FALSE(raw.isEmpty()) << file.toStdString();
    for (char c : raw)
        ASSERT_TRUE(static_cast<unsigned char>(c) < 0x80) << "non-ASCII byte in " << GetParam();
    const QString html = QString::fromLatin1(raw);

    const QRegularExpression title("<title>([^<]+)</title>");
    EXPECT_TRUE(title.match(html).hasMatch()) << "no <title>";
    EXPECT_TRUE(html.trimmed().endsWith("</html>")) << "does not close </html>";
    EXPECT_FALSE(html.contains("<script", Qt::CaseInsensitive));
    EXPECT_FALSE(html.contains(QRegularExpression(R"((src|href)\s*=\s*"(https?:)?//)",
                                                  QRegularExpression::CaseInsensitiveOption)))
        << "refers to an outside resource";

    // Every element other than the void ones is closed, in order.
    const QSet<QString> voidTags = {"meta", "br", "hr", "img", "link", "input", "wbr"};
    const QRegularExpression tag(R"(<(/?)([a-zA-Z][a-zA-Z0-9]*)\b[^>]*>)");
    QStringList open;
    for (auto it = tag.globalMatch(html); it.hasNext();) {
        const auto m = it.next();
        const QString name = m.captured(2).toLower();
        if (voidTags.contains(name))
            continue;
        if (m.captured(1).isEmpty()) {
            open.push_back(name);
        } else {
            ASSERT_FALSE(open.isEmpty()) << "stray </" << name.toStdString() << ">";
            ASSERT_EQ(open.back(), name)
                << "</" << name.toStdString() << "> closes <" << open.back().toStdString() << ">";
            open.pop_back();
        }
    }
    EXPECT_TRUE(open.isEmpty()) << "unclosed <" << open.join("> <").toStdString() << ">";

    // Links stay inside the help: another page of the folder, or an anchor that exists.
    const QStringList pages = {"config.htm", "flash.htm", "multiboot.htm"};
    const QRegularExpression href(R"re(href="([^"]*)")re");
    for (auto it = href.globalMatch(html); it.hasNext();) {
        const QString target = it.next().captured(1);
        const QString page = target.section('#', 0, 0);
        const QString anchor = target.section('#', 1);
        EXPECT_TRUE(page.isEmpty() || pages.contains(page)) << target.toStdString();
        if (page.isEmpty() && !anchor.isEmpty()) {
            EXPECT_TRUE(html.contains("id=\"" + anchor + "\""))
                << "no anchor " << target.toStdString();
        }
        if (!page.isEmpty() && !anchor.isEmpty()) {
            const QByteArray other = readAll(sourcePath("resources/docs/english/" + page));
            EXPECT_TRUE(other.contains(("id=\"" + anchor + "\"").toLatin1()))
                << "no anchor " << target.toStdString();
        }
    }
}

INSTANTIATE_TEST_SUITE_P(English, HelpPage,
                         ::testing::Values("config.htm", "flash.htm", "multiboot.htm"),
                         ::bl::test::namedBy([](const char *page) { return std::string(page); }));

} // namespace
