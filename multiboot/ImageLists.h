#pragma once
// The operations on the two image lists of the Multiboot page: drawing the items with the marks
// of the running and the default entry, the entry buttons that follow the selection, and delete
// (with the renumbering of the later image folders), rename, boot choice and disk usage.
#include "core/SectionBase.h"

#include <QPixmap>
#include <QString>
#include <functional>

class QListWidget;
class QPainter;
class QRect;
class QStyledItemDelegate;

namespace bl {

class MultibootState;

class ImageLists {
public:
    // runningMark, defaultMark: the 13 x 13 pictures of Image3 and Image4.
    // RIAVVIASOFT: the soft reboot (its own session), offered after a boot choice.
    ImageLists(MultibootState &state, const QPixmap &runningMark, const QPixmap &defaultMark,
               std::function<void()> RIAVVIASOFT);
    ~ImageLists();

    // Draws item Index of one of the two lists into Rect (background already filled).
    void LB_imgDrawItem(QListWidget *Control, QPainter &painter, int Index, const QRect &Rect);
    // A press on a list: clears the other list's selection; no selection left disables the six
    // entry buttons.
    void LB_imgMouseDown(QListWidget *Sender);
    // A click: sets the entry buttons for the list and the item, SelectedList := the list.
    void LB_imgClick(QListWidget *Sender);

    void SBrimuoviClick();
    // Deletes the disk image in folder a (LB_img item a) in a session of its own.
    void MB_DeleteImage(int a);
    void SBrinominaClick();
    void SBbootClick();
    void SB_imageSizeClick();
    // Where the terminal opens for the selected entry: "/" for the running flash image, else the
    // image folder of the selected disk image; empty when no entry allows it.
    QString TelnetHereStartDir() const;

    // How long the image size waits for du to answer.
    int DuTimeoutMs = 60 * 1000;
    const std::function<void()> RIAVVIASOFT;

    // Installs the drawing on both lists (owner-drawn items of 16 pixels).
    void installDrawing();

private:
    void disableEntryButtons();
    MultibootState &s_;
    QPixmap running_;
    QPixmap default_;
    QStyledItemDelegate *delegates_[2] = {};
};

} // namespace bl
