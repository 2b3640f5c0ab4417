#pragma once
// The Multiboot section's shared state: the medium (MountPoint, MediumName), the boot menu as the
// two image lists show it (LB_inflash: the flash image; LB_img: the disk images in folder order),
// the entry numbers, the free space, and the routines every multiboot operation uses on it:
// PrepareAndWriteLcdmenuConf, MB_FREE_SPACE, ResetMOUNTPOINT and RecheckRunningEntry.
//
// One instance per window; the section's other classes (the medium search, the list operations,
// the plug-in install, the image install, backup and restore, the USB stick) take it by reference.
//
// Entry numbers: 0 the flash image, k (1, 2, ...) the disk image in LB_img item k - 1 and in the
// folder MountPoint + "/image/" + (k - 1), -1 the XFree86 entry, RunningUnknown (-2, RunningEntry
// only) when /Image.info names no single entry. Everything that deletes on the box refuses while
// the running image is unknown, and re-reads it in its own session first (RecheckRunningEntry).
//
// The medium and the lists belong to the box they were read from (ListsBox): the page reads the
// box again when the settings name another, and an operation on the lists checks the box before
// it starts (MenuRewriteRefused or ListsOfOtherBoxRefused) and again in its session
// (SessionOnListsBox).
//
// A change of the boot menu: check BootMenuLoaded and MenuRewriteRefused, open the session, check
// SessionOnListsBox, change the lists and the numbers (AddImage, DefaultEntry, ...), then
// PrepareAndWriteLcdmenuConf(DefaultEntry, EntryCount, TextAlign, MenuColor) inside that session.
// New image folders take NextFolderNumber().
#include "core/ConnectionSettings.h"
#include "core/SectionBase.h"
#include "multiboot/BootMenu.h"

#include <QString>
#include <QStringList>
#include <functional>
#include <optional>

class QAbstractButton;
class QLabel;
class QListWidget;

namespace bl {

class LinkView;
class LocaleTable;
class Session;
class TSimpleWaitForm;
class TWAITform;
class UserPrompts;

// The Multiboot page's controls that the shared state drives; the window fills it.
struct MultibootStateControls {
    QListWidget *LB_inflash = nullptr;
    QListWidget *LB_img = nullptr;
    QLabel *ST_immagini = nullptr;
    QLabel *ST_MBfreeSpace = nullptr;
    // The entry buttons; ResetMOUNTPOINT disables them.
    QAbstractButton *SBrimuovi = nullptr;
    QAbstractButton *SBbackup = nullptr;
    QAbstractButton *SB_imageSize = nullptr;
    QAbstractButton *SBboot = nullptr;
    QAbstractButton *TelnetHereSB = nullptr;
    QAbstractButton *SBrinomina = nullptr;
    // What shows the medium found (its text and its two icons); hidden when the lists are
    // forgotten because the settings name another box.
    QLabel *ST_cvautodetect = nullptr;
    QLabel *IM_usbpen = nullptr;
    QLabel *IM_hdd = nullptr;
};

// A rename cut short after it had written the new name into an image's Image.info (and the
// running image's /Image.info) but before the boot menu took it: the two disagree until the
// Image.info files are set back to the name the boot menu kept.
struct CutRename {
    BoxLogin box;
    QString mountPoint;
    int folder = 0;
    QString menuName;    // the name the boot menu kept
    QString writtenName; // the name left in the Image.info files
    bool root = false;   // /Image.info may hold writtenName too
};

class MultibootState {
public:
    static constexpr int RunningUnknown = RunningUnknownEntry;

    // The two lists must be given; the other controls may be null. The shared dialogs may be
    // null in tests that show none.
    MultibootState(Session &link, LinkView &view, const LocaleTable &texts, UserPrompts &prompts,
                   MultibootStateControls controls, TSimpleWaitForm *simpleWait, TWAITform *wait);

    // --- what the section shares
    Session &Link;
    LinkView &View; // the main window's enabling
    const LocaleTable &Texts;
    UserPrompts &Prompts;
    MultibootStateControls Ui;
    // The shared dialogs (may be null in tests); use simpleWaitForm() and waitForm().
    TSimpleWaitForm *const SimpleWaitForm;
    TWAITform *const WAITform;
    TSimpleWaitForm *simpleWaitForm() const;
    TWAITform *waitForm() const;

