/*
 * Keeps the paths and the list box rows in step by changing both at the same index, then has
 * syncEnabled match the box's enabled state to its row count.
 */
#include "flash/RecentImages.h"

#include <QFileInfo>
#include <QListWidget>

namespace bl {

void RecentImageList::FirmRecenti(const QString &path, bool add) {
    if (add) {
        if (RecentImages.contains(path, Qt::CaseInsensitive))
            return;
        if (RecentImages.size() >= MaxEntries) {
            // takeItem only detaches the row, so it must be deleted too; a sixth path drops index
            // 4 before entering at 0.
            RecentImages.removeAt(MaxEntries - 1);
            if (LB_recent)
                delete LB_recent->takeItem(MaxEntries - 1);
        }
        RecentImages.insert(0, path);
        if (LB_recent)
            LB_recent->insertItem(0, QFileInfo(path).fileName());
    } else {
        for (int i = 0; i < RecentImages.size(); ++i) {
            if (QFileInfo(RecentImages[i]).fileName().compare(path, Qt::CaseInsensitive) == 0) {
                RecentImages.removeAt(i);
                if (LB_recent)
                    delete LB_recent->takeItem(i);
                break;
            }
        }
    }
    syncEnabled();
}

void RecentImageList::syncEnabled() {
    if (LB_recent)
        LB_recent->setEnabled(LB_recent->count() > 0);
}

} // namespace bl
