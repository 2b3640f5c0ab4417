/*
 * Draws the flash list and the list of images on the medium, and carries out what the user asks of
 * the selected entry: delete, rename, make it the boot default, show its disk usage. Boot menu
 * entry 0 is the flash image and entry n is row n - 1 of the medium's list, which is also the row
 * ImageFolder takes; the code converts between the two throughout. Delete, rename and boot choice
 * check the lists first, open a session, check again on the box, and write the boot menu last. The
 * shared MultibootState holds the lists, entry numbers and mount point that these steps read and
 * change.
 */
#include "multiboot/ImageLists.h"
#include "core/Errors.h"
#include "core/LocaleTable.h"
#include "core/TextHelpers.h"
#include "core/UserPrompts.h"
#include "link/BoxShell.h"
#include "link/LinkErrors.h"
#include "link/Session.h"
#include "link/WebRequest.h"
#include "multiboot/BootMenu.h"
#include "multiboot/ImageInfoFile.h"
#include "multiboot/ImageNames.h"
#include "multiboot/MediumPresence.h"
#include "multiboot/MultibootState.h"
#include "widgets/SharedDialogs.h"

#include <QAbstractButton>
#include <QCoreApplication>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPainter>
#include <QPushButton>
#include <QRegularExpression>
#include <QStyledItemDelegate>
#include <exception>

namespace bl {

namespace {

constexpr int ItemHeight = 16;

// Owner drawing of one list: background, then the section's drawing of the item.
class ImageItemDelegate : public QStyledItemDelegate {
public:
    // The list is the delegate's parent, so Qt deletes the delegate along with it. The delegate
    // keeps a reference to the ImageLists object, which must therefore exist as long as the lists
    // are painted.
    ImageItemDelegate(ImageLists &lists, QListWidget *list)
        : QStyledItemDelegate(list), lists_(lists), list_(list) {}

