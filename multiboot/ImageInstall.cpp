#include "multiboot/ImageInstall.h"
#include "archive/ArchiveFormat.h"
#include "core/LocaleTable.h"
#include "core/TempFolder.h"
#include "core/TextHelpers.h"
#include "core/UserPrompts.h"
#include "link/BoxShell.h"
#include "link/CommandChannel.h"
#include "link/LinkErrors.h"
#include "link/LinkView.h"
#include "link/Session.h"
#include "link/WebRequest.h"
#include "multiboot/ImageInfoFile.h"
#include "multiboot/ImageNames.h"
#include "multiboot/Leftovers.h"
#include "multiboot/MediumPresence.h"
#include "multiboot/MultibootState.h"
#include "widgets/SharedDialogs.h"
#include "widgets/TDragDropPanel.h"

#include <QCheckBox>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QProgressBar>
#include <QPushButton>
#include <algorithm>
#include <optional>

namespace bl {

namespace {

const QByteArray kRemovedLine = "# Line removed by Brimmerlode";
const QString kInstalledWithoutSettings =
    QStringLiteral("The image has been installed and is in the boot menu, but the box's settings "
                   "were not copied into it (or not all of them).");
// Serves both as the quick test on a drop and as the lower bound of InstallSpaceNeededKb.
constexpr long long kMinimumFreeKb = 20000;

// Bytes [from, from + 16) of the file as a text up to its first NUL.
QByteArray headerText(const QByteArray &head, int from) {
    // The text "Compressed ROMFS" fills all 16 bytes, so a match has no NUL to cut at.
    QByteArray part = head.mid(from, 16);
    const qsizetype nul = part.indexOf('\0');
    return nul < 0 ? part : part.left(nul);
}

QString fileNameOf(const QString &path) {
    return QFileInfo(path).fileName();
}

// Restores a flag however the scope is left.
class FlagReset {
public:
    explicit FlagReset(bool &flag) : flag_(flag) {}
    // Sets false, not the value the flag had before, so the caller raises the flag first.
    ~FlagReset() { flag_ = false; }
    FlagReset(const FlagReset &) = delete;
    FlagReset &operator=(const FlagReset &) = delete;

private:
    bool &flag_;
};

} // namespace

// A file that cannot be opened gives no exception: its head stays empty and its size is reported
// as 0.
DroppedFileKind ClassifyDroppedFile(const QString &path, qint64 *size) {
    QByteArray head;
    qint64 length = 0;
    QFile file(path);
    if (file.open(QIODevice::ReadOnly)) {
        head = file.read(32);
        length = file.size();
    }
    if (size)
        *size = length;
    // A cramfs image carries this signature at byte 16, not at the start, so 32 bytes of the file
    // are enough for all the tests.
    if (headerText(head, 16) == "Compressed ROMFS")
        return DroppedFileKind::Image;
    const QByteArray sig = headerText(head, 0);
    if (sig == QByteArray(archive::kMultibootBackupSignature.data(),
                          archive::kMultibootBackupSignature.size()))
        return DroppedFileKind::MultibootBackup;
    if (sig ==
        QByteArray(archive::kFullBackupSignature.data(), archive::kFullBackupSignature.size()))
        return DroppedFileKind::FullBackup;
    return DroppedFileKind::Other;
}

QString ProposedImageName(const QString &fileName) {
    return CheckString(fileName.left(16));
}

// Works line by line and ends each line with a plain newline, the last one too. "a\r\nmount -t
// jffs2 x\nb" becomes "a", the replacement comment and "b", each on its own line.
QByteArray PatchStartupScript(const QByteArray &rcS) {
    QByteArray out;
    out.reserve(rcS.size() + 64);
    qsizetype pos = 0;
    const qsizetype n = rcS.size();
    // One line is read before the end is tested: an empty script gives one empty line.
    do {
        qsizetype lf = rcS.indexOf('\n', pos);
        if (lf < 0)
            lf = n;
        QByteArray line = rcS.mid(pos, lf - pos);
        line.replace('\r', QByteArray());
        if (line.contains("mount -t jffs2"))
            line = kRemovedLine;
        out += line;
        out += '\n';
        // When the script ends with a newline, pos is now n and the loop stops, so no extra empty
        // line is added.
        pos = lf + 1;
    } while (pos < n);
    return out;
}

long long InstallSpaceNeededKb(qint64 imageBytes) {
    // Rounds up to whole Kb; a negative size counts as 0. An image of 8388608 bytes is 8192 Kb and
    // needs 32768, while one of 4096 Kb would need 16384 and gets the minimum of 20000.
    const long long kb = (std::max<qint64>(imageBytes, 0) + 1023) / 1024;
    return std::max(kMinimumFreeKb, 4 * kb);
}

ImageInstall::ImageInstall(MultibootState &state, ImageInstallControls controls,
                           ImageInstallHooks hooks, PayloadSource payloads, QString &lastImageDir)
    : s_(state), c_(controls), BACKUP_SETTINGS(std::move(hooks.BACKUP_SETTINGS)),
      RESTORE_SETTINGS(std::move(hooks.RESTORE_SETTINGS)),
      setImageBitmap(std::move(hooks.setImageBitmap)), RIAVVIASOFT(std::move(hooks.RIAVVIASOFT)),
      Multiboot_Restore(std::move(hooks.Multiboot_Restore)),
      DragDropPanel1FileDropped(std::move(hooks.DragDropPanel1FileDropped)),
      payloads_(std::move(payloads)), lastImageDir_(lastImageDir) {
    // The initializer list has moved the hooks out of the argument, so the members are checked and
    // not the argument.
    requireHook(BACKUP_SETTINGS, "BACKUP_SETTINGS");
    requireHook(RESTORE_SETTINGS, "RESTORE_SETTINGS");
    requireHook(setImageBitmap, "setImageBitmap");
    requireHook(RIAVVIASOFT, "RIAVVIASOFT");
    requireHook(Multiboot_Restore, "Multiboot_Restore");
    requireHook(DragDropPanel1FileDropped, "DragDropPanel1FileDropped");
    MBFlashTimer.setInterval(500);
    QObject::connect(&MBFlashTimer, &QTimer::timeout, [this] { MBFlashTimerTimer(); });
    TaroccoTimer1.setInterval(880);
    QObject::connect(&TaroccoTimer1, &QTimer::timeout, [this] { TaroccoTimer1Timer(); });
    TaroccoTimer1.start();
}

// The path ends with a separator; backUpSettings and the settings hooks take it as it is.
QString ImageInstall::InstallSettingsDir() const {
    return s_.Link.Temp().file(QStringLiteral("mbsettings")) + QDir::separator();
}

// ---------------------------------------------------------------- the sheet's small pieces

void ImageInstall::MBFlashTimerTimer() {
    if (c_.ST_mbinstall)
        c_.ST_mbinstall->setVisible(!c_.ST_mbinstall->isVisible());
}

// Makes up the progress of the unpack. unpackImage starts it from 0, and at one step per 880 ms
// the display reaches 100 after about 88 seconds.
void ImageInstall::TaroccoTimer1Timer() {
    ++s_.Link.Channel.SimulatedPercent;
}

void ImageInstall::MB_chkboxCOPYClick() {
    for (QLabel *icon : c_.MB_img)
        if (icon)
            icon->clear();
    if (c_.LBL_MB_transf)
        c_.LBL_MB_transf->clear();
    // A missing check box counts as off, as it does in install. This only changes the look of the
    // two settings steps; install reads the box again for itself.
    const bool on = c_.MB_chkboxCOPY && c_.MB_chkboxCOPY->isChecked();
    for (QLabel *label : {c_.MB_step[Step0b], c_.MB_step[Step4]}) {
        if (!label)
            continue;
        QPalette p = label->palette();
        p.setColor(QPalette::WindowText, on ? Qt::black : Qt::gray);
        label->setPalette(p);
        QFont f = label->font();
        f.setBold(false);
        f.setItalic(!on);
        label->setFont(f);
    }
}

StepList &ImageInstall::steps() {
    // Gives the list its icons and labels on each use, so the step methods go through here and not
    // to steps_ directly.
    steps_.showOn(c_.MB_img, c_.MB_step, &setImageBitmap);
    return steps_;
}

void ImageInstall::startStep(int step) {
    steps().start(step);
}

void ImageInstall::endStep(int step) {
    steps().end(step);
}

void ImageInstall::failStep(int step) {
    steps().fail(step);
}

void ImageInstall::clearSteps() {
    steps().clear();
    if (c_.LBL_MB_transf)
        c_.LBL_MB_transf->clear();
    // No percentage of the run before.
    if (c_.MB_LB_percento)
        c_.MB_LB_percento->clear();
    if (c_.MB_PBar_percento)
        c_.MB_PBar_percento->setValue(0);
}

void ImageInstall::placeTransferLabel() {
    QLabel *step = c_.MB_step[Step1];
    if (!step || !c_.LBL_MB_transf)
        return;
    // Measured with the label's present text and font, so the place holds only until one of them
    // changes; install asks for it again after it has ended the step.
    const int width = step->fontMetrics().horizontalAdvance(step->text());
    c_.LBL_MB_transf->move(step->x() + width + 4, c_.LBL_MB_transf->y());
}

void ImageInstall::showPercent(int percent) {
    // The made-up percentage runs on past 100 during a long unpack, so it is capped here.
    percent = std::min(percent, 100);
    if (c_.MB_LB_percento)
        c_.MB_LB_percento->setText(QString::number(percent) + QStringLiteral(" %"));
    if (c_.MB_PBar_percento)
        c_.MB_PBar_percento->setValue(std::max(percent, 0));
}

// ---------------------------------------------------------------- the open button

void ImageInstall::SB_MBopenImageClick(bool fromFlashPage) {
    const QString file =
        s_.Prompts.openFile(s_.Texts.GetStr(119), lastImageDir_,
                            QStringLiteral("Dreambox Images & backups (*.img *.blz)"));
    // A cancelled dialog leaves the remembered folder as it was.
    if (file.isEmpty())
        return;
    // Stored before the file is handled, so the folder is remembered even when the install fails.
    lastImageDir_ = QFileInfo(file).absolutePath() + QDir::separator();
    if (!fromFlashPage)
        DragDropPanel2FileDropped(c_.SB_MBopenImage, 0, 0, file);
    else
        DragDropPanel1FileDropped(nullptr, 0, 0, file);
}

// ---------------------------------------------------------------- the drop

void ImageInstall::DragDropPanel2FileDropped(QObject *, int, int, const QString &filename) {
    const LocaleTable &t = s_.Texts;
    // Cleared before anything can return or throw, so only a completed install leaves it true.
    LastInstallSucceeded = false;
    clearSteps();
    if (s_.MountPoint.isEmpty())
        return;
    // Uses the figure already held, so a nearly full medium is refused without a connection;
    // roomForUnpack later measures again with the size of this image.
    if (s_.FreeSpaceKb < kMinimumFreeKb) {
        errorWithBeep(s_.Prompts, t.GetStr(138) + CR + t.GetStr(139));
        return;
    }
    qint64 size = 0;
    const DroppedFileKind kind = ClassifyDroppedFile(filename, &size);
    bool succeeded = false;
    {
        // Every road from here ends with the session closed (a no-op when none is open), the
        // status line cleared and its blinking stopped.
        struct End {
            ImageInstall &self;
            ~End() {
                self.s_.Link.TempDirAndConnect(true);
                if (self.c_.ST_mbinstall)
                    self.c_.ST_mbinstall->clear();
                self.MBFlashTimer.stop();
            }
        } end{*this};
        switch (kind) {
        case DroppedFileKind::Image:
            // What the user is told if install throws early. afterFailedInstall replaces it once
            // the upload stage has begun.
            installHolds_ =
                QStringLiteral("The ") + s_.MediumName + QStringLiteral(" was not changed.");
            try {
                succeeded = install(filename, size);
            } catch (...) {
                RethrowAsStageError(QStringLiteral("error while installing"), installHolds_);
            }
            break;
        case DroppedFileKind::MultibootBackup:
            Multiboot_Restore(filename);
            break;
        case DroppedFileKind::FullBackup:
            errorWithBeep(s_.Prompts,
                          DQ + fileNameOf(filename) + DQ + CR + t.GetStr(226) + CR + t.GetStr(227));
            break;
        case DroppedFileKind::Other:
            errorWithBeep(s_.Prompts,
                          DQ + fileNameOf(filename) + DQ + QStringLiteral(" ") + t.GetStr(29));
            break;
        }
    }
    // Set after the block, when the session is closed, so the restart below never runs while the
    // install still holds the connection.
    LastInstallSucceeded = succeeded;
    if (succeeded && c_.MB_chkbox6 && c_.MB_chkbox6->isChecked())
        RIAVVIASOFT();
}

QString ImageInstall::askImageName(const QString &fileName) {
    TWAITform *w = s_.waitForm();
    // Without the form there is nobody to ask, and the proposed name is used as it stands.
    if (!w)
        return ProposedImageName(fileName);
    w->setWindowTitle(s_.Texts.GetStr(140));
    w->LBL1->setText(s_.Texts.GetStr(142));
    w->GA->hide();
    w->RGFormatusb->hide();
    w->ImageNameEdit->setText(ProposedImageName(fileName));
    w->ImageNameEdit->show();
    w->ImageNameOkButton->show();
    // However the dialog is closed, the install goes on with what the edit holds.
    s_.Prompts.runModal(w);
    // The user may have typed anything, so the text goes through CheckString once more.
    const QString name = CheckString(w->ImageNameEdit->text());
    w->ImageNameEdit->hide();
    w->ImageNameOkButton->hide();
    return name;
}

void ImageInstall::removeWorkingFiles(BoxShell &shell) {
    const QString mp = s_.MountPoint;
    shell.Run(QStringLiteral("umount ") + mp + QStringLiteral("/sqshdir"));
    shell.Run(QStringLiteral("rm -rf ") + mp + QStringLiteral("/img ") + mp +
              QStringLiteral("/un ") + mp + QStringLiteral("/unc ") + mp +
              QStringLiteral("/sqsh.tmp ") + mp + QStringLiteral("/sqshdir"));
}

// What one install has found out and left on the medium so far.
struct ImageInstall::InstallRun {
    InstallRun(BoxShell &sh, const MultibootState &s, const QString &imageName, bool copy)
        : shell(sh), mp(s.MountPoint), n(s.NextFolderNumber()),
          folder(s.ImageFolder(n) + QStringLiteral("/")), name(imageName), copySettings(copy) {}

