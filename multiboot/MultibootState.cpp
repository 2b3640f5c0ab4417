/*
 * Keeps the medium, the two image lists and the entry numbers in step, and lets the boot menu be
 * written only while they describe the box that the session is logged into. ShowMenu fills the
 * lists and numbers, CurrentMenu reads them back, and PrepareAndWriteLcdmenuConf formats that
 * result and uploads it. The refusal methods come before a session is opened, SessionOnListsBox
 * right after, and the writer checks once more by throwing. Forgetting the medium goes through
 * ResetMOUNTPOINT, which leaves the cut renames waiting for RepairCutRenames.
 */
#include "multiboot/MultibootState.h"
#include "core/Errors.h"
#include "core/LocaleTable.h"
#include "core/TempFolder.h"
#include "core/TextHelpers.h"
#include "core/UserPrompts.h"
#include "link/BoxShell.h"
#include "link/LinkErrors.h"
#include "link/LinkView.h"
#include "link/Session.h"
#include "multiboot/ImageInfoFile.h"
#include "widgets/SharedDialogs.h"

#include <QAbstractButton>
#include <QCoreApplication>
#include <QFile>
#include <QLabel>
#include <QListWidget>

namespace bl {

// The link, view, texts and prompts are held by reference and the controls as a copied set of
// pointers, so what they refer to must outlive this object.
MultibootState::MultibootState(Session &link, LinkView &view, const LocaleTable &texts,
                               UserPrompts &prompts, MultibootStateControls controls,
                               TSimpleWaitForm *simpleWait, TWAITform *wait)
    : Link(link), View(view), Texts(texts), Prompts(prompts), Ui(controls),
      SimpleWaitForm(simpleWait), WAITform(wait) {}

QString MultibootState::FlashName() const {
    return Ui.LB_inflash->count() > 0 ? Ui.LB_inflash->item(0)->text() : QString();
}

QStringList MultibootState::ImageNames() const {
    QStringList names;
    for (int i = 0; i < Ui.LB_img->count(); ++i)
        names << Ui.LB_img->item(i)->text();
    return names;
}

int MultibootState::ImageCount() const {
    return Ui.LB_img->count();
}

// QListWidget::item gives null for a row that does not exist, so a negative or too large folder
// number yields an empty name instead of a crash.
QString MultibootState::ImageName(int folder) const {
    const QListWidgetItem *item = Ui.LB_img->item(folder);
    return item ? item->text() : QString();
}

QString MultibootState::ImageFolder(int folder) const {
    return MountPoint + QStringLiteral("/image/") + QString::number(folder);
}

// The names come from the widgets and the rest from the members, so a change must reach both
// before the menu is built. The kept reason is not part of the result.
BootMenu MultibootState::CurrentMenu() const {
    BootMenu menu;
    menu.flashName = FlashName();
    menu.images = ImageNames();
    menu.hasXFree86 = HasXFree86Entry;
    menu.defaultEntry = DefaultEntry;
    menu.textAlign = TextAlign;
    menu.menuColor = MenuColor;
    return menu;
}

// Both lists are emptied first, so a second call replaces the menu instead of appending to it. A
// menu without a flash entry leaves LB_inflash empty, and PrepareAndWriteLcdmenuConf then refuses
// because it wants exactly one item there.
void MultibootState::ShowMenu(const BootMenu &menu, const QString &keptReason) {
    Ui.LB_inflash->clear();
    Ui.LB_img->clear();
    if (menu.hasFlashEntry)
        Ui.LB_inflash->addItem(menu.flashName);
    Ui.LB_img->addItems(menu.images);
    HasXFree86Entry = menu.hasXFree86;
    EntryCount = menu.entryCount();
    DefaultEntry = menu.defaultEntry;
    TextAlign = menu.textAlign;
    MenuColor = menu.menuColor;
    BootMenuLoaded = true;
    BootMenuKeptReason = keptReason;
}

// The unread menu is tested first because an empty kept reason means "writable" only once a menu
// has been loaded. The box is not compared here; MenuRewriteRefused does that before it asks for
// this text.
QString MultibootState::MenuRewriteRefusal() const {
    if (!BootMenuLoaded)
        return QStringLiteral("The boot menu of the medium has not been read yet: search the "
                              "medium again (refresh button) first.");
    if (BootMenuKeptReason.isEmpty())
        return QString();
    return QStringLiteral("The boot menu ") + MountPoint +
           QStringLiteral("/tools/lcdmenu.conf cannot be written back unchanged (") +
           BootMenuKeptReason +
           QStringLiteral("), so it is not written over. Deleting, renaming, choosing the boot "
                          "entry, installing and restoring images wait until it is repaired; the "
                          "image size, the image backup and the terminal work.");
}

QString MultibootState::KeptMenuWarning() const {
    return QStringLiteral("The boot menu ") + MountPoint +
           QStringLiteral("/tools/lcdmenu.conf is shown as it was read, but it cannot be written "
                          "back unchanged: ") +
           BootMenuKeptReason +
           QStringLiteral(". It is left as it is on the box. Deleting, renaming, choosing the "
                          "boot entry, installing and restoring images wait until it is repaired; "
                          "the image size, the image backup and the terminal work.");
}

namespace {

QString describeBox(const BoxLogin &box) {
    return QStringLiteral("the box ") + box.ip + QStringLiteral(" (login \"") + box.login +
           QStringLiteral("\")");
}

} // namespace

// An empty ListsBox never matches, even if the settings were empty too, so lists of unknown origin
// do not pass as belonging to the configured box.
bool MultibootState::ListsFromConfiguredBox() const {
    return !MountPoint.isEmpty() && !ListsBox.isEmpty() && ListsBox == Link.ConfiguredBox();
}

// ResetMOUNTPOINT does not touch these three labels, so they are hidden here; otherwise the page
// would go on showing a medium that is no longer known.
void MultibootState::ForgetListsOfOtherBox() {
    ResetMOUNTPOINT();
    for (QLabel *shown : {Ui.ST_cvautodetect, Ui.IM_usbpen, Ui.IM_hdd})
        if (shown)
            shown->hide();
}

// With no medium known there is nothing that could belong to another box, so the answer is false
// and the caller's own checks have to deal with the missing medium.
bool MultibootState::ListsOfOtherBoxRefused() {
    if (MountPoint.isEmpty() || ListsFromConfiguredBox())
        return false;
    // The text is built before the lists are forgotten, because forgetting them clears ListsBox.
    const QString readFrom =
        ListsBox.isEmpty() ? QStringLiteral("another box") : describeBox(ListsBox);
    ForgetListsOfOtherBox();
    errorWithBeep(Prompts,
                  QStringLiteral("The multiboot medium and its image lists were read from ") +
                      readFrom + QStringLiteral(", but the connection settings now name ") +
                      describeBox(Link.ConfiguredBox()) +
                      QStringLiteral(". Nothing was sent to the box; the lists are forgotten. "
                                     "Open the Multiboot page again to read the box the settings "
                                     "name."));
    return true;
}

// The comparison uses the box actually logged into, not the settings. A caller that gets false
// must stop at once, since its session is closed and the lists are empty.
bool MultibootState::SessionOnListsBox() {
    const BoxLogin open = Link.OpenBox();
    if (!ListsBox.isEmpty() && open == ListsBox)
        return true;
    // The opened box was copied above and is still needed for the message after the session is
    // closed here.
    Link.TempDirAndConnect(true);
    const QString readFrom = ListsBox.isEmpty() ? QStringLiteral("no box") : describeBox(ListsBox);
    ForgetListsOfOtherBox();
    errorWithBeep(Prompts,
                  QStringLiteral("The session is logged into ") + describeBox(open) +
                      QStringLiteral(", but the multiboot medium and its image lists were read "
                                     "from ") +
                      readFrom +
                      QStringLiteral(". Nothing was sent to the box; the lists are forgotten. "
                                     "Open the Multiboot page again to read the box the settings "
                                     "name."));
    return false;
}

// The box is checked first: if it differs, that call has already shown its message and reset the
// menu, and asking for the second reason would add another message about an unread menu.
bool MultibootState::MenuRewriteRefused() {
    if (ListsOfOtherBoxRefused())
        return true;
    const QString why = MenuRewriteRefusal();
    if (why.isEmpty())
        return false;
    errorWithBeep(Prompts, why);
    return true;
}

void MultibootState::AddImage(const QString &name) {
    Ui.LB_img->addItem(name);
    EntryCount = Ui.LB_img->count() + 1;
}

// The image is listed before the write because the writer takes its names from the list. With two
// disk images EntryCount is 3; adding one makes it 4, and makeDefault selects entry 3, which is
// list row 2 and folder 2.
void MultibootState::AddImageToBootMenu(const QString &name, bool makeDefault) {
    const int oldDefault = DefaultEntry;
    AddImage(name);
    if (makeDefault)
        DefaultEntry = EntryCount - 1;
    try {
        PrepareAndWriteLcdmenuConf(DefaultEntry, EntryCount, TextAlign, MenuColor);
    } catch (...) {
        // takeItem hands the item over to the caller, so it must be deleted here. The new image
        // was appended, so the last row is the one to undo.
        if (Ui.LB_img && Ui.LB_img->count() > 0)
            delete Ui.LB_img->takeItem(Ui.LB_img->count() - 1);
        EntryCount = ImageCount() + 1;
        DefaultEntry = oldDefault;
        ShowEntryCount();
        RepaintLists();
        throw;
    }
}

void MultibootState::ShowEntryCount() {
    if (!Ui.ST_immagini)
        return;
    // The XFree86 entry is only mentioned, not counted: three disk images and the flash image show
    // 4, followed by the suffix when that entry exists.
    QString text = Texts.GetStr(74) + QStringLiteral(" ") + QString::number(EntryCount);
    if (HasXFree86Entry)
        text += QStringLiteral(" (XFree86)");
    Ui.ST_immagini->setText(text);
}

void MultibootState::ShowFreeSpace() {
    if (Ui.ST_MBfreeSpace)
        Ui.ST_MBfreeSpace->setText(Texts.GetStr(75) + QStringLiteral(" ") +
                                   QString::number(FreeSpaceKb) + QStringLiteral(" Kb"));
}

// An item view paints its rows on its viewport, so the update has to be requested there.
void MultibootState::RepaintLists() {
    Ui.LB_inflash->viewport()->update();
    Ui.LB_img->viewport()->update();
}

// All checks run before the temporary file and the upload, so a refusal leaves the box's file
// alone. The arguments go into a copy of the menu only; DefaultEntry, TextAlign and MenuColor keep
// their values and the caller sets them.
void MultibootState::PrepareAndWriteLcdmenuConf(int Default, int Count, int TextAlign_,
                                                int MenuColor_) {
    if (MountPoint.isEmpty())
        throw PlatformError(QStringLiteral("No multiboot medium is known."));
    if (ListsBox.isEmpty() || Link.OpenBox() != ListsBox)
        throw PlatformError(QStringLiteral("The boot menu is not written: the session is not "
                                           "logged into the box whose boot menu the lists show."));
    if (!BootMenuLoaded || Ui.LB_inflash->count() != 1)
        throw PlatformError(QStringLiteral(
            "The boot menu of the medium has not been read; it is not written. Search the "
            "medium again first."));
    if (!BootMenuKeptReason.isEmpty())
        throw PlatformError(MenuRewriteRefusal());
    // A count that differs from the lists means the numbers and the lists have drifted apart, for
    // example an image added to the widget without updating EntryCount.
    if (Count != ImageCount() + 1)
        throw PlatformError(QStringLiteral("The boot menu is not written: %1 entries given, the "
                                           "lists hold %2.")
                                .arg(Count)
                                .arg(ImageCount() + 1));
    // With two disk images Count is 3, so 0 to 2 are accepted; -1 passes only with an XFree86
    // entry, and -2, the unknown running image, is refused.
    if (Default >= Count || Default < -1 || (Default == -1 && !HasXFree86Entry))
        throw PlatformError(
            QStringLiteral("The boot menu is not written: entry %1 does not exist.").arg(Default));
    BootMenu menu = CurrentMenu();
    menu.defaultEntry = Default;
    menu.textAlign = TextAlign_;
    menu.menuColor = MenuColor_;
    // The flash name is stored too, so it is checked with the image names. A comma, a control
    // character below 0x20 or anything above 0xff is refused: "é" (0xe9) passes, "€" (0x20ac) does
    // not.
    const QStringList names = QStringList(menu.images) << menu.flashName;
    for (const QString &name : names) {
        for (const QChar c : name) {
            if (c == u',' || c.unicode() < 0x20 || c.unicode() > 0xff)
                throw PlatformError(QStringLiteral("The boot menu is not written: the name \"%1\" "
                                                   "cannot be stored in it.")
                                        .arg(name));
        }
    }
    const QByteArray bytes = FormatLcdmenuConf(menu);
    const QString local = Link.Temp().WriteNewFile(QStringLiteral("lcd"), bytes);
    Link.IdFTP1.Put(local, MountPoint + QStringLiteral("/tools/lcdmenu.conf"));
}

QString MultibootState::MB_FREE_SPACE(const QString &MP, int timeoutMs) {
    BoxShell shell(Link);
    shell.PromptMs = timeoutMs;
    const std::optional<long long> free = shell.FreeSpaceKb(MP);
    if (!free)
        return QString();
    // Reached only with a value in hand; after a failed reading FreeSpaceKb still holds the
    // earlier figure, so callers must look at the returned text before showing it.
    FreeSpaceKb = *free;
    return QString::number(*free);
}

std::optional<QString> MultibootState::ReadImageInfo(const QString &path) {
    const QString local = Link.Temp().file(QStringLiteral("Image.info"));
    // Downloads of every Image.info share this local name, so the previous one is removed to keep
    // it from being read as the new one.
    QFile::remove(local);
    Link.IdFTP1.Get(path, local);
    QFile file(local);
    if (!file.open(QIODevice::ReadOnly))
        throw PlatformError(
            QStringLiteral("Cannot open file \"%1\". %2").arg(local, file.errorString()));
    return ImageInfoName(file.read(4096));
}

// Suppose the menu kept "A" while the files already hold "B": each file that still says "B" is set
// back to "A", and one holding any other name is left alone. The index advances only past entries
// that stay, since removing one moves the next into its place.
QString MultibootState::RepairCutRenames(std::optional<QString> *runningName) {
    QStringList left;
    for (qsizetype i = 0; i < CutRenames.size();) {
        // A copy, because removeAt would leave a reference into the list dangling.
        const CutRename cut = CutRenames[i];
        // Renames of another box or medium stay queued untouched until a session on that box with
        // that medium comes along.
        if (cut.box != Link.OpenBox() || cut.mountPoint != MountPoint) {
            ++i;
            continue;
        }
        // The boot menu took the new name after all, or the lists have changed since: nothing
        // of this rename is left to put back.
        if (cut.folder >= ImageCount() || ImageName(cut.folder) != cut.menuName) {
            CutRenames.removeAt(i);
            continue;
        }
        QStringList still;
        const auto setBack = [&](const QString &folder, const QString &path) {
            try {
                if (ReadImageInfo(path) == cut.writtenName &&
                    !WriteImageInfo(Link, folder, cut.menuName))
                    still << path;
            } catch (const FtpError &) {
                // The box has no such file (any more): it holds no wrong name.
            } catch (const PlatformError &) {
                still << path;
            }
        };
        setBack(ImageFolder(cut.folder), ImageFolder(cut.folder) + QStringLiteral("/Image.info"));
        if (cut.root) {
            std::optional<QString> running;
            try {
                running = ReadRunningName();
            } catch (const PlatformError &) {
                still << QStringLiteral("/Image.info");
            }
            // An empty optional equals no name, so a missing or unreadable /Image.info is not
            // written. The unreadable case has already been noted as still open.
            if (running == cut.writtenName) {
                setBack(QStringLiteral("/"), QStringLiteral("/Image.info"));
                // The caller's copy changes only if the file was really set back;
                // RunningEntryFromName can then match it against the menu's name instead of the
                // abandoned one.
                if (!still.contains(QStringLiteral("/Image.info")) && runningName &&
                    *runningName == cut.writtenName)
                    *runningName = cut.menuName;
            }
        }
        if (still.isEmpty()) {
            CutRenames.removeAt(i);
            continue;
        }
        left << still.join(QStringLiteral(" and ")) + QStringLiteral(" still hold \"") +
                    cut.writtenName + QStringLiteral("\", the boot menu \"") + cut.menuName +
                    QStringLiteral("\"");
        ++i;
    }
    return left.join(QStringLiteral("; "));
}

std::optional<QString> MultibootState::ReadRunningName() {
    // Cleared so that names from an earlier listing cannot hide a failed one from the empty test
    // below.
    Link.RemoteList.clear();
    Link.GetRemoteDirLIST(QStringLiteral("/"));
    // The root folder is never empty: an empty list means it could not be read, and taking that
    // for "no Image.info" would let a running disk image count as the flash image.
    if (Link.RemoteList.isEmpty())
        throw PlatformError(QStringLiteral("The box's root folder could not be listed."));
    if (!Link.RemoteList.contains(QStringLiteral("Image.info")))
        return std::nullopt;
    const QString local = Link.Temp().file(QStringLiteral("Image.info"));
    QFile::remove(local);
    Link.IdFTP1.Get(QStringLiteral("/Image.info"), local, MaxImageInfoBytes);
    QFile file(local);
    if (!file.open(QIODevice::ReadOnly))
        throw PlatformError(
            QStringLiteral("Cannot open file \"%1\". %2").arg(local, file.errorString()));
    return ImageInfoIdentity(file.readAll());
}

// No name means the flash image, entry 0. A name is matched against the current lists, so the
// result is valid only until they change.
int MultibootState::RunningEntryFromName(const std::optional<QString> &runningName) const {
    if (!runningName)
        return 0;
    return RunningEntryFor(CurrentMenu(), *runningName);
}

int MultibootState::RecheckRunningEntry() {
    // If the reading throws, the assignment does not happen and RunningEntry keeps its old value,
    // so a caller must not carry on with it after an error.
    RunningEntry = RunningEntryFromName(ReadRunningName());
    return RunningEntry;
}

void MultibootState::ResetMOUNTPOINT() {
    MountPoint.clear();
    if (Ui.ST_MBfreeSpace)
        Ui.ST_MBfreeSpace->clear();
    for (QAbstractButton *b :
         {Ui.SBrimuovi, Ui.SBbackup, Ui.SB_imageSize, Ui.SBboot, Ui.TelnetHereSB, Ui.SBrinomina})
        if (b)
            b->setEnabled(false);
    Ui.LB_img->clear();
    Ui.LB_inflash->clear();
    if (Ui.ST_immagini)
        Ui.ST_immagini->setText(Texts.GetStr(73));
    // The entry numbers are left over from the old menu; this flag is what keeps them from being
    // written or taken as current.
    BootMenuLoaded = false;
    BootMenuKeptReason.clear();
    SelectedList = nullptr;
    ListsBox = BoxLogin();
}

void MultibootState::setMainWindowEnabled(bool enabled) {
    View.setMainWindowEnabled(enabled);
}

TSimpleWaitForm *MultibootState::simpleWaitForm() const {
    return SimpleWaitForm;
}

TWAITform *MultibootState::waitForm() const {
    return WAITform;
}

void MultibootState::showSimpleWait(const QString &text) {
    TSimpleWaitForm *form = simpleWaitForm();
    if (!form)
        return;
    form->LBL_simplewait->setText(text);
    form->show();
    // Lets the box be painted before the caller starts work that blocks the event loop. Other
    // waiting events are handled here too, so slots may run before this returns.
    QCoreApplication::processEvents();
}

void MultibootState::closeSimpleWait() {
    if (TSimpleWaitForm *form = simpleWaitForm())
        form->close();
}

} // namespace bl
