/*
 * Saves a disk image of the box as a local archive and brings such an archive back as a new image.
 * A backup lets the box's tar pack the image folder, downloads the tar file and wraps it in an
 * archive; a restore checks and unpacks the archive, uploads the tar file, unpacks it into a new
 * folder and changes the boot menu last. Both use the session's one command channel, whose TarMode
 * and TarErrorLine follow the running tar, and both rely on the shell standing in the right folder
 * when tar starts. Refusals show a message and return, while failures are thrown up to
 * SBbackupClick or Multiboot_Restore.
 */
#include "multiboot/ImageBackup.h"
#include "archive/ArchiveFormat.h"
#include "archive/TUnZip.h"
#include "archive/TZip.h"
#include "core/LocaleTable.h"
#include "core/TempFolder.h"
#include "core/TextHelpers.h"
#include "core/UserPrompts.h"
#include "link/BoxShell.h"
#include "link/CommandChannel.h"
#include "link/LinkErrors.h"
#include "link/Session.h"
#include "multiboot/ImageBackupTar.h"
#include "multiboot/ImageNames.h"
#include "multiboot/Leftovers.h"
#include "multiboot/MediumPresence.h"
#include "multiboot/MultibootState.h"
#include "widgets/SharedDialogs.h"

#include <QCheckBox>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QProgressBar>
#include <QPushButton>
#include <QRegularExpression>
#include <optional>

namespace bl {

namespace {

const QString kHdd = QStringLiteral("/hdd");
const QString kUsb = QStringLiteral("/mnt/usb");
const QString kEntryName = QStringLiteral("imgbkp");

QString kb(long long value) {
    return QString::number(value) + QStringLiteral(" Kb");
}

// The archive classes take std::string paths; encodeName gives the bytes in the encoding Qt uses
// for file names.
std::string localPath(const QString &path) {
    return QFile::encodeName(QDir::toNativeSeparators(path)).toStdString();
}

// The names of the archive's local entries, walked from offset 52; nothing when the walk does
// not reach the central directory or the end record cleanly.
std::optional<QStringList> ArchiveEntryNames(const QString &path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly) || !file.seek(archive::kArchiveHeaderSize))
        return std::nullopt;
    QStringList names;
    // The bound ends the walk on a file with a huge number of tiny records; reaching it counts as
    // a failed walk.
    for (int guard = 0; guard < 100000; ++guard) {
        const QByteArray sig = file.read(4);
        if (sig.size() < 4)
            return std::nullopt;
        const auto *p = reinterpret_cast<const std::uint8_t *>(sig.constData());
        const std::uint32_t value = archive::getLe32(p);
        // Either signature ends the list cleanly. An archive without local entries gives an empty
        // list, not a missing one.
        if (value == archive::kCentralSignature || value == archive::kEndSignature)
            return names;
        if (value != archive::kLocalSignature)
            return std::nullopt;
        const QByteArray rest = file.read(archive::LocalHeader::kSize);
        if (rest.size() < static_cast<qsizetype>(archive::LocalHeader::kSize))
            return std::nullopt;
        const archive::LocalHeader h =
            archive::LocalHeader::decode(reinterpret_cast<const std::uint8_t *>(rest.constData()));
        const QByteArray name = file.read(h.nameLength);
        if (name.size() < h.nameLength)
            return std::nullopt;
        names << QString::fromLatin1(name);
        // The position is just behind the name, so this skips the extra field and the packed data.
        // A record that claims more data than the file has does not pass: either the seek fails or
        // the next read brings fewer than four bytes.
        if (!file.seek(file.pos() + h.extraLength + h.compressedSize))
            return std::nullopt;
    }
    return std::nullopt;
}

// A stored entry name that the restore accepts: a plain file name.
bool plainEntryName(const QString &name) {
    // Backslash and colon are refused besides the slash because they separate folders and drives
    // on Windows. A name that passes can only mean a file directly inside the extraction folder.
    return !name.isEmpty() && name != QLatin1String(".") && name != QLatin1String("..") &&
           !name.contains(u'/') && !name.contains(u'\\') && !name.contains(u':') &&
           !name.contains(QChar(0));
}

// Hides GA and closes the wait dialog however the scope is left.
class WaitFormCloser {
public:
    // The form is not owned and may be null, in which case nothing is closed.
    explicit WaitFormCloser(TWAITform *form) : form_(form) {}
    ~WaitFormCloser() {
        if (form_) {
            form_->GA->hide();
            form_->close();
        }
    }
    WaitFormCloser(const WaitFormCloser &) = delete;
    WaitFormCloser &operator=(const WaitFormCloser &) = delete;

private:
    TWAITform *form_;
};