    void paint(QPainter *painter, const QStyleOptionViewItem &option,
               const QModelIndex &index) const override {
        const bool selected = option.state & QStyle::State_Selected;
        painter->save();
        painter->fillRect(option.rect,
                          selected ? option.palette.highlight() : option.palette.base());
        painter->setPen(selected ? option.palette.color(QPalette::HighlightedText)
                                 : option.palette.color(QPalette::Text));
        painter->setFont(list_->font());
        lists_.LB_imgDrawItem(list_, *painter, index.row(), option.rect);
        painter->restore();
    }
    QSize sizeHint(const QStyleOptionViewItem &option, const QModelIndex &) const override {
        return QSize(option.rect.width(), ItemHeight);
    }

private:
    ImageLists &lists_;
    QListWidget *list_;
};

// Goes by the selection and not by the current row, since a list can have a current row with
// nothing selected. A null list and an empty selection both give -1.
int selectedRow(const QListWidget *list) {
    if (!list)
        return -1;
    const QList<QListWidgetItem *> items = list->selectedItems();
    return items.isEmpty() ? -1 : list->row(items.first());
}

void enable(QAbstractButton *button, bool on) {
    if (button)
        button->setEnabled(on);
}

} // namespace

ImageLists::ImageLists(MultibootState &state, const QPixmap &runningMark,
                       const QPixmap &defaultMark, std::function<void()> RIAVVIASOFT)
    : RIAVVIASOFT(std::move(RIAVVIASOFT)), s_(state), running_(runningMark), default_(defaultMark) {
    // The parameter has the same name as the member and has been moved from by now, so the check
    // has to name the member through this->.
    requireHook(this->RIAVVIASOFT, "RIAVVIASOFT");
}

ImageLists::~ImageLists() = default;

void ImageLists::installDrawing() {
    QListWidget *lists[2] = {s_.Ui.LB_inflash, s_.Ui.LB_img};
    for (int i = 0; i < 2; ++i) {
        // setItemDelegate does not take ownership; the parent given in the delegate's constructor
        // settles who deletes it.
        delegates_[i] = new ImageItemDelegate(*this, lists[i]);
        lists[i]->setItemDelegate(delegates_[i]);
    }
}

void ImageLists::LB_imgDrawItem(QListWidget *Control, QPainter &painter, int Index,
                                const QRect &Rect) {
    const bool diskList = Control == s_.Ui.LB_img;
    // Tells whether a boot menu entry belongs to the row being drawn. With RunningEntry 3 the mark
    // lands on row 2 of the medium's list, as 2 + 1 == 3; with RunningEntry 0 it lands in the
    // flash list. A negative entry marks nothing in either list.
    const auto marked = [&](int entry) {
        return diskList ? (entry > 0 && entry == Index + 1) : entry == 0;
    };
    if (marked(s_.RunningEntry))
        painter.drawPixmap(Rect.left(), Rect.top() + 2, running_);
    // QRect::right() is left + width - 1, hence the + 1 to get the true edge. In a row from 0 with
    // width 200 the default mark starts at 199 + 1 - 13 = 187, inside the 15 pixels the text
    // leaves free on that side.
    if (marked(s_.DefaultEntry))
        painter.drawPixmap(Rect.right() + 1 - 13, Rect.top() + 2, default_);
    const QListWidgetItem *item = Control->item(Index);
    if (item)
        painter.drawText(QRect(Rect.left() + 15, Rect.top(), Rect.width() - 30, Rect.height()),
                         Qt::AlignLeft | Qt::AlignVCenter, item->text());
}

void ImageLists::disableEntryButtons() {
    const MultibootStateControls &u = s_.Ui;
    for (QAbstractButton *b :
         {u.SBrimuovi, u.TelnetHereSB, u.SBbackup, u.SB_imageSize, u.SBrinomina, u.SBboot})
        enable(b, false);
}

void ImageLists::LB_imgMouseDown(QListWidget *Sender) {
    // The two lists behave as one selection: pressing in one clears the other. A press that leaves
    // nothing selected in the pressed list also switches the entry buttons off, so that they do
    // not act on an entry no longer shown as chosen.
    QListWidget *other = Sender == s_.Ui.LB_img ? s_.Ui.LB_inflash : s_.Ui.LB_img;
    other->clearSelection();
    other->setCurrentRow(-1);
    if (selectedRow(Sender) < 0)
        disableEntryButtons();
}

void ImageLists::LB_imgClick(QListWidget *Sender) {
    const MultibootStateControls &u = s_.Ui;
    const int row = selectedRow(Sender);
    if (row < 0) {
        disableEntryButtons();
    } else if (Sender == u.LB_inflash) {
        // The flash image can be renamed and booted but not removed, backed up or measured here.
        // Booting is offered only when it is not yet the default, and the terminal only when flash
        // is what runs.
        enable(u.SBboot, s_.DefaultEntry != 0);
        enable(u.TelnetHereSB, s_.RunningEntry == 0);
        enable(u.SBrinomina, true);
        enable(u.SBrimuovi, false);
        enable(u.SBbackup, false);
        enable(u.SB_imageSize, false);
    } else {
        enable(u.SBboot, row + 1 != s_.DefaultEntry);
        enable(u.TelnetHereSB, true);
        enable(u.SBrinomina, true);
        enable(u.SBrimuovi, true);
        enable(u.SBbackup, true);
        enable(u.SB_imageSize, true);
    }
    // Set even when no row is selected; SBrinominaClick and TelnetHereStartDir read the row from
    // this list again and stop at -1.
    s_.SelectedList = Sender;
}

QString ImageLists::TelnetHereStartDir() const {
    // The lists tell of the box they were read from only.
    if (!s_.ListsFromConfiguredBox())
        return QString();
    // The flash image has a start folder only while it is the running one, because only then is
    // "/" its own root. An image on the medium has its folder whatever runs. An empty result means
    // there is no folder to start in.
    if (s_.SelectedList == s_.Ui.LB_inflash) {
        if (selectedRow(s_.Ui.LB_inflash) == 0 && s_.RunningEntry == 0)
            return QStringLiteral("/");
        return QString();
    }
    if (s_.SelectedList == s_.Ui.LB_img && !s_.MountPoint.isEmpty()) {
        const int row = selectedRow(s_.Ui.LB_img);
        if (row >= 0)
            return s_.ImageFolder(row);
    }
    return QString();
}

// ---------------------------------------------------------------- delete

void ImageLists::SBrimuoviClick() {
    // Only the medium's list is asked, so a selected flash entry ends here without a question.
    const int row = selectedRow(s_.Ui.LB_img);
    if (row < 0)
        return;
    s_.Prompts.beep(BeepKind::Information);
    const MsgResult r = s_.Prompts.message(MsgKind::Question,
                                           s_.Texts.GetStr(152) + QStringLiteral(" ") + DQ +
                                               s_.ImageName(row) + DQ + QStringLiteral("?"),
                                           MsgButtons::YesNo);
    if (r == MsgResult::Yes)
        MB_DeleteImage(row);
}

namespace {

const QString kUnknownRunning = QStringLiteral(
    "The image that runs on the box is not known: /Image.info names no single entry of the boot "
    "menu. Nothing is deleted; boot the flash image, or search the medium again.");

} // namespace

// Deletes image folder a (counted from 0, boot menu entry a + 1), moves the later folders down by
// one to close the gap and rewrites the boot menu. The running image may be neither deleted nor
// moved. With RunningEntry 3, folder 2 is running: a = 2 is refused as the running image, 0 and 1
// because folder 2 would have to be renamed, and a = 3 is allowed. With RunningEntry 0 the flash
// image runs and no folder is barred.
void ImageLists::MB_DeleteImage(int a) {
    const auto text = [this](int n) { return s_.Texts.GetStr(n); };
    UserPrompts &prompts = s_.Prompts;
    // The refusals for the running image and those in front of it; true when refused.
    const auto refused = [&] {
        if (s_.RunningImageUnknown()) {
            errorWithBeep(prompts, kUnknownRunning);
            return true;
        }
        if (a + 1 == s_.RunningEntry) {
            errorWithBeep(prompts, text(84) + CR + text(85) + CR + CR + text(86));
            return true;
        }
        if (a < s_.RunningEntry - 1) {
            errorWithBeep(prompts, text(87) + CR + text(88) + CR + CR + text(89) + CR + text(90) +
                                       CR + text(91) + CR + CR + text(86));
            return true;
        }
        return false;
    };
    if (!s_.BootMenuLoaded || a < 0 || a >= s_.ImageCount())
        return;
    // This first check spares a session when the lists already rule the delete out. It is repeated
    // after RecheckRunningEntry, which may give another answer.
    if (s_.MenuRewriteRefused() || refused())
        return;

    Session &link = s_.Link;
    s_.setMainWindowEnabled(false);
    // The three guards are destroyed in reverse order on each return and on an exception: the
    // session closer first, then the wait window's, and the one for the main window last.
    MainWindowEnabler enabler(s_);
    s_.showSimpleWait(text(92));
    SimpleWaitCloser waitCloser(s_);
    SessionCloser closer(link);
    if (!link.TempDirAndConnect(false) || !s_.SessionOnListsBox())
        return;
    if (MediumMissing(s_)) {
        link.TempDirAndConnect(true);
        s_.closeSimpleWait();
        errorWithBeep(prompts, MissingMediumText(s_));
        return;
    }

    // What runs now, read in this session: the last search may be old.
    s_.RecheckRunningEntry();
    s_.RepaintLists();
    if (refused())
        return;

    BoxShell shell(link);
    // Taken before the row leaves the list, since ImageCount is one lower afterwards. With three
    // images and a = 1 the check becomes "test -d" of folder 1 && "test -d" of folder 2. A gap
    // found only while renaming would stop the work after the image was already gone.
    const int last = s_.ImageCount() - 1; // the last folder before the delete
    QString check;
    for (int i = a; i <= last; ++i)
        check += (check.isEmpty() ? QString() : QStringLiteral(" && ")) +
                 QStringLiteral("test -d ") + ShellQuote(s_.ImageFolder(i));
    if (!shell.RunOk(check)) {
        link.TempDirAndConnect(true);
        errorWithBeep(prompts, QStringLiteral("The image folders on the medium do not match the "
                                              "boot menu (a folder from ") +
                                   s_.ImageFolder(a) + QStringLiteral(" to ") +
                                   s_.ImageFolder(last) +
                                   QStringLiteral(" is missing). Nothing is deleted; search the "
                                                  "medium again."));
        return;
    }
    const QString folder = ShellQuote(s_.ImageFolder(a));
    // Success needs both a clean end of rm and a folder that no longer exists. The rm may have
    // removed part of the folder before failing, which is why the medium is forgotten here
    // although the boot menu was not touched.
    if (!shell.RunOk(QStringLiteral("rm -rf ") + folder + QStringLiteral(" && test ! -e ") +
                     folder)) {
        link.TempDirAndConnect(true);
        s_.ResetMOUNTPOINT();
        errorWithBeep(prompts, QStringLiteral("The image folder ") + s_.ImageFolder(a) +
                                   QStringLiteral(" could not be deleted completely. The boot "
                                                  "menu is left as it was; search the medium "
                                                  "again."));
        return;
    }

    // From here on the box has changed: a failure leaves the medium forgotten, so that nothing
    // goes on from lists that no longer match it.
    try {
        // takeItem only detaches the item and hands it to the caller, so it has to be deleted
        // here.
        delete s_.Ui.LB_img->takeItem(a);
        const int c = s_.ImageCount();
        // One more than the images that are left, for the flash entry.
        s_.EntryCount = c + 1;
        // Keeps the default on the same image after the shift. Deleting a = 1 of four images turns
        // default 4 into 3 and leaves 1 alone. Default 2, the deleted entry itself, stays 2 and so
        // passes to the image that moves into its place. If the deleted image was the last of
        // three, default 3 is cut to c = 2; if it was the only one, the default becomes 0, the
        // flash image.
        if (s_.DefaultEntry > a + 1)
            --s_.DefaultEntry;
        if (s_.DefaultEntry > c)
            s_.DefaultEntry = c;
        // Runs upwards because each rename frees the name the next one needs: with three images
        // left and a = 1, folder 2 becomes 1, then 3 becomes 2. When the last image was deleted
        // the loop does not run.
        for (int i = a; i <= c - 1; ++i) {
            const QString from = ShellQuote(s_.ImageFolder(i + 1));
            const QString to = ShellQuote(s_.ImageFolder(i));
            // The target must not exist, because mv would otherwise put the folder inside it and
            // still report success.
            if (!shell.RunOk(QStringLiteral("test -d ") + from + QStringLiteral(" && test ! -e ") +
                             to + QStringLiteral(" && mv ") + from + QStringLiteral(" ") + to)) {
                link.TempDirAndConnect(true);
                s_.ResetMOUNTPOINT();
                errorWithBeep(prompts,
                              QStringLiteral("The image was deleted, but the folder ") +
                                  s_.ImageFolder(i + 1) +
                                  QStringLiteral(" could not be renamed to ") + s_.ImageFolder(i) +
                                  QStringLiteral(". The boot menu no longer matches the image "
                                                 "folders and has not been written; check the "
                                                 "medium with the terminal."));
                return;
            }
            link.Pump().runOnce();
        }
        // Written only after all the renames, so that the entry numbers in the menu fit the folder
        // numbers on the medium.
        s_.PrepareAndWriteLcdmenuConf(s_.DefaultEntry, s_.EntryCount, s_.TextAlign, s_.MenuColor);
    } catch (...) {
        s_.ResetMOUNTPOINT();
        throw;
    }
    s_.ShowEntryCount();
    // The delete leaves no entry selected; the buttons wait for the next click.
    s_.Ui.LB_img->clearSelection();
    s_.Ui.LB_img->setCurrentRow(-1);
    disableEntryButtons();
    s_.RepaintLists();
    // An empty answer means the free space could not be read; the display is then left as it is,
    // and the delete still counts as done.
    if (!s_.MB_FREE_SPACE(s_.MountPoint).isEmpty()) {
        s_.ShowFreeSpace();
        prompts.beep(BeepKind::Default);
    }
}

// ---------------------------------------------------------------- rename

void ImageLists::SBrinominaClick() {
    QListWidget *list = s_.SelectedList;
    const int n = selectedRow(list);
    TWAITform *form = s_.waitForm();
    if (n < 0 || !form || !s_.BootMenuLoaded || s_.MenuRewriteRefused())
        return;
    const bool disk = list == s_.Ui.LB_img;
    s_.setMainWindowEnabled(false);
    MainWindowEnabler enabler(s_);

    form->setWindowTitle(s_.Texts.GetStr(141));
    form->LBL1->setText(s_.Texts.GetStr(142));
    form->ImageNameEdit->setVisible(true);
    form->ImageNameOkButton->setVisible(true);
    form->ImageNameEdit->setText(CheckString(list->item(n)->text()));
    {
        // The form is shared with other dialogs, so the name field and its button are hidden again
        // by a destructor, which also runs when runModal throws.
        struct Hide {
            TWAITform *f;
            ~Hide() {
                f->ImageNameEdit->setVisible(false);
                f->ImageNameOkButton->setVisible(false);
            }
        } hide{form};
        s_.Prompts.runModal(form); // however it ends, the rename goes on
    }
    // Read from the field after the dialog has ended, and filtered again because the user may have
    // typed characters that CheckString does not let through.
    const QString name = CheckString(form->ImageNameEdit->text());
    const QString problem = ImageNameProblem(name);
    if (!problem.isEmpty()) {
        errorWithBeep(s_.Prompts, QStringLiteral("The name \"") + name +
                                      QStringLiteral("\" cannot be used. ") + problem);
        return;
    }

    Session &link = s_.Link;
    SessionCloser closer(link);
    if (!link.TempDirAndConnect(false) || !s_.SessionOnListsBox())
        return; // nothing changed, here or on the box
    // What an earlier rename cut short is set right first (it is retried at the next search or
    // rename when that fails too).
    s_.RepairCutRenames();

    QListWidgetItem *item = list->item(n);
    const QString old = item->text();
    const QString folder = disk ? s_.ImageFolder(n) : QString();
    const QString stage = (disk ? QStringLiteral("The image could not be renamed from \"")
                                : QStringLiteral("The flash entry could not be renamed from \"")) +
                          old + QStringLiteral("\" to \"") + name + QStringLiteral("\".");
    // The Image.info files that hold the new name, in the order they were written.
    QStringList written;
    const QString rootInfo = QStringLiteral("/Image.info");
    // Puts them back to the old name; what cannot be put back stays in written.
    const auto rollBack = [&] {
        // Goes backwards so that removeAt does not shift the entries still to be visited. A false
        // result and an exception are treated alike: the file stays in written, and the loop goes
        // on to the next one.
        for (qsizetype i = written.size() - 1; i >= 0; --i) {
            try {
                if (WriteImageInfo(link, written[i] == rootInfo ? QStringLiteral("/") : folder,
                                   old))
                    written.removeAt(i);
            } catch (...) {
            }
        }
    };
    // What the box holds now; a disagreement left behind is noted for the next search or rename.
    const auto holds = [&]() -> QString {
        // Besides building the text, this records a CutRename whenever a file still holds the new
        // name. It must therefore run after rollBack and only once for each failure. The flash
        // entry has no Image.info written here, so for it the list is always empty.
        if (written.isEmpty())
            return disk ? QStringLiteral("Nothing was renamed: the boot menu and the image's "
                                         "Image.info still name it \"") +
                              old + QStringLiteral("\".")
                        : QStringLiteral("Nothing was renamed: the boot menu still names it \"") +
                              old + QStringLiteral("\".");
        s_.CutRenames.append(
            {link.OpenBox(), s_.MountPoint, n, old, name, written.contains(rootInfo)});
        return written.join(QStringLiteral(" and ")) +
               (written.size() == 1 ? QStringLiteral(" holds") : QStringLiteral(" hold")) +
               QStringLiteral(" the new name \"") + name +
               QStringLiteral("\", but the boot menu still names the image \"") + old +
               QStringLiteral("\". The next search or rename sets ") +
               (written.size() == 1 ? QStringLiteral("it") : QStringLiteral("them")) +
               QStringLiteral(" back to \"") + old + QStringLiteral("\".");
    };
    // A step the box reported as failed.
    const auto refuse = [&](const QString &reason) {
        // The roll-back still writes to the box and holds() reports what it could not undo, so
        // both come before TempDirAndConnect(true) and the message.
        rollBack();
        const QString what = holds();
        link.TempDirAndConnect(true);
        errorWithBeep(s_.Prompts, stage + CR + reason + CR + what);
    };

    try {
        // The Image.info files are written before the boot menu, so a failure on the way can be
        // undone by writing the old name into those files again. For the flash entry the name
        // stands only in the boot menu, and this part is skipped.
        if (disk) {
            // The running image carries its name in /Image.info as well: which one runs is
            // read now.
            const bool running = s_.RecheckRunningEntry() == n + 1;
            s_.RepaintLists();
            if (!BoxShell(link).RunOk(QStringLiteral("test -d ") + ShellQuote(folder))) {
                refuse(QStringLiteral("The box has no folder ") + folder + QStringLiteral("."));
                return;
            }
            if (!WriteImageInfo(link, folder, name)) {
                refuse(QStringLiteral("The name could not be written into ") + folder +
                       QStringLiteral("/Image.info."));
                return;
            }
            // Noted only after a reported success, as rollBack and holds() take this list for what
            // really changed on the box.
            written << folder + QStringLiteral("/Image.info");
            if (running) {
                if (!WriteImageInfo(link, QStringLiteral("/"), name)) {
                    refuse(QStringLiteral("The name could not be written into /Image.info, the "
                                          "file of the image that runs."));
                    return;
                }
                written << rootInfo;
            }
        }
        // PrepareAndWriteLcdmenuConf is passed no names, so the new one must stand in the list
        // before the call. If the write fails, the list goes back to the old name, in step with
        // the roll-back of the files.
        item->setText(name);
        try {
            s_.PrepareAndWriteLcdmenuConf(s_.DefaultEntry, s_.EntryCount, s_.TextAlign,
                                          s_.MenuColor);
        } catch (...) {
            item->setText(old);
            throw;
        }
    } catch (const PlatformError &e) {
        // The roll-back comes first, so that the text from holds() describes the box after it.
        // BoxTimeout is a PlatformError and is handled here too.
        rollBack();
        throw StageError(stage + CR + FailureReason(e) + CR + holds());
    }
    // The boot menu and the Image.info files agree on the new name: nothing of an earlier cut
    // rename of this image is left to put back.
    const BoxLogin box = link.OpenBox();
    // Matches the box, the mount point and the folder number together, since another box or medium
    // can have a folder of the same number. Renaming the flash entry removes no notes.
    s_.CutRenames.removeIf([&](const CutRename &cut) {
        return disk && cut.box == box && cut.mountPoint == s_.MountPoint && cut.folder == n;
    });
}

// ---------------------------------------------------------------- boot choice

void ImageLists::SBbootClick() {
    // Row 2 of the medium's list gives entry 3, and the flash row gives entry 0; -1 stays when
    // neither list has a selection.
    int entry = -1;
    QString name;
    const int disk = selectedRow(s_.Ui.LB_img);
    if (disk >= 0) {
        entry = disk + 1;
        name = s_.ImageName(disk);
    } else if (selectedRow(s_.Ui.LB_inflash) == 0) {
        entry = 0;
        name = s_.FlashName();
    }
    if (entry < 0 || !s_.BootMenuLoaded || s_.MenuRewriteRefused())
        return;

    // Declared outside the block so that the answer outlives it: the session closer and the window
    // enabler have run before RIAVVIASOFT starts.
    bool reboot = false;
    {
        s_.setMainWindowEnabled(false);
        MainWindowEnabler enabler(s_);
        Session &link = s_.Link;
        SessionCloser closer(link);
        if (!link.TempDirAndConnect(false) || !s_.SessionOnListsBox() ||
            RefusedForMissingMedium(s_))
            return;
        // The new default is set before the write because it is passed to it. If the write fails,
        // the old number comes back and the lists are repainted, so that the mark does not show a
        // default the box did not take.
        const int previous = s_.DefaultEntry;
        s_.DefaultEntry = entry;
        try {
            s_.PrepareAndWriteLcdmenuConf(s_.DefaultEntry, s_.EntryCount, s_.TextAlign,
                                          s_.MenuColor);
        } catch (...) {
            s_.DefaultEntry = previous;
            s_.RepaintLists();
            throw;
        }
        s_.RepaintLists();
        link.Pump().runOnce();
        const auto text = [this](int n) { return s_.Texts.GetStr(n); };
        // The menu is already written at this point. Answering No only leaves out the restart; the
        // new default stays.
        reboot = s_.Prompts.message(MsgKind::Question,
                                    DQ + name + DQ + QStringLiteral(" ") + text(163) + CR +
                                        text(164) + CR + CR + text(165),
                                    MsgButtons::YesNo) == MsgResult::Yes;
    }
    if (reboot)
        RIAVVIASOFT();
}

// ---------------------------------------------------------------- disk usage

void ImageLists::SB_imageSizeClick() {
    const int i = selectedRow(s_.Ui.LB_img);
    if (i < 0 || s_.MountPoint.isEmpty() || s_.ListsOfOtherBoxRefused())
        return;
    const QString name = s_.ImageName(i);
    const QString folder = s_.ImageFolder(i);
    // These results outlive the block below, so that the messages appear after the session closer
    // and the wait window's closer have run.
    std::optional<long long> size;
    bool noAnswer = false;
    bool mediumMissing = false;
    std::exception_ptr error;
    s_.showSimpleWait(s_.Texts.GetStr(215));
    {
        SimpleWaitCloser waitCloser(s_);
        Session &link = s_.Link;
        SessionCloser closer(link);
        try {
            // mediumMissing is set inside the condition, and only once the connection stands.
            // Without a connection it stays false and size stays empty, which ends in the warning
            // that the size could not be read.
            if (link.TempDirAndConnect(false) && !(mediumMissing = MediumMissing(s_))) {
                BoxShell shell(link);
                // A prompt left over from the login can end the capture before du answers;
                // the answer is then asked for once more.
                for (int attempt = 0; attempt < 2 && !size && !noAnswer; ++attempt) {
                    QString answer;
                    try {
                        // A BoxTimeout is caught right here and not by the outer catch, so a slow
                        // du ends in a warning of its own and not in an exception for the caller.
                        // It also ends the attempts.
                        answer = shell.MarkerAnswer(QStringLiteral("du -s ") + folder, folder,
                                                    QStringLiteral("du"), DuTimeoutMs);
                    } catch (const BoxTimeout &) {
                        // du did not finish in time: no number of it counts.
                        noAnswer = true;
                        break;
                    }
                    // du prints the size in KB, then the folder: only such a line counts.
                    if (const auto kb = DuSizeKb(answer, folder))
                        size = *kb;
                }
            }
        } catch (...) {
            // Kept and thrown again at the end of the method, once the wait window is closed.
            error = std::current_exception();
        }
    }
    // A missing medium comes first because it explains why there is no size. When an exception is
    // pending the warning is left out, so that one failure is not reported twice.
    if (mediumMissing) {
        errorWithBeep(s_.Prompts, MissingMediumText(s_));
    } else if (size) {
        s_.Prompts.beep(BeepKind::Default);
        s_.Prompts.message(MsgKind::Information,
                           name + CR + QString::number(*size) + QStringLiteral(" Kb"));
    } else if (!error) {
        s_.Prompts.beep(BeepKind::Warning);
        s_.Prompts.message(MsgKind::Warning,
                           name + CR +
                               (noAnswer ? QStringLiteral("The box did not answer du in time; the "
                                                          "size of the image is not known.")
                                         : QStringLiteral("The size of the image could not be "
                                                          "read.")));
    }
    if (error)
        std::rethrow_exception(error);
}

} // namespace bl
