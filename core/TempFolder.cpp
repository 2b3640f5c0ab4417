#include "core/TempFolder.h"
#include "core/LocaleTable.h"
#include "core/TextHelpers.h"
#include "core/UserPrompts.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace bl {

QString TempFolder::file(const QString &name) const {
    return QDir(TempDir).filePath(name);
}

bool TempFolder::TEMP_DIR(bool create) {
    QDir dir(TempDir);
    if (create) {
        if (dir.exists())
            return true;
        if (QDir().mkdir(TempDir))
            return true;
        prompts_.beep(BeepKind::Error);
        prompts_.message(MsgKind::Error,
                         texts_.GetStr(114) + CR + texts_.GetStr(115) + CR + texts_.GetStr(116));
        return false;
    }
    if (TempDir.isEmpty() || !dir.exists())
        return true;
    const auto entries =
        dir.entryInfoList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    for (const QFileInfo &entry : entries) {
        if (entry.isDir() && !entry.isSymLink())
            continue; // only files are deleted; a subfolder keeps the folder in place
        QFile::remove(entry.filePath());
    }
    QDir().rmdir(TempDir);
    return true;
}

} // namespace bl