// Removes a local folder however the scope is left (before the session removes TempDir).
struct LocalFolderRemover {
    QString dir;
    ~LocalFolderRemover() {
        // The test matters: a QDir made from an empty path means the current folder, and that
        // would be removed.
        if (!dir.isEmpty())
            QDir(dir).removeRecursively();
    }
};

// Puts the shared wait dialog into a known state: the controls for entering a name and for
// formatting are hidden, and the bar is at 0 and out of sight until showBar brings it up. A null
// form is accepted here and in the two helpers below.
void showProgressForm(TWAITform *w, const QString &caption, const QString &line) {
    if (!w)
        return;
    w->setWindowTitle(caption);
    w->LBL1->setText(line);
    w->ImageNameEdit->hide();
    w->ImageNameOkButton->hide();
    w->RGFormatusb->hide();
    w->GA->setValue(0);
    w->GA->hide();
    w->show();
}

void setLine(TWAITform *w, const QString &text) {
    if (w)
        w->LBL1->setText(text);
}

void showBar(TWAITform *w, bool on) {
    if (w)
        w->GA->setVisible(on);
}

} // namespace

// A negative figure means that the medium has no usable free space value. A tie goes to the hard
// disk: 5000 and 5000 give the hard disk, 5000 and 5001 the usb stick, -1 and 0 the usb stick.
std::optional<TarTarget> ChooseTarTarget(long long H, long long U) {
    const TarTarget hdd{kHdd, QStringLiteral("hard disk"), H};
    const TarTarget usb{kUsb, QStringLiteral("usb stick"), U};
    if (H < 0 && U < 0)
        return std::nullopt;
    if (H < 0)
        return usb;
    if (U < 0)
        return hdd;
    return U > H ? usb : hdd;
}

QString ArchiveFileName(const QString &imageName) {
    QString name = imageName;
    // Separators and control characters become underscores, so "a/b" is proposed as "a_b" and
    // cannot point into another folder.
    for (QChar &c : name)
        if (c == u'/' || c == u'\\' || c.category() == QChar::Other_Control)
            c = u'_';
    // True for names made of dots alone and also for an empty name, where both sides are 0.
    // Neither could serve as a file name.
    if (name.count(u'.') == name.size())
        return QStringLiteral("image");
    return name;
}

QString TarTargetQuestion(const QString &head, const QString &sizeLabel, const QString &spaceLabel,
                          const QString &targetLabel, const QString &imageName, long long sizeKb,
                          long long H, long long U, const TarTarget &target) {
    QString text = head + QStringLiteral(" ") + DQ + imageName + DQ + CR + CR + sizeLabel +
                   QStringLiteral(": ") + kb(sizeKb) + CR + CR;
    // With one medium there is no choice to explain, so only its free space is shown. With two,
    // both figures and the chosen target are listed. The caller must pass at least one figure that
    // is not negative.
    if (H < 0 || U < 0) {
        text += spaceLabel + QStringLiteral(" ") + target.name + QStringLiteral(": ") +
                kb(target.freeKb) + CR;
    } else {
        text += spaceLabel + QStringLiteral(" hard disk: ") + kb(H) + CR + spaceLabel +
                QStringLiteral(" usb stick: ") + kb(U) + CR + CR + targetLabel +
                QStringLiteral(" ") + target.name;
    }
    return text;
}

ImageBackup::ImageBackup(MultibootState &state, archive::TZip &zip, archive::TUnZip &unzip,
                         std::function<QString(const QString &proposedPath)> SaveImageDialog)
    : SaveImageDialog(std::move(SaveImageDialog)), s_(state), zip_(zip), unzip_(unzip) {
    // The member has to be named through this: the parameter of the same name has already been
    // moved from.
    requireHook(this->SaveImageDialog, "SaveImageDialog");
}

// An answer that is not a whole number becomes -1, the value that the callers and ChooseTarTarget
// read as a medium that cannot be used.
long long ImageBackup::freeKb(BoxShell &shell, const QString &mountPoint) {
    bool ok = false;
    const long long value = s_.MB_FREE_SPACE(mountPoint, shell.PromptMs).toLongLong(&ok);
    return ok ? value : -1;
}

// ---------------------------------------------------------------- backup

