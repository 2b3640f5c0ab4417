#include "flash/FullBackup.h"
#include "archive/ArchiveFormat.h"
#include "archive/TZip.h"
#include "core/Errors.h"
#include "core/LocaleTable.h"
#include "core/TempFolder.h"
#include "core/TextHelpers.h"
#include "core/UserPrompts.h"
#include "flash/FlashTexts.h"
#include "flash/ToolWait.h"
#include "link/Session.h"
#include "widgets/SharedDialogs.h"

#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QProgressBar>

namespace bl {

// The session, prompts, texts, zip component and wait dialog are held by reference and must
// outlive this object; the payload source is moved in.
FullBackup::FullBackup(Session &session, UserPrompts &prompts, const LocaleTable &texts,
                       PayloadSource payloads, archive::TZip &zip, TWAITform &wait)
    : session_(session), prompts_(prompts), texts_(texts), payloads_(std::move(payloads)),
      zip_(zip), wait_(wait) {}

bool FullBackup::SaveImageDialog(const QString &FileName) {
    QString proposed = FileName;
    // LastBackupDir ends with a slash (set below), so plain joining gives a path. With an empty
    // FileName, as backup() passes, the dialog is offered just the folder.
    if (LastBackupDir && !LastBackupDir->isEmpty() && QFileInfo(FileName).isRelative())
        proposed = *LastBackupDir + FileName;
    QString chosen =
        prompts_.saveFile(texts_.GetStr(241), proposed, QStringLiteral("Dreambox backups (*.blz)"));
    if (chosen.isEmpty())
        return false;
    // "box" becomes "box.blz", while "box.old" already has a suffix and stays as it is.
    if (QFileInfo(chosen).suffix().isEmpty())
        chosen += QStringLiteral(".blz");
    SaveDialog1FileName = chosen;
    if (LastBackupDir)
        *LastBackupDir = QFileInfo(chosen).absolutePath() + QLatin1Char('/');
    return true;
}

// Success means that the prompt came back in time; the result of the command itself is not
// examined. The error text says that no archive was written, so this is for use before Compress.
void FullBackup::command(const QString &line) {
    session_.Channel.TelnetString(line, true);
    if (!session_.Channel.WaitPrompt(PromptTimeoutMs))
        throw StageError(flashtexts::BackupError + CR + flashtexts::noAnswer(line) + CR +
                         flashtexts::NoArchive);
}

void FullBackup::SB_flashBackupClick() {
    try {
        // The backup just reads the flash, so FlashUnchanged holds wherever the exception came
        // from. Closing has already run when the handler is entered.
        backup();
    } catch (...) {
        RethrowAsStageError(flashtexts::BackupError,
                            flashtexts::FlashUnchanged + CR + flashtexts::NoArchive);
    }
}

void FullBackup::backup() {
    TWAITform *wait = waitForm();
    // The closing, in every case.
    struct Closing {
        FullBackup &b;
        TWAITform *w;
        // Runs on a cancelled dialog, an early return and an exception alike, because the guard is
        // built before the first return. During unwinding a second exception from here would end
        // the program.
        ~Closing() {
            b.session_.Channel.ToolTextOn = false;
            b.session_.Channel.BackupStep = 0;
            b.session_.FtpProgressOn = false;
            b.session_.TempDirAndConnect(true);
            w->GA->hide();
            w->GALabel->hide();
            w->close();
        }
    } closing{*this, wait};

    if (!SaveImageDialog(QString()))
        return;
    const QString archivePath = SaveDialog1FileName;
    wait->setWindowTitle(texts_.GetStr(212));
    wait->LBL1->setText(texts_.GetStr(56));
    wait->show();
    wait->raise();
    if (!session_.TempDirAndConnect(false))
        return;
    if (!session_.FtpConnected || !session_.IdFTP1.Connected())
        throw StageError(flashtexts::BackupError + CR + flashtexts::NoFtp + CR +
                         flashtexts::NoArchive);

    // A marker left from an earlier run would let pr go on to the CRAMFS partition before the JFFS
    // image has been fetched.
    for (const char *path : {"/tmp/jimg", "/tmp/cimg", "/tmp/goc", "/tmp/pr"})
        command(QStringLiteral("rm -rf ") + QLatin1String(path));

    PayloadDelivery delivery(session_, payloads_);
    const Payload pr = payloads::pr();
    const QString localPr = delivery.SavePayload(pr.resource, pr.localName);
    session_.IdFTP1.Put(localPr, pr.boxPath);
    // A cut-off pr must not be started, so its size on the box is compared with the local file
    // first.
    if (session_.IdFTP1.Size(pr.boxPath) != QFileInfo(localPr).size())
        throw StageError(flashtexts::BackupError + CR +
                         flashtexts::incompleteUpload(pr.boxPath, session_.IdFTP1.Size(pr.boxPath),
                                                      QFileInfo(localPr).size()) +
                         CR + flashtexts::NoArchive);
    session_.IdFTP1.Site(QStringLiteral("chmod 755 ") + pr.boxPath);

    wait->GA->setValue(0);
    wait->GA->show();
    wait->LBL1->setText(texts_.GetStr(242));
    ToolWaitLoop loop{session_.Channel, session_.TnCnx1, session_.Pump(), pr_};
    // Following starts before the start line is sent, so that the first lines of pr are not
    // missed.
    loop.start();
    session_.Channel.BackupStep = 1;
    // The rm commands above ended with a prompt; it must not count as the end of pr.
    session_.Channel.PromptSeen = false;
    session_.Channel.TelnetString(pr.startLine, true);

    fetch(QStringLiteral("Prj"), QStringLiteral("/tmp/jimg"), QStringLiteral("jimg"), JffsScale);
    session_.IdFTP1.Delete(QStringLiteral("/tmp/jimg"));
    // The go-ahead marker: pr now reads the CRAMFS partition.
    session_.IdFTP1.Put(localPr, QStringLiteral("/tmp/goc"));
    // Kept until here because the marker was made from it: the existence of /tmp/goc matters, and
    // the file is simply one at hand.
    QFile::remove(localPr);
    wait->LBL1->setText(texts_.GetStr(244));
    fetch(QStringLiteral("Prc"), QStringLiteral("/tmp/cimg"), QStringLiteral("cimg"), CramfsScale);
    session_.Channel.BackupStep = 0;
    loop.stop();

    // Nothing has been packed yet, so a missing prompt here still ends the backup without an
    // archive.
    for (const char *path : {"/tmp/cimg", "/tmp/goc", "/tmp/pr"})
        command(QStringLiteral("rm -rf ") + QLatin1String(path));

    zip_.SetSignature(archive::kFullBackupSignature);
    zip_.SetImageName("");
    zip_.ImageSize = 0;
    zip_.Overwrite = true; // the save dialog has asked
    wait->LBL1->setText(texts_.GetStr(224));
    // The zip component takes std::string paths, so the names are converted to the encoding of the
    // file system.
    const std::string jimg =
        QFile::encodeName(session_.Temp().file(QStringLiteral("jimg"))).toStdString();
    const std::string cimg =
        QFile::encodeName(session_.Temp().file(QStringLiteral("cimg"))).toStdString();
    if (!zip_.Compress(QFile::encodeName(archivePath).toStdString(), {jimg, cimg}, ""))
        throw StageError(flashtexts::BackupError + CR + flashtexts::NoArchive);
    prompts_.beep(BeepKind::Default);
    prompts_.message(MsgKind::Information, texts_.GetStr(225));
}

void FullBackup::fetch(const QString &tag, const QString &boxPath, const QString &localName,
                       qint64 scale) {
    ToolWaitLoop loop{session_.Channel, session_.TnCnx1, session_.Pump(), pr_};
    const auto fail = [&](const QString &detail) {
        QString text = flashtexts::BackupError + CR;
        if (pr_.hasError())
            text += flashtexts::boxReported(pr_.firstError()) + CR;
        if (!detail.isEmpty())
            text += detail + CR;
        throw StageError(text + flashtexts::NoArchive);
    };
    // pr ends after any error line; the capture mode moves the bar meanwhile.
    const ToolWaitEnd end =
        loop.wait([&] { return pr_.ended(tag) || pr_.hasError() || pr_.promptSeen(); },
                  {StallTimeoutMs, StageTimeoutMs}, 0);
    if (end == ToolWaitEnd::ConnectionLost)
        fail(flashtexts::connectionLost(QStringLiteral("reading the flash")));
    if (end != ToolWaitEnd::Done)
        fail(flashtexts::stoppedAnswering(QStringLiteral("reading the flash")));
    if (pr_.hasError())
        fail(QString());
    if (!pr_.ended(tag))
        fail(flashtexts::writerEnded(pr_.lastLine()));

    // The image as pr left it: its size on the box, and the percentage pr printed for it.
    const qint64 onBox = session_.IdFTP1.Size(boxPath);
    if (onBox <= 0)
        fail(flashtexts::incompleteDownload(boxPath, 0, onBox));
    // A partition's copy is never larger than the partition; the download takes no byte more
    // than the box announced.
    if (onBox > scale)
        fail(flashtexts::largerThanPartition(boxPath, onBox, scale));
    session_.TransferTotal = scale;
    session_.FtpProgressOn = true;
    if (TWAITform *w = waitForm())
        w->LBL1->setText(texts_.GetStr(243));
    session_.Pump().runOnce();
    const QString local = session_.Temp().file(localName);
    try {
        session_.IdFTP1.Get(boxPath, local, onBox);
    } catch (const OversizeError &e) {
        session_.FtpProgressOn = false;
        fail(e.text());
    }
    session_.FtpProgressOn = false;
    const qint64 got = QFileInfo(local).size();
    if (got != onBox || pr_.percent(tag) != static_cast<int>(got * 100 / scale))
        fail(flashtexts::incompleteDownload(boxPath, got, onBox));
}

} // namespace bl
