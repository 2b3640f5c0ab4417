/*
 * Fills a fixed table of texts from a file and hands them out by number, with the index checked on
 * both reading and writing.
 */
#include "core/LocaleTable.h"

#include <QFile>

namespace bl {

QString LocaleTable::GetStr(int number) const {
    if (number < 0 || number >= Count)
        return QString();
    return texts_[static_cast<size_t>(number)];
}

void LocaleTable::setText(int number, const QString &text) {
    if (number >= 0 && number < Count)
        texts_[static_cast<size_t>(number)] = text;
}

bool LocaleTable::loadFile(const QString &path) {
    QFile file(path);
    if (path.isEmpty() || !file.open(QIODevice::ReadOnly))
        return false;
    int counter = 0;
    // Runs until each slot is set, so a shorter file leaves no texts of an earlier load behind.
    while (counter < Count) {
        QByteArray line;
        if (!file.atEnd()) {
            line = file.readLine();
            if (line.endsWith('\n'))
                line.chop(1);
            if (line.endsWith('\r'))
                line.chop(1);
        }
        // A comment does not advance counter: the lines "A", "#x", "B" fill texts 0 and 1.
        if (line.startsWith('#'))
            continue;
        setText(counter, QString::fromLocal8Bit(line).left(MaxTextLength));
        ++counter;
    }
    return true;
}

} // namespace bl