void ImageBackup::SBbackupClick() {
    // The text tells the user what still holds after a failure. It starts with nothing written,
    // and makeArchive replaces it once the archive has been checked, so a late error does not deny
    // a good backup.
    backupHolds_ = QStringLiteral("The images on the ") + s_.MediumName +
                   QStringLiteral(" were not changed; no backup archive was written.");
    try {
        backupImage();
    } catch (...) {
        RethrowAsStageError(QStringLiteral("error while backup"), backupHolds_);
    }
}

long long ImageBackup::imageSizeKb(BoxShell &shell, const QString &folder) {
    // du's answer comes back behind a marker that the echo of the command line cannot hold
    // (the box echoes typed text in pieces, and a piece of "du -s <folder>" without the "-s"
    // would pass for the answer); it must be the size in KB, blanks, the folder.
    const QString marker = QStringLiteral("@DU=");
    const QString answer = shell.MarkerAnswer(
        MarkerEcho(marker, QStringLiteral("$(du -s ") + folder + QStringLiteral(")")), marker,
        QStringLiteral("du"), LongMs);
    // The folder is escaped because it is matched literally, and a slash after it is allowed.
    // "@DU=51200 <folder>/" gives 51200, while an answer that names another folder or has more
    // text behind it is refused.
    const QRegularExpression duAnswer(QStringLiteral("@DU=(\\d+)\\s+") +
                                      QRegularExpression::escape(folder) +
                                      QStringLiteral("/?\\s*$"));
    const QRegularExpressionMatch du = duAnswer.match(answer);
    // Without a size there is nothing to compare the free space with, so the backup stops before
    // anything is packed.
    if (!du.hasMatch())
        throw PlatformError(QStringLiteral("The box did not report the size of ") + folder);
    return Clean_StrToInt(du.captured(1));
}

// Packs the shell's current folder, so the caller must have entered the image folder. The caller
// also clears TarErrorLine and sets TarMode to 1 beforehand; otherwise the wait would end at once
// or an old message would count as this tar's.
void ImageBackup::packOnBox(BoxShell &shell, const QString &tar) {
    CommandChannel &ch = s_.Link.Channel;
    ch.TelnetString(QStringLiteral("tar -cvf ") + tar + QStringLiteral(" ."), true);
    ch.WaitWhile([&ch] { return ch.TarMode > 0; }, LongMs, QStringLiteral("tar"));
    ch.TarMode = 0;
    // Asked for before any other command goes out, since that command's status would take the
    // place of tar's.
    const int status = shell.LastStatus();
    // The box's tar ends with status 0 after a skipped member or a full medium: any message
    // of its own means the tar file is not the whole image.
    if (status != 0 || !ch.TarErrorLine.isEmpty())
        throw PlatformError(QStringLiteral("The box could not pack the whole image (") +
                            (ch.TarErrorLine.isEmpty()
                                 ? QStringLiteral("tar exit status ") + QString::number(status)
                                 : Excerpt(ch.TarErrorLine, 200)) +
                            QStringLiteral("); no backup was made."));
}

// Fetches the tar file into the session's temporary folder and returns the local path. It also
// sets the signature, name and size on zip_, so it must run before makeArchive calls Compress.
QString ImageBackup::downloadTar(BoxShell &shell, TWAITform *w, const QString &tar,
                                 const QString &imageName) {
    Session &link = s_.Link;
    link.TransferTotal = link.IdFTP1.Size(tar);
    zip_.SetSignature(archive::kMultibootBackupSignature);
    zip_.SetImageName(imageName.toLatin1().toStdString());
    zip_.ImageSize = static_cast<std::int32_t>(link.TransferTotal);

    setLine(w, s_.Texts.GetStr(223));
    link.Channel.TarMode = 2;
    showBar(w, true);
    const QString local = link.Temp().file(kEntryName);
    // A file left from an earlier backup must not be what the size check below measures.
    QFile::remove(local);
    {
        // The small struct switches the progress off again even when Get throws.
        link.FtpProgressOn = true;
        struct Off {
            Session &l;
            ~Off() { l.FtpProgressOn = false; }
        } off{link};
        // No byte more than the box announced for the tar.
        link.IdFTP1.Get(tar, local, link.TransferTotal >= 0 ? link.TransferTotal : -1);
    }
    // The box's count of the tar, also where its FTP server reports no size.
    const qint64 onBox = link.TransferTotal >= 0 ? link.TransferTotal : shell.FileSize(tar);
    // A transfer that stopped early can leave a shorter file without an error, so the size on disk
    // decides, not the return of Get.
    const qint64 got = QFileInfo(local).size();
    if (got != onBox)
        throw PlatformError(QStringLiteral("The tar file was not downloaded completely (") +
                            QString::number(got) + QStringLiteral(" of ") + QString::number(onBox) +
                            QStringLiteral(" bytes)."));
    return local;
}

