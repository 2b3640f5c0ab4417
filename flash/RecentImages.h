#pragma once
#include <QStringList>

class QListWidget;

namespace bl {

// The five most recent images: full paths newest first, shown by file name in LB_recent at the
// same index. Both lists always have the same length; the list box is enabled exactly while it
// has entries.
class RecentImageList {
public:
    static constexpr int MaxEntries = 5;

    explicit RecentImageList(QListWidget *list = nullptr) : LB_recent(list) {}
    void setListBox(QListWidget *list) { LB_recent = list; }

    // Add: puts a path not yet listed (compared without regard to case) at the top, dropping the
    // oldest of five; a listed path keeps its place. Remove: path is a shown file name; removes
    // the first entry showing it.
    void FirmRecenti(const QString &path, bool add);

    QStringList RecentImages;

private:
    void syncEnabled();
    QListWidget *LB_recent;
};

} // namespace bl