    // "/mnt/usb" or "/hdd"; empty while no medium is known.
    QString MountPoint;
    // "usb stick" or "hard disk": set by a successful search, never cleared.
    QString MediumName;
    int RunningEntry = 0;
    int DefaultEntry = 0;
    // The flash image plus the disk images: LB_img count + 1 while the boot menu is loaded.
    int EntryCount = 0;
    int TextAlign = 0;
    int MenuColor = 0;
    bool HasXFree86Entry = false;
    // Free space in KB of the medium last asked by MB_FREE_SPACE.
    long long FreeSpaceKb = 0;
    // The lists mirror the medium's lcdmenu.conf. False while no medium is known, after the
    // plug-in install that the search offers (the medium is known, its menu not read) and when
    // the file could not be understood: then nothing may write the boot menu.
    bool BootMenuLoaded = false;
    // Set while the lists show a boot menu that cannot be written back unchanged: why (as
    // ParseLcdmenuConf gives it). The lists are shown and what does not rewrite the menu runs;
    // PrepareAndWriteLcdmenuConf refuses.
    QString BootMenuKeptReason;
    // The list clicked last (LB_inflash or LB_img), null before the first click.
    QListWidget *SelectedList = nullptr;
    // The box (address and login) the medium and the lists were read from; empty while no
    // medium is known. Everything that acts on the lists acts only on this box.
    BoxLogin ListsBox;
    // Renames cut short whose Image.info files still wait to be set back; kept across
    // ResetMOUNTPOINT, so that the next search repairs them.
    QList<CutRename> CutRenames;

    bool RunningImageUnknown() const { return RunningEntry == RunningUnknown; }
    // A medium is known and the connection settings still name the box it was read from.
    bool ListsFromConfiguredBox() const;
    // For an operation that acts on the lists, before it does anything: when a medium is known
    // but the settings name another box than the one it was read from, forgets the medium
    // (ForgetListsOfOtherBox), says so and gives true.
    bool ListsOfOtherBoxRefused();
    // Right after an operation on the lists has opened its session: true when the session is
    // logged into the box the lists were read from. Otherwise closes the session, forgets the
    // medium, says so and gives false; nothing has been sent.
    bool SessionOnListsBox();
    // ResetMOUNTPOINT, and the medium's text and icons hidden.
    void ForgetListsOfOtherBox();
    // For an operation that rewrites the boot menu, before it does anything: true, after an error
    // message that says why and what still works, when the lists belong to another box than the
    // one the settings name (ListsOfOtherBoxRefused), the menu is not read or is kept as it is.
    bool MenuRewriteRefused();
    // The text of that refusal (empty when the menu can be written).
    QString MenuRewriteRefusal() const;
    // The warning the search shows for a kept menu: which operations wait for its repair.
    QString KeptMenuWarning() const;

    // --- the lists
    QString FlashName() const; // LB_inflash's item, empty when none
    QStringList ImageNames() const;
    int ImageCount() const;
    QString ImageName(int folder) const;
    // MountPoint + "/image/" + folder.
    QString ImageFolder(int folder) const;
    // The folder a new image goes to: the number of disk images listed.
    int NextFolderNumber() const { return ImageCount(); }
    // The boot menu the lists and numbers describe now.
    BootMenu CurrentMenu() const;
    // Puts a boot menu into the lists and numbers (EntryCount, DefaultEntry, TextAlign,
    // MenuColor, HasXFree86Entry); BootMenuLoaded := true; BootMenuKeptReason := keptReason.
    // RunningEntry is left alone.
    void ShowMenu(const BootMenu &menu, const QString &keptReason = QString());
    // Appends a disk image to LB_img; EntryCount := LB_img count + 1.
    void AddImage(const QString &name);
    // Adds a new image at the end of the list (as the default entry when makeDefault) and writes
    // the boot menu; when the write fails the list and the default are put back and the error
    // passes on.
    void AddImageToBootMenu(const QString &name, bool makeDefault);
    // ST_immagini := text 74 + " " + EntryCount [+ " (XFree86)"].
    void ShowEntryCount();
    // ST_MBfreeSpace := text 75 + " " + FreeSpaceKb + " Kb".
    void ShowFreeSpace();
    void RepaintLists();