// Runs the backup from packing to the final report. The tar file on the box is removed on success
// and on failure alike; tarSent tells the handler whether that is still to be done.
void ImageBackup::makeArchive(BoxShell &shell, TWAITform *w, const QString &tar,
                              const QString &imageName, const QString &archivePath) {
    const LocaleTable &t = s_.Texts;
    UserPrompts &prompts = s_.Prompts;
    CommandChannel &ch = s_.Link.Channel;
    bool tarSent = false;
    try {
        ch.TarErrorLine.clear();
        ch.TarMode = 1;
        // Set before tar starts, because a tar that fails halfway can leave a partial file behind.
        tarSent = true;
        packOnBox(shell, tar);
        const QString local = downloadTar(shell, w, tar, imageName);
        const qint64 got = QFileInfo(local).size();

        setLine(w, t.GetStr(224));
        zip_.Overwrite = true;
        // The archive writer puts the archive in place only when it is complete.
        if (!zip_.Compress(localPath(archivePath), {localPath(local)}, ""))
            throw PlatformError(QStringLiteral("The backup archive ") + archivePath +
                                QStringLiteral(" could not be written."));
        // Read back: a multiboot backup whose entry holds the whole tar file.
        const std::optional<archive::ArchiveHeaderInfo> check =
            archive::ReadArchiveHeader(localPath(archivePath));
        // The recorded size of the first entry must equal the downloaded size. An archive that
        // fails this is deleted, so that it is not taken for a backup later.
        if (!check || check->firstEntrySize != got) {
            QFile::remove(archivePath);
            throw PlatformError(
                QStringLiteral("The backup archive ") + archivePath +
                (!check ? QStringLiteral(" cannot be read back as a multiboot backup")
                        : QStringLiteral(" records ") + QString::number(check->firstEntrySize) +
                              QStringLiteral(" bytes for the image, but ") + QString::number(got) +
                              QStringLiteral(" were downloaded")) +
                QStringLiteral("; it was removed again."));
        }
        backupHolds_ = QStringLiteral("The backup archive ") + archivePath +
                       QStringLiteral(" has been written and checked; the temporary file ") + tar +
                       QStringLiteral(" may still be on the box (the next image restore removes "
                                      "it).");

        // The last box command comes before the report: the report tells how it went.
        ch.TarMode = 0;
        // Cleared before the removal: if that command or the report throws, the handler does not
        // send the removal a second time.
        tarSent = false;
        shell.Run(QStringLiteral("rm -rf ") + tar);
        // The file itself is looked for, and a tar file that stays only adds a sentence to the
        // report; the backup still counts as done.
        const bool tarStays = shell.Exists(tar);
        prompts.beep(BeepKind::Default);
        prompts.message(MsgKind::Information,
                        t.GetStr(225) +
                            (tarStays ? CR + QStringLiteral("The temporary file ") + tar +
                                            QStringLiteral(" could not be removed from the box; "
                                                           "the next image restore removes it.")
                                      : QString()));
        LastSucceeded = true;
    } catch (...) {
        // The mode goes back to 0 before the clean-up command is sent. An error in the clean-up is
        // swallowed, so the caller sees the first failure and not its consequence.
        ch.TarMode = 0;
        LastSucceeded = false;
        if (tarSent) {
            try {
                shell.Run(QStringLiteral("rm -rf ") + tar);
            } catch (...) {
            }
        }
        throw;
    }
}

