// libFuzzer target: the language file reader. The input is the file. The table it gives must be
// the file's texts as the format has them: lines end at LF (one CR before it dropped), lines
// starting with "#" are skipped, every other line is the next text cut to 512 characters, texts
// past the end of the file are empty; and nothing of a table read before survives the loading.
#include "FuzzSupport.h"
#include "core/LocaleTable.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

using namespace bl;
using bl::fuzz::check;

namespace {

const char *const kName = "fuzz_locale_file";

// The texts the format gives for a file, read here the plain way.
std::array<QString, LocaleTable::Count> expectedTexts(const QByteArray &file) {
    std::array<QString, LocaleTable::Count> texts{};
    QList<QByteArray> lines = file.split('\n');
    lines.removeLast(); // after the last LF (or of an empty file): no line
    if (!file.isEmpty() && !file.endsWith('\n'))
        lines << file.mid(file.lastIndexOf('\n') + 1);
    std::size_t n = 0;
    for (QByteArray line : lines) {
        if (n == texts.size())
            break;
        if (line.endsWith('\r'))
            line.chop(1);
        if (line.startsWith('#'))
            continue;
        texts[n++] = QString::fromLocal8Bit(line).left(LocaleTable::MaxTextLength);
    }
    return texts;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
    static QTemporaryDir dir(QDir::tempPath() + QStringLiteral("/blfuzz-locale-XXXXXX"));
    const QByteArray bytes(reinterpret_cast<const char *>(data), static_cast<qsizetype>(size));
    const QString path = dir.filePath(QStringLiteral("fuzz.locale.txt"));
    {
        QFile f(path);
        check(f.open(QIODevice::WriteOnly) && f.write(bytes) == bytes.size(), kName,
              QStringLiteral("cannot write ") + path);
    }
    LocaleTable table;
    for (int i = 0; i < LocaleTable::Count; ++i)
        table.setText(i, QStringLiteral("stale %1").arg(i));
    check(table.loadFile(path), kName, QStringLiteral("an existing file was not read"));

    const auto expected = expectedTexts(bytes);
    for (int i = 0; i < LocaleTable::Count; ++i) {
        const QString text = table.GetStr(i);
        check(text.size() <= LocaleTable::MaxTextLength && !text.contains(QLatin1Char('\n')), kName,
              QStringLiteral("text %1 out of bounds").arg(i));
        check(text == expected[static_cast<std::size_t>(i)], kName,
              QStringLiteral("text %1 is '%2', the file gives '%3'")
                  .arg(i)
                  .arg(text, expected[static_cast<std::size_t>(i)]));
    }
    check(table.GetStr(-1).isEmpty() && table.GetStr(LocaleTable::Count).isEmpty(), kName,
          QStringLiteral("a text outside the table"));
    return 0;
}