    // --- on the box (a session must be open)
    // Writes lcdmenu.conf from the lists to MountPoint + "/tools/lcdmenu.conf" (via TempDir
    // "lcd"). Raises PlatformError, writing nothing, when the session is not logged into the box
    // the lists were read from, when the boot menu is not loaded, when Count is not LB_img
    // count + 1, or when Default names no entry; the FTP client's errors as they come.
    void PrepareAndWriteLcdmenuConf(int Default, int Count, int TextAlign, int MenuColor);
    // The free space in KB of the file system mounted exactly on MP, from df (BoxShell::
    // FreeSpaceKb, its wait bounded by timeoutMs: BoxTimeout when df does not answer); empty when
    // it cannot be read. Sets FreeSpaceKb when it could.
    QString MB_FREE_SPACE(const QString &MP, int timeoutMs = 60 * 1000);
    // Reads /Image.info again and sets RunningEntry from it against the lists: 0 when the box's
    // root holds none, the matching entry, or RunningUnknown. Raises PlatformError when the root
    // folder cannot be listed or the file cannot be read.
    int RecheckRunningEntry();
    // The name in /Image.info, or none when the box's root holds no Image.info (the flash image
    // runs). A first line without "name=" gives that line after a line feed, which no entry's
    // name can equal. Raises PlatformError as RecheckRunningEntry. Downloads into TempDir
    // "Image.info" (replacing it); one larger than MaxImageInfoBytes raises OversizeError.
    std::optional<QString> ReadRunningName();
    // The largest Image.info that is read: the file holds a line or two.
    static constexpr qint64 MaxImageInfoBytes = 64 * 1024;
    // RunningEntry for what ReadRunningName gave, against the lists as they are now.
    int RunningEntryFromName(const std::optional<QString> &runningName) const;
    // The name in the first line of the box file path ("name=" + name), none when it does not
    // start so. Raises PlatformError when it cannot be downloaded or read. Downloads into
    // TempDir "Image.info" (replacing it).
    std::optional<QString> ReadImageInfo(const QString &path);
    // Sets the Image.info files of the cut renames on this session's box and medium back to the
    // names the lists (as just read from the boot menu) give them, where they still hold the
    // name the rename left; what already agrees, or no longer matches the lists, is dropped.
    // runningName (what /Image.info held) follows a repaired /Image.info. Empty when nothing is
    // left to repair; otherwise what still disagrees, for a message. Raises nothing.
    QString RepairCutRenames(std::optional<QString> *runningName = nullptr);

    // --- no session needed
    // Forgets the medium: MountPoint := "", lists cleared, entry buttons disabled, ST_immagini
    // text 73, ST_MBfreeSpace cleared, BootMenuLoaded := false, BootMenuKeptReason cleared,
    // SelectedList := null, ListsBox cleared. The numbers
    // and MediumName keep their values.
    void ResetMOUNTPOINT();

    // The main window's enabling (the session does it too while it is open).
    void setMainWindowEnabled(bool enabled);
    // The wait box: line := text, shown; and closed.
    void showSimpleWait(const QString &text);
    void closeSimpleWait();
};

// Closes the simple wait box when it goes out of scope.
class SimpleWaitCloser {
public:
    explicit SimpleWaitCloser(MultibootState &state) : state_(state) {}
    ~SimpleWaitCloser() { state_.closeSimpleWait(); }
    SimpleWaitCloser(const SimpleWaitCloser &) = delete;
    SimpleWaitCloser &operator=(const SimpleWaitCloser &) = delete;

private:
    MultibootState &state_;
};

// Enables the main window when it goes out of scope.
class MainWindowEnabler {
public:
    explicit MainWindowEnabler(MultibootState &state) : state_(state) {}
    ~MainWindowEnabler() { state_.setMainWindowEnabled(true); }
    MainWindowEnabler(const MainWindowEnabler &) = delete;
    MainWindowEnabler &operator=(const MainWindowEnabler &) = delete;

private:
    MultibootState &state_;
};

} // namespace bl