// Settles everything that can be refused first: selection, connection, medium, free space, the
// user's consent and the archive path. Nothing is written to the box until makeArchive, so each
// return before it needs no clean-up there.
void ImageBackup::backupImage() {
    LastSucceeded = false;
    const LocaleTable &t = s_.Texts;
    UserPrompts &prompts = s_.Prompts;
    Session &link = s_.Link;
    // A missing list and a list without a selected row both give -1 and end the backup quietly.
    const int k = s_.Ui.LB_img ? s_.Ui.LB_img->currentRow() : -1;
    if (k < 0 || k >= s_.ImageCount() || s_.MountPoint.isEmpty() || s_.ListsOfOtherBoxRefused())
        return;
    const QString imageName = s_.ImageName(k);
    const QString folder = s_.ImageFolder(k);

    s_.showSimpleWait(t.GetStr(218));
    SessionCloser closer(link);
    // Held in an optional so that it can be closed before a message box opens. Declared after the
    // session closer, it also goes first when the function returns early.
    std::optional<SimpleWaitCloser> waitBox;
    waitBox.emplace(s_);
    if (!link.TempDirAndConnect(false))
        return;
    BoxShell shell(link);
    shell.PromptMs = PromptMs;
    if (MediumMissing(s_)) {
        waitBox.reset();
        errorWithBeep(prompts, MissingMediumText(s_));
        return;
    }
    link.Pump().runOnce();
    const long long H = freeKb(shell, kHdd);
    const long long U = freeKb(shell, kUsb);
    const long long size = imageSizeKb(shell, folder);
    waitBox.reset();

    // The image lies on a mounted medium: when df gives the free space of neither, its answer
    // could not be read (a value that is no number of KB), and the user is told so.
    if (H < 0 && U < 0) {
        errorWithBeep(prompts, NoFreeSpaceText);
        return;
    }
    // At least one figure is 0 or more here, so a medium marked -1 cannot win. With H at -1, U at
    // 90000 and a size of 50000 the backup goes on to the usb stick.
    if (std::max(H, U) < size) {
        errorWithBeep(prompts, t.GetStr(213) + CR + t.GetStr(214) + QStringLiteral(" ") + kb(size));
        return;
    }
    // The dereference relies on the test above that at least one medium has a figure. The choice
    // is the larger of the two, which has just been found big enough.
    const TarTarget target = *ChooseTarTarget(H, U);
    prompts.beep(BeepKind::Default);
    if (prompts.message(MsgKind::Information,
                        TarTargetQuestion(t.GetStr(219), t.GetStr(220), t.GetStr(221),
                                          t.GetStr(222), imageName, size, H, U, target),
                        MsgButtons::OkCancel) != MsgResult::Ok)
        return;
    const QString archivePath =
        SaveImageDialog(QDir(ProgramDir).filePath(ArchiveFileName(imageName)));
    // An empty path is taken as a cancelled dialog.
    if (archivePath.isEmpty())
        return;

    TWAITform *w = s_.waitForm();
    // Declared before the work that can throw, so the dialog is closed in every case.
    WaitFormCloser formCloser(w);
    showProgressForm(w, t.GetStr(212), QString());
    const QString tar = target.path + QStringLiteral("/img");

    // The image's own folder, or nothing: tar never packs whatever folder the shell is in.
    if (shell.RunStatus(QStringLiteral("cd ") + folder + QStringLiteral("/")) != 0)
        throw PlatformError(QStringLiteral("The box cannot enter ") + folder);

    makeArchive(shell, w, tar, imageName, archivePath);
}

// ---------------------------------------------------------------- restore

void ImageBackup::Multiboot_Restore(const QString &FileName) {
    // Whatever restoreImage throws gets a text saying that menu and images are unchanged. That
    // holds because the menu is changed last and placeImage removes the folder it made when an
    // earlier step fails.
    try {
        restoreImage(FileName);
    } catch (...) {
        RethrowAsStageError(QStringLiteral("error while restore"),
                            QStringLiteral("The image was not restored; the boot menu and the "
                                           "images on the ") +
                                s_.MediumName +
                                QStringLiteral(" are as they were. Anything the restore left "
                                               "there is removed by the next install or "
                                               "restore."));
    }
}

// What a multiboot backup holds for the restore, once its header and entries are checked.
struct ImageBackup::RestoreSource {
    // Already passed through CheckString and found free of problems by ImageNameProblem.
    QString imageName;
    // The size of the tar file in bytes, more than 0 once checkArchive has filled it in.
    qint64 size = 0;
};

// Judges the archive from the local file alone, before any connection is made. Each refusal shows
// its own message, so the caller just returns when it gets nothing.
std::optional<ImageBackup::RestoreSource> ImageBackup::checkArchive(const QString &FileName,
                                                                    const QString &notValid) {
    UserPrompts &prompts = s_.Prompts;
    const std::optional<archive::ArchiveHeaderInfo> header =
        archive::ReadArchiveHeader(localPath(FileName));
    if (!header || header->firstEntrySize <= 0) {
        errorWithBeep(prompts, notValid);
        return std::nullopt;
    }
    // The entries, before anything else: plain names only, and the tar among them.
    const std::optional<QStringList> entries = ArchiveEntryNames(FileName);
    // One entry with a path in its name refuses the whole archive, even if the tar entry itself is
    // fine.
    if (!entries || !entries->contains(kEntryName) ||
        !std::all_of(entries->begin(), entries->end(), plainEntryName)) {
        errorWithBeep(prompts, notValid);
        return std::nullopt;
    }
    // The name reaches the boot menu like a typed one.
    const QString imageName = CheckString(QString::fromLatin1(header->imageName));
    if (const QString problem = ImageNameProblem(imageName); !problem.isEmpty()) {
        errorWithBeep(prompts, notValid + CR + problem);
        return std::nullopt;
    }
    return RestoreSource{imageName, header->firstEntrySize};
}