    BoxShell &shell;
    const QString mp;
    const int n;
    const QString folder;
    const QString name;
    const bool copySettings;
    // From the first upload on, a failure removes what the install put on the medium.
    enum class Left { Nothing, WorkingFiles, Folder, Done } left = Left::Nothing;
    bool scriptRunning = false;
    // Set while the box's settings are copied into the finished image.
    bool copyingSettings = false;
    // The settings copy lives in a folder of the install's own inside TempDir.
    struct SettingsDirRemover {
        QString dir;
        ~SettingsDirRemover() {
            // The name stays empty unless a settings backup was begun, and then nothing is
            // deleted. Being part of InstallRun, the copy lasts until the restore into the new
            // image is over.
            if (!dir.isEmpty())
                QDir(dir).removeRecursively();
        }
    } settingsDir;
};

// Runs before the connection is made, so a refusal here costs nothing on the box. A declined
// question, a refused menu rewrite and a bad name all give nothing, and a bad name is not asked
// for again.
std::optional<QString> ImageInstall::confirmAndName(const QString &shown) {
    UserPrompts &prompts = s_.Prompts;
    if (prompts.message(MsgKind::Question,
                        s_.Texts.GetStr(28) + QStringLiteral(" ") + DQ + shown + DQ +
                            QStringLiteral("?"),
                        MsgButtons::YesNo) != MsgResult::Yes)
        return std::nullopt;
    if (s_.MenuRewriteRefused()) {
        return std::nullopt;
    }

    const QString name = askImageName(shown);
    if (const QString problem = ImageNameProblem(name); !problem.isEmpty()) {
        errorWithBeep(prompts, DQ + name + DQ + CR + problem);
        return std::nullopt;
    }
    return name;
}

bool ImageInstall::roomForUnpack(InstallRun &run, qint64 size) {
    const LocaleTable &t = s_.Texts;
    // Room for the unpack, read now from the medium itself.
    const long long needed = InstallSpaceNeededKb(size);
    bool freeOk = false;
    const long long freeKb = s_.MB_FREE_SPACE(run.mp, run.shell.PromptMs).toLongLong(&freeOk);
    if (!freeOk || freeKb < needed) {
        errorWithBeep(s_.Prompts, t.GetStr(138) + CR + t.GetStr(214) + QStringLiteral(" ") +
                                      QString::number(needed) + QStringLiteral(" Kb"));
        return false;
    }
    return true;
}

bool ImageInstall::backUpSettings(InstallRun &run) {
    startStep(Step0b);
    // Named before the backup starts, so that a half-finished copy is removed as well when the
    // hook fails.
    run.settingsDir.dir = InstallSettingsDir();
    // Files of an earlier run would otherwise be mixed into this copy and reach the new image.
    QDir(run.settingsDir.dir).removeRecursively();
    const SettingsTransferResult r =
        BACKUP_SETTINGS(run.settingsDir.dir, c_.MB_PBar_percento, c_.MB_LB_percento, true);
    if (!r) {
        failStep(Step0b);
        errorWithBeep(s_.Prompts, r.message);
        return false;
    }
    endStep(Step0b);
    return true;
}

void ImageInstall::uploadImage(InstallRun &run, PayloadDelivery &delivery, const QString &filename,
                               qint64 size) {
    Session &link = s_.Link;
    const QString &mp = run.mp;
    // Set before the first delivery, so an upload that breaks off in the middle is cleaned up too.
    run.left = InstallRun::Left::WorkingFiles;
    delivery.Deliver(payloads::un(mp), true);
    delivery.Deliver(payloads::unc(mp), true);
    run.shell.Run(QStringLiteral("mkdir ") + mp + QStringLiteral("/image"));
    // The folder test decides, not the result of mkdir, which also fails when the folder is
    // already there.
    if (run.shell.RunStatus(QStringLiteral("test -d ") + mp + QStringLiteral("/image")) != 0)
        throw PlatformError(QStringLiteral("The folder ") + mp +
                            QStringLiteral("/image cannot be made on the medium."));

    s_.View.setImageTransferPercent(0);
    link.TransferTotal = size;
    {
        // Progress is counted for this one upload only; the flag falls again even if Put throws.
        link.FtpProgressOn = true;
        FlagReset progressOff(link.FtpProgressOn);
        link.IdFTP1.Put(filename, mp + QStringLiteral("/img"));
    }
    // The size is asked from the box itself, so a short upload is found before the script starts
    // to unpack it.
    const qint64 uploaded = run.shell.BoxFileSize(mp + QStringLiteral("/img"));
    if (uploaded != size)
        throw PlatformError(QStringLiteral("The image was not uploaded completely (") +
                            QString::number(uploaded) + QStringLiteral(" of ") +
                            QString::number(size) + QStringLiteral(" bytes on the box)."));
}

ImageInstall::Unpacked ImageInstall::unpackImage(InstallRun &run) {
    const LocaleTable &t = s_.Texts;
    UserPrompts &prompts = s_.Prompts;
    CommandChannel &ch = s_.Link.Channel;
    BoxShell &shell = run.shell;
    // The new folder: made here (the leftovers are gone, so it does not exist yet) and marked
    // as unfinished before the script puts anything into it.
    const QString folder = s_.ImageFolder(run.n);
    if (shell.RunStatus(QStringLiteral("mkdir ") + ShellQuote(folder)) != 0)
        throw PlatformError(QStringLiteral("The image folder ") + folder +
                            QStringLiteral(" cannot be made (it may exist already)."));
    run.left = InstallRun::Left::Folder;
    MarkFolderUnfinished(shell, folder);

    // The unpack, followed through the script's lines.
    ch.InstallResult = 0;
    ch.InstallPhase = 1;
    ch.PromptSeen = false;
    run.scriptRunning = true;
    ch.TelnetString(run.mp + QStringLiteral("/un image/") + QString::number(run.n) +
                        QStringLiteral(" ") + run.mp,
                    true);
    ch.SimulatedPercent = 0;
    TaroccoTimer1.start();
    bool endedEarly = false;
    QElapsedTimer clock;
    clock.start();
    while (ch.InstallPhase != 0) {
        showPercent(ch.SimulatedPercent);
        if (ch.InstallResult == 2) {
            ch.InstallResult = 3;
            endStep(Step2);
            startStep(Step3);
        }
        if (ch.PromptSeen) {
            // The shell is back before "--- DONE": the script did not run to its end.
            endedEarly = true;
            ch.InstallPhase = 0;
            break;
        }
        if (clock.elapsed() > UnpackMs) {
            ch.InstallPhase = 0;
            TaroccoTimer1.stop();
            throw BoxTimeout(QStringLiteral("image unpack"));
        }
        ch.Poll();
    }
    TaroccoTimer1.stop();
    // The shell prompt that follows the script's last line.
    ch.WaitWhile([&ch] { return !ch.PromptSeen; }, PromptMs, QStringLiteral("un"));
    run.scriptRunning = false;

    // The unpack and the finish are told apart by the script's "unpacked" line: a failure
    // before it is the unpack's.
    const int running = steps().state(Step2) == StepList::Running ? Step2 : Step3;
    if (endedEarly || ch.InstallResult == -1) {
        errorWithBeep(prompts, t.GetStr(143));
        failStep(running);
        removeWorkingFiles(shell);
        shell.Run(QStringLiteral("rm -rf ") + s_.ImageFolder(run.n));
        run.left = InstallRun::Left::Nothing;
        return Unpacked::Failed;
    }
    if (!shell.Exists(s_.ImageFolder(run.n))) {
        errorWithBeep(prompts, t.GetStr(143));
        failStep(running);
        removeWorkingFiles(shell);
        run.left = InstallRun::Left::Nothing;
        return Unpacked::Failed;
    }
    if (running == Step2) {
        // The script came to its end without its "unpacked" line: the image folder is there,
        // so the unpack did its work.
        endStep(Step2);
        startStep(Step3);
    }
    showPercent(100);
    if (ch.InstallResult == 127 && run.copySettings) {
        prompts.message(MsgKind::Information, t.GetStr(180) + CR + t.GetStr(181) + CR +
                                                  t.GetStr(182) + CR + t.GetStr(183) + CR + CR +
                                                  t.GetStr(184) + CR + t.GetStr(185));
        failStep(Step4);
        return Unpacked::WithoutSettingsCopy;
    }
    return Unpacked::Whole;
}

// Makes the unpacked folder ready to start and must finish before the menu entry is added. The
// start-up script is fetched, patched on the PC and sent back beside its original.
void ImageInstall::writeBootFiles(InstallRun &run, PayloadDelivery &delivery) {
    Session &link = s_.Link;
    const QString &folder = run.folder;
    // The boot script, Image.info and the patched start-up script.
    delivery.Deliver(payloads::go(run.mp, run.n), true);
    if (!WriteImageInfo(link, folder, run.name))
        throw PlatformError(QStringLiteral("Image.info cannot be written in ") + folder);
    const QString rcS = link.Temp().file(QStringLiteral("rcS"));
    const QString rcS2 = link.Temp().file(QStringLiteral("rcS2"));
    // Removes a copy from an earlier install, so that it cannot be taken for the script of this
    // image.
    QFile::remove(rcS);
    link.IdFTP1.Get(folder + QStringLiteral("etc/init.d/rcS"), rcS);
    {
        QFile in(rcS);
        if (!in.open(QIODevice::ReadOnly))
            throw PlatformError(QStringLiteral("Cannot open ") + rcS);
        const QByteArray original = in.readAll();
        // readAll gives back what it got before an error; without this test a shortened script
        // would be patched and sent to the box.
        if (in.error() != QFileDevice::NoError)
            throw PlatformError(QStringLiteral("Cannot read ") + rcS);
        link.Temp().WriteNewFile(QStringLiteral("rcS2"), PatchStartupScript(original));
    }
    const QString initDir = folder + QStringLiteral("etc/init.d/");
    // The original goes up first, so it is kept on the box before rcS is overwritten.
    link.IdFTP1.Put(rcS, initDir + QStringLiteral("rcS_org"));
    link.IdFTP1.Site(QStringLiteral("chmod 755 ") + initDir + QStringLiteral("rcS_org"));
    link.IdFTP1.Put(rcS2, initDir + QStringLiteral("rcS"));
    // The start-up script has to be executable, and an upload does not set that by itself.
    link.IdFTP1.Site(QStringLiteral("chmod 755 ") + initDir + QStringLiteral("rcS"));
}

bool ImageInstall::copySettingsIn(InstallRun &run, const QString &note) {
    const QString &folder = run.folder;
    startStep(Step4);
    run.copyingSettings = true;
    const bool made =
        run.shell.RunStatus(QStringLiteral("mkdir -p ") + ShellQuote(folder + "var/etc")) == 0 &&
        run.shell.RunStatus(QStringLiteral("mkdir -p ") +
                            ShellQuote(folder + "var/tuxbox/config/enigma")) == 0;
    const SettingsTransferResult r =
        !made ? SettingsTransferResult::failure(
                    QStringLiteral("The settings folders of the new image cannot be "
                                   "made in ") +
                    folder)
              : RESTORE_SETTINGS(run.settingsDir.dir, folder, c_.MB_PBar_percento,
                                 c_.MB_LB_percento, c_.HelpLabel, true, true, true);
    if (!r) {
        failStep(Step4);
        run.copyingSettings = false;
        errorWithBeep(s_.Prompts, kInstalledWithoutSettings + CR + r.message +
                                      (note.isEmpty() ? QString() : CR + note));
        return false;
    }
    endStep(Step4);
    run.copyingSettings = false;
    return true;
}

void ImageInstall::showFreeSpaceAfterFailure(InstallRun &run) {
    // What the install changed on the medium shows in the free space too; where the shell no
    // longer answers, the label keeps its value.
    if (run.scriptRunning)
        return;
    try {
        bool ok = false;
        const long long freeKb = s_.MB_FREE_SPACE(run.mp, run.shell.PromptMs).toLongLong(&ok);
        if (ok) {
            s_.FreeSpaceKb = freeKb;
            s_.ShowFreeSpace();
        }
    } catch (...) {
    }
}

void ImageInstall::afterFailedInstall(InstallRun &run) {
    // Best effort, where the shell still answers: the working files and a folder that is
    // not in the boot menu go. A script still running keeps the shell busy, so then nothing
    // is sent.
    using Left = InstallRun::Left;
    TaroccoTimer1.stop();
    for (int step = 0; step < steps().size(); ++step)
        if (c_.MB_img[step] && steps().state(step) == StepList::Running)
            failStep(step);
    installHolds_ =
        run.left == Left::Done
            ? (run.copyingSettings
                   ? kInstalledWithoutSettings
                   : QStringLiteral("The image has been installed and is in the boot menu."))
            : QStringLiteral("The image was not installed; the boot menu and the images on "
                             "the ") +
                  s_.MediumName +
                  QStringLiteral(" are as they were. Anything the install left there is removed "
                                 "by the next install or restore.");
    if (!run.scriptRunning && run.left != Left::Nothing && run.left != Left::Done) {
        try {
            removeWorkingFiles(run.shell);
            if (run.left == Left::Folder)
                run.shell.Run(QStringLiteral("rm -rf ") + s_.ImageFolder(run.n));
        } catch (...) {
        }
    }
}

bool ImageInstall::install(const QString &filename, qint64 size) {
    const LocaleTable &t = s_.Texts;
    UserPrompts &prompts = s_.Prompts;
    Session &link = s_.Link;
    CommandChannel &ch = link.Channel;
    const QString shown = fileNameOf(filename);

    const std::optional<QString> name = confirmAndName(shown);
    if (!name)
        return false;

    if (c_.ST_mbinstall)
        c_.ST_mbinstall->setText(t.GetStr(38) + QStringLiteral(" ") + DQ + shown + DQ);
    MBFlashTimer.start();
    ch.FlashProgressOn = false;
    startStep(Step0);
    if (!link.TempDirAndConnect(false) || !s_.SessionOnListsBox())
        return false;
    endStep(Step0);

    BoxShell shell(link);
    shell.PromptMs = PromptMs;
    InstallRun run(shell, s_, *name, c_.MB_chkboxCOPY && c_.MB_chkboxCOPY->isChecked());

    if (RefusedForMissingMedium(s_))
        return false;
    // What an earlier install or restore that did not finish left on the medium goes first: its
    // folder would stand in the new image's way, its files take room. A folder in that place
    // that is not known to be such a leftover stays unless the user lets it go.
    const std::optional<RemovedLeftovers> leftovers =
        RemoveLeftovers(shell, s_, {run.mp}, QStringLiteral("install"));
    if (!leftovers)
        return false;
    const QString note = LeftoversNote(*leftovers);

    if (!roomForUnpack(run, size) || (run.copySettings && !backUpSettings(run))) {
        showFreeSpaceAfterFailure(run);
        return false;
    }

    try {
        startStep(Step1);
        placeTransferLabel();
        PayloadDelivery delivery(link, payloads_);
        uploadImage(run, delivery, filename, size);
        endStep(Step1);
        placeTransferLabel();
        startStep(Step2);

        const Unpacked unpacked = unpackImage(run);
        if (unpacked == Unpacked::Failed) {
            showFreeSpaceAfterFailure(run);
            return false;
        }

        writeBootFiles(run, delivery);
        // The image is complete: only now does its folder lose the mark, and only then does it
        // join the boot menu.
        MarkFolderFinished(shell, s_.ImageFolder(run.n));

        // The boot menu: the list first, then the file; the list goes back when the file
        // cannot be written.
        s_.AddImageToBootMenu(run.name, c_.MB_chkbox5 && c_.MB_chkbox5->isChecked());
        run.left = InstallRun::Left::Done;
        s_.ShowEntryCount();
        s_.RepaintLists();
        endStep(Step3);

        if (unpacked != Unpacked::WithoutSettingsCopy && run.copySettings &&
            !copySettingsIn(run, note)) {
            showFreeSpaceAfterFailure(run);
            return false;
        }
    } catch (...) {
        afterFailedInstall(run);
        showFreeSpaceAfterFailure(run);
        throw;
    }

    bool ok = false;
    const long long freeAfter = s_.MB_FREE_SPACE(run.mp, shell.PromptMs).toLongLong(&ok);
    if (ok) {
        s_.FreeSpaceKb = freeAfter;
        s_.ShowFreeSpace();
    }
    prompts.beep(BeepKind::Default);
    prompts.message(MsgKind::Information, t.GetStr(83) + (note.isEmpty() ? QString() : CR + note));
    return true;
}

} // namespace bl