// Chooses where the uploaded tar file goes. The medium with the images needs room for the unpacked
// image as well, so that amount is taken off its free space before the choice is made.
std::optional<TarTarget> ImageBackup::restoreTarget(BoxShell &shell, const QString &imageName,
                                                    long long KB) {
    const LocaleTable &t = s_.Texts;
    UserPrompts &prompts = s_.Prompts;
    long long H = -1;
    long long U = -1;
    {
        s_.showSimpleWait(t.GetStr(144));
        SimpleWaitCloser waitBox(s_);
        s_.Link.Pump().runOnce();
        H = freeKb(shell, kHdd);
        U = freeKb(shell, kUsb);
    }
    if (H < 0 && U < 0)
        return std::nullopt;
    // Takes the figure by reference: the reduced value is used for the choice and is also what the
    // question shows. For KB 120000 with the images on /hdd, H 300000 becomes 180000; if U is
    // 100000, the hard disk takes the tar file too. A figure of -1 fails the test.
    const auto roomFor = [&](long long &freeKb, const QString &mediumName) {
        if (freeKb < KB) {
            prompts.message(MsgKind::Error, t.GetStr(232) + QStringLiteral(" ") + mediumName +
                                                QStringLiteral(".") + CR + t.GetStr(233) +
                                                QStringLiteral(" ") + kb(KB) + QStringLiteral(" ") +
                                                t.GetStr(234));
            return false;
        }
        freeKb -= KB;
        return true;
    };
    if (s_.MountPoint == kHdd && !roomFor(H, QStringLiteral("hard disk")))
        return std::nullopt;
    if (s_.MountPoint == kUsb && !roomFor(U, QStringLiteral("usb stick")))
        return std::nullopt;
    const std::optional<TarTarget> target = ChooseTarTarget(H, U);
    // The larger figure can still be too small. With H 200000 reduced to 80000 and U 100000, the
    // usb stick is chosen, but it cannot hold 120000 and the restore is refused.
    if (!target || target->freeKb < KB) {
        prompts.message(MsgKind::Error, t.GetStr(237) + QStringLiteral(" ") +
                                            (target ? target->name : QString()) +
                                            QStringLiteral("."));
        return std::nullopt;
    }
    if (prompts.message(MsgKind::Information,
                        TarTargetQuestion(t.GetStr(235), t.GetStr(236), t.GetStr(221),
                                          t.GetStr(222), imageName, KB, H, U, *target),
                        MsgButtons::OkCancel) != MsgResult::Ok)
        return std::nullopt;
    return target;
}

bool ImageBackup::extractTar(const QString &FileName, TWAITform *w, const QString &dir, qint64 size,
                             const QString &notValid) {
    UserPrompts &prompts = s_.Prompts;
    // The folder starts out empty, so the size and member checks below cannot pick up a file from
    // an earlier run.
    QDir(dir).removeRecursively();
    if (!QDir().mkpath(dir))
        throw PlatformError(QStringLiteral("Cannot make the folder ") + dir);
    unzip_.ArcName = localPath(FileName);
    unzip_.Files.clear();
    // The tar no larger than the archive records and the user agreed to, nothing besides it.
    unzip_.MaxEntrySizes = {{kEntryName.toStdString(), static_cast<std::uint64_t>(size)}};
    unzip_.MaxTotalSize = static_cast<std::uint64_t>(size);
    unzip_.SetExtrPath(localPath(dir));
    showBar(w, true);
    const bool unpacked = unzip_.Extract();
    const QString local = QDir(dir).filePath(kEntryName);
    // The exact size is required as well as the unpacker's own success, since the limits above
    // only set an upper bound.
    if (!unpacked || QFileInfo(local).size() != size) {
        errorWithBeep(prompts, notValid);
        return false;
    }
    // The members are examined here, before the upload, because the box's tar would write them
    // wherever their names lead.
    if (const std::optional<QString> unsafe = UnsafeTarMember(ListTar(local))) {
        errorWithBeep(prompts, notValid + CR + *unsafe);
        return false;
    }
    return true;
}

// Sends the tar file and then has the box count it. Any difference in bytes throws, before an
// image folder is made for it.
void ImageBackup::uploadTar(BoxShell &shell, TWAITform *w, const QString &local, const QString &tar,
                            qint64 size) {
    Session &link = s_.Link;
    CommandChannel &ch = link.Channel;
    ch.TarMode = 2;
    {
        link.FtpProgressOn = true;
        // Ends the progress display also when Put throws.
        struct Off {
            Session &l;
            ~Off() { l.FtpProgressOn = false; }
        } off{link};
        link.IdFTP1.Put(local, tar);
    }
    showBar(w, false);
    // Reset before the shell is asked for the size, so that the next command does not run in the
    // transfer mode.
    ch.TarMode = 0;
    const qint64 uploaded = shell.BoxFileSize(tar);
    if (uploaded != size)
        throw PlatformError(QStringLiteral("The tar file was not uploaded completely (") +
                            QString::number(uploaded) + QStringLiteral(" of ") +
                            QString::number(size) + QStringLiteral(" bytes on the box)."));
}

// Makes the folder, marks it and leaves the shell inside it, which is where unpackOnBox needs it.
void ImageBackup::makeImageFolder(BoxShell &shell, int n, const QString &folder, bool &folderMade) {
    const QString mp = s_.MountPoint;
    // The new folder: made here, entered, and only then unpacked into.
    shell.Run(QStringLiteral("mkdir ") + mp + QStringLiteral("/image"));
    // The mkdir above fails when the folder is already there, so its status is not looked at;
    // being able to enter the folder is what counts.
    if (shell.RunStatus(QStringLiteral("cd ") + mp + QStringLiteral("/image/")) != 0)
        throw PlatformError(QStringLiteral("The box cannot enter ") + mp +
                            QStringLiteral("/image/"));
    // Without an option to accept an existing folder, mkdir fails if the number is taken. That
    // keeps tar from unpacking over files that are already there.
    if (shell.RunStatus(QStringLiteral("mkdir ") + QString::number(n)) != 0)
        throw PlatformError(QStringLiteral("The image folder ") + folder +
                            QStringLiteral(" cannot be made (it may exist already); nothing "
                                           "was restored."));
    // Set right after the folder exists and not before: the handler in placeImage deletes the
    // folder when this is true, and it must not delete one that was not made here.
    folderMade = true;
    // Marked as unfinished before tar puts anything into it.
    MarkFolderUnfinished(shell, folder);
    // The number is relative to the image folder entered above, so the shell has to be there still
    // after the marking.
    if (shell.RunStatus(QStringLiteral("cd ") + QString::number(n)) != 0)
        throw PlatformError(QStringLiteral("The box cannot enter ") + folder);
}

// Unpacks into the shell's current folder and removes the tar file whether or not tar succeeded;
// only then is the result judged.
void ImageBackup::unpackOnBox(BoxShell &shell, const QString &tar, bool &tarOnBox) {
    CommandChannel &ch = s_.Link.Channel;
    ch.TarErrorLine.clear();
    ch.TarMode = 1;
    ch.TelnetString(QStringLiteral("tar -xvf ") + DQ + tar + DQ, true);
    ch.WaitWhile([&ch] { return ch.TarMode > 0; }, LongMs, QStringLiteral("tar"));
    ch.TarMode = 0;
    const int status = shell.LastStatus();
    // Status and message are saved before the next commands run, so that these cannot change what
    // is judged below.
    const QString tarError = ch.TarErrorLine;
    // Leaves the image folder, so the shell does not stand in it if the handler has to delete it.
    shell.Run(QStringLiteral("cd /"));
    // Cleared before the removal is sent, so the handler in placeImage does not try it again.
    tarOnBox = false;
    shell.Run(QStringLiteral("rm -rf ") + DQ + tar + DQ);
    // As in the backup: a message of tar's own means a part of the image is missing.
    if (status != 0 || !tarError.isEmpty())
        throw PlatformError(QStringLiteral("The box could not unpack the whole image (") +
                            (tarError.isEmpty()
                                 ? QStringLiteral("tar exit status ") + QString::number(status)
                                 : Excerpt(tarError, 200)) +
                            QStringLiteral("); nothing was restored."));
}

// Carries the restore through on the box. The two flags record what has to be undone, and the
// called methods change them at the moment the state on the box changes.
void ImageBackup::placeImage(BoxShell &shell, TWAITform *w, const QString &local,
                             const QString &tar, const QString &imageName, qint64 size) {
    CommandChannel &ch = s_.Link.Channel;
    const int n = s_.NextFolderNumber();
    const QString folder = s_.ImageFolder(n);
    bool tarOnBox = false;
    bool folderMade = false;
    try {
        // Set before the upload, because an interrupted upload can leave part of the file.
        tarOnBox = true;
        uploadTar(shell, w, local, tar, size);
        makeImageFolder(shell, n, folder, folderMade);
        unpackOnBox(shell, tar, tarOnBox);
        // The image is complete: only now does its folder lose the mark, and only then does it
        // join the boot menu.
        MarkFolderFinished(shell, folder);

        // While this runs folderMade is still true, so a failure to change the menu removes the
        // folder again.
        s_.AddImageToBootMenu(imageName, MB_chkbox5 && MB_chkbox5->isChecked());
        // From here the boot menu names the image, so a failure in the repainting below must not
        // delete its folder.
        folderMade = false;
        s_.ShowEntryCount();
        s_.RepaintLists();
    } catch (...) {
        ch.TarMode = 0;
        try {
            // The shell may still be inside the new folder, so it moves out before the folder is
            // deleted.
            shell.Run(QStringLiteral("cd /"));
            if (tarOnBox)
                shell.Run(QStringLiteral("rm -rf ") + DQ + tar + DQ);
            if (folderMade)
                shell.Run(QStringLiteral("rm -rf ") + folder);
        } catch (...) {
        }
        throw;
    }
}

// Orders the steps so that the cheap refusals come first: archive, boot menu, consent, connection,
// medium, leftovers, free space. The archive is then unpacked and checked locally, and only after
// that does placeImage send the image to the box.
void ImageBackup::restoreImage(const QString &FileName) {
    LastSucceeded = false;
    const LocaleTable &t = s_.Texts;
    UserPrompts &prompts = s_.Prompts;
    Session &link = s_.Link;
    const QString shown = QFileInfo(FileName).fileName();
    const QString notValid = DQ + shown + DQ + QStringLiteral(" ") + t.GetStr(29);

    const std::optional<RestoreSource> source = checkArchive(FileName, notValid);
    if (!source)
        return;
    const QString &imageName = source->imageName;
    // The restore ends by writing the boot menu, so a menu that must not be written over stops it
    // here, before any transfer.
    if (s_.MenuRewriteRefused()) {
        return;
    }
    const qint64 size = source->size;
    link.TransferTotal = size;
    const long long KB = size / 1024;

    prompts.beep(BeepKind::Information);
    if (prompts.message(MsgKind::Question,
                        t.GetStr(230) + QStringLiteral(" ") + DQ + imageName + DQ +
                            QStringLiteral("?") + CR + t.GetStr(231) + QStringLiteral(" ") + kb(KB),
                        MsgButtons::YesNo) != MsgResult::Yes)
        return;

    SessionCloser closer(link);
    // After connecting, the session must be on the box that the lists belong to; otherwise the
    // folder number and the menu would be those of another box.
    if (!link.TempDirAndConnect(false) || !s_.SessionOnListsBox())
        return;
    BoxShell shell(link);
    shell.PromptMs = PromptMs;
    if (RefusedForMissingMedium(s_))
        return;
    // What an earlier install or restore that did not finish left goes first: its folder would
    // stand in the restored image's way, its files take room. A folder in that place that is not
    // known to be such a leftover stays unless the user lets it go.
    const std::optional<RemovedLeftovers> leftovers =
        RemoveLeftovers(shell, s_, {kHdd, kUsb}, QStringLiteral("restore"));
    if (!leftovers)
        return;
    const std::optional<TarTarget> target = restoreTarget(shell, imageName, KB);
    if (!target)
        return;

    TWAITform *w = s_.waitForm();
    WaitFormCloser formCloser(w);
    showProgressForm(w, t.GetStr(238), t.GetStr(239));

    // The archive's entries go into a folder of their own inside TempDir.
    LocalFolderRemover extracted{link.Temp().file(QStringLiteral("mbrestore"))};
    // extractTar has already shown its message when it returns false.
    if (!extractTar(FileName, w, extracted.dir, size, notValid))
        return;
    const QString local = QDir(extracted.dir).filePath(kEntryName);

    setLine(w, t.GetStr(223));
    link.Pump().runOnce();
    if (w)
        w->GA->setValue(0);
    link.Pump().runOnce();
    placeImage(shell, w, local, target->path + QStringLiteral("/img.tar"), imageName, size);

    prompts.beep(BeepKind::Default);
    const QString note = LeftoversNote(*leftovers);
    prompts.message(MsgKind::Information, t.GetStr(240) + (note.isEmpty() ? QString() : CR + note));
    // Reached only after the menu has been changed and the report shown; every earlier way out
    // leaves the flag false.
    LastSucceeded = true;
}

} // namespace bl
