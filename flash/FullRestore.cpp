#include "flash/FullRestore.h"
#include "archive/TUnZip.h"
#include "core/Errors.h"
#include "core/LocaleTable.h"
#include "core/TempFolder.h"
#include "core/TextHelpers.h"
#include "core/UserPrompts.h"
#include "flash/FlashTexts.h"
#include "flash/ToolWait.h"
#include "link/Session.h"
#include "link/WebRequest.h"
#include "widgets/SharedDialogs.h"

#include <QCheckBox>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QProgressBar>

namespace bl {

namespace {
// The tags stand in the order in which pw works: erase and write of JFFS, then erase and write of
// CRAMFS. stageOf counts along this order.
const QString PwjX = QStringLiteral("PwjX");
const QString PwjW = QStringLiteral("PwjW");
const QString PwcX = QStringLiteral("PwcX");
const QString PwcW = QStringLiteral("PwcW");

// The stage pw is in by its end lines: 1 JFFS erase ... 4 CRAMFS write, 5 after the last.
int stageOf(const ToolFollower &pw) {
    int stage = 1;
    for (const QString *tag : {&PwjX, &PwjW, &PwcX, &PwcW}) {
        // The first tag without an end line is the current stage: with PwjX and PwjW ended and
        // PwcX not, the result is 3.
        if (!pw.ended(*tag))
            return stage;
        ++stage;
    }
    return stage;
}
} // namespace

FullRestore::FullRestore(Session &session, UserPrompts &prompts, const LocaleTable &texts,
                         const ConnectionSettings &connection, PayloadSource payloads,
                         archive::TUnZip &unzip, TWAITform &wait)
    : session_(session), prompts_(prompts), texts_(texts), connection_(connection),
      payloads_(std::move(payloads)), unzip_(unzip), wait_(wait) {}

// Its error text says that the box was not changed, so it may be used only before pw is started,
// as deliverTools does.
void FullRestore::command(const QString &line) {
    session_.Channel.TelnetString(line, true);
    if (!session_.Channel.WaitPrompt(PromptTimeoutMs))
        throw StageError(flashtexts::RestoreError + CR + flashtexts::noAnswer(line) + CR +
                         flashtexts::BoxUnchanged);
}

// The tools pass 0 and are sent without progress; the images pass their maximum size as the total.
void FullRestore::upload(const QString &local, const QString &boxPath, qint64 total) {
    // A total shows the transfer's progress in the wait dialog.
    if (total > 0) {
        session_.TransferTotal = total;
        session_.FtpProgressOn = true;
        waitForm()->LBL1->setText(texts_.GetStr(243));
        session_.Pump().runOnce();
    }
    session_.IdFTP1.Put(local, boxPath);
    // When Put throws, this line is skipped and Closing in restore() switches the progress off.
    session_.FtpProgressOn = false;
    const qint64 size = QFileInfo(local).size();
    const qint64 onBox = session_.IdFTP1.Size(boxPath);
    // The state of the flash is not named here, because uploads happen both before and after the
    // JFFS write; holds_ has the right sentence for either.
    if (onBox != size)
        throw StageError(flashtexts::RestoreError + CR +
                         flashtexts::incompleteUpload(boxPath, onBox, size));
}

void FullRestore::Flash_Restore(const QString &FileName) {
    // Reset for each restore, since a previous one may have left a later state here. writeFlash
    // moves it on before the step that can change the flash.
    holds_ = flashtexts::BoxUnchanged;
    try {
        restore(FileName);
    } catch (...) {
        RethrowAsStageError(flashtexts::RestoreError, holds_);
    }
}

void FullRestore::extractArchive(TWAITform *wait, const QString &FileName, const QString &jimg,
                                 const QString &cimg) {
    // The archive, before anything goes to the box.
    wait->LBL1->setText(texts_.GetStr(239));
    wait->GA->setValue(0);
    wait->GA->show();
    unzip_.ArcName = QFile::encodeName(FileName).toStdString();
    unzip_.Files.clear();
    // Each image no larger than its partition, so that a forged archive cannot fill the disk.
    unzip_.MaxEntrySizes = {{"jimg", MaxJffs}, {"cimg", MaxCramfs}};
    unzip_.MaxTotalSize = MaxJffs + MaxCramfs;
    unzip_.SetExtrPath(QFile::encodeName(session_.Temp().path()).toStdString());
    const bool extracted = unzip_.Extract() && unzip_.ErrorCount() == 0;
    const QFileInfo j(jimg), c(cimg);
    if (!extracted || !j.isFile() || !c.isFile() || j.size() <= 0 || j.size() > MaxJffs ||
        c.size() <= 0 || c.size() > MaxCramfs)
        throw StageError(flashtexts::RestoreError + CR + flashtexts::ArchiveNotUsable);
}

QString FullRestore::deliverTools() {
    // The tools; the marker must not exist when pw starts.
    PayloadDelivery delivery(session_, payloads_);
    const Payload pw = payloads::pw();
    const QString localPw = delivery.SavePayload(pw.resource, pw.localName);
    upload(localPw, pw.boxPath, 0);
    session_.IdFTP1.Site(QStringLiteral("chmod 755 ") + pw.boxPath);
    const Payload rb = payloads::rb();
    const QString localRb = delivery.SavePayload(rb.resource, rb.localName);
    upload(localRb, rb.boxPath, 0);
    session_.IdFTP1.Site(QStringLiteral("chmod 755 ") + rb.boxPath);
    // A leftover marker would let pw start on the CRAMFS partition before its image has arrived.
    command(QStringLiteral("rm -rf ") + QStringLiteral("/tmp/goc"));
    // Handed back because writeFlash still needs a local file to create the marker from.
    return localPw;
}

void FullRestore::writeFlash(TWAITform *wait, const QString &localPw, const QString &jimg,
                             const QString &cimg) {
    CommandChannel &ch = session_.Channel;
    ch.RestoreStep = 1;
    upload(jimg, QStringLiteral("/tmp/jimg"), MaxJffs);
    // upload() throws when the sizes differ, so the local image is removed only after a complete
    // transfer.
    QFile::remove(jimg);

    ToolWaitLoop loop{ch, session_.TnCnx1, session_.Pump(), pw_};
    loop.start();
    wait->GA->setValue(0);
    wait->LBL1->setText(texts_.GetStr(245));
    // The prompt of the last rm command must not be taken for the end of pw.
    ch.PromptSeen = false;
    // Set before the start line is sent: from then on the JFFS partition may be half erased even
    // if the connection fails at once.
    holds_ = flashtexts::JffsOnly;
    ch.TelnetString(payloads::pw().startLine, true);

    // The JFFS partition; after an error line there pw has gone on to the end of its write.
    followStage(PwjX, 246);
    // A label is shown after its stage has ended, so 246 above announces this write; 0 leaves the
    // dialog as it is.
    followStage(PwjW, 0);
    // Checked before the marker is put, so pw cannot have touched the CRAMFS partition.
    if (pw_.hasError())
        throw StageError(flashtexts::RestoreError + CR + flashtexts::boxReported(pw_.firstError()) +
                         CR + flashtexts::JffsOnly);

    // The CRAMFS image, complete on the box before the marker lets pw go on.
    holds_ = flashtexts::JffsWritten;
    session_.IdFTP1.Delete(QStringLiteral("/tmp/jimg"));
    // If this upload fails, holds_ still says that JFFS is written and CRAMFS unchanged, because
    // no marker exists yet.
    upload(cimg, QStringLiteral("/tmp/cimg"), MaxCramfs);
    QFile::remove(cimg);
    wait->LBL1->setText(texts_.GetStr(247));
    wait->GA->setValue(0);
    // Has to come before Put: the marker may exist on the box even when Put fails, and pw would
    // then begin to erase.
    holds_ = flashtexts::BothMaybeDamaged;
    session_.IdFTP1.Put(localPw, QStringLiteral("/tmp/goc"));
    followStage(PwcX, 248);
    followStage(PwcW, 0);

    // pw restarts the box: everything has been written by now. The box goes down (the
    // connection goes away) unless the reboot tool failed or pw ended without its reboot line.
    loop.wait(
        [&] {
            // A prompt ends the wait only if the reboot failed or its line is missing. With a good
            // reboot line the wait goes on until the connection drops, as the box is still going
            // down.
            return !session_.TnCnx1.isConnected() ||
                   (pw_.promptSeen() && (pw_.rebootFailed() || !pw_.rebootSeen()));
        },
        {0, RebootTimeoutMs}, 0);
    loop.stop();
    ch.RestoreStep = 0;
    // An erase error in the CRAMFS stage does not stop followStage, so it is reported here, ahead
    // of a missing restart.
    if (pw_.hasError())
        throw StageError(flashtexts::RestoreError + CR + flashtexts::boxReported(pw_.firstError()) +
                         CR + flashtexts::BothMaybeDamaged);
    // The connection decides, not the result of the wait: a box that can still be reached has not
    // restarted.
    if (session_.TnCnx1.isConnected())
        throw StageError(flashtexts::RestoreError + CR + flashtexts::NoRestart + CR +
                         flashtexts::BackupWrittenNoRestart);
}

void FullRestore::restore(const QString &FileName) {
    const QString name = QFileInfo(FileName).fileName();
    // Done before the question and before Closing exists, so a failed login leaves no dialog or
    // session to close.
    if (StandByCheckBox && StandByCheckBox->isChecked())
        CheckWebLogin(connection_); // the standby request must be able to log in
    prompts_.beep(BeepKind::Information);
    if (prompts_.message(MsgKind::Question,
                         texts_.GetStr(230) + QStringLiteral(" ") + DQ + name + DQ +
                             QStringLiteral("?"),
                         MsgButtons::YesNo) != MsgResult::Yes)
        return;
    TWAITform *wait = waitForm();
    // Built after the question, so answering No leaves the session alone; from here on each way
    // out passes through it.
    struct Closing {
        FullRestore &r;
        TWAITform *w;
        ~Closing() {
            r.session_.Channel.ToolTextOn = false;
            r.session_.Channel.RestoreStep = 0;
            r.session_.FtpProgressOn = false;
            w->GA->hide();
            w->GALabel->hide();
            w->close();
            r.session_.TempDirAndConnect(true); // never raises
        }
    } closing{*this, wait};

    wait->setWindowTitle(texts_.GetStr(238));
    wait->LBL1->setText(texts_.GetStr(56));
    wait->show();
    wait->raise();
    if (!session_.TempDirAndConnect(false))
        return;
    if (!session_.FtpConnected || !session_.IdFTP1.Connected())
        throw StageError(flashtexts::RestoreError + CR + flashtexts::NoFtp + CR +
                         flashtexts::BoxUnchanged);
    CommandChannel &ch = session_.Channel;

    wait->LBL1->setText(texts_.GetStr(261));
    if (StandByCheckBox && StandByCheckBox->isChecked()) {
        ch.TelnetString(WebRequest(connection_, webpath::Standby), true);
        // The answer is not checked: without a prompt within 2 seconds the restore goes on.
        ch.WaitPrompt(2000);
    }

    const QString jimg = session_.Temp().file(QStringLiteral("jimg"));
    const QString cimg = session_.Temp().file(QStringLiteral("cimg"));
    extractArchive(wait, FileName, jimg, cimg);
    const QString localPw = deliverTools();
    writeFlash(wait, localPw, jimg, cimg);

    // Closing would do this too, but only after the message below; the wait dialog has to be gone
    // before the user reads it.
    wait->GA->hide();
    wait->GALabel->hide();
    wait->close();
    prompts_.beep(BeepKind::Default);
    prompts_.message(MsgKind::Information,
                     texts_.GetStr(240) + CR + CR + texts_.GetStr(249) + CR + texts_.GetStr(250));
}

void FullRestore::followStage(const QString &tag, int label) {
    CommandChannel &ch = session_.Channel;
    ToolWaitLoop loop{ch, session_.TnCnx1, session_.Pump(), pw_};
    // Error lines do not end the wait: pw goes on after an erase failure and ends after any
    // other error, which brings the prompt back.
    const ToolWaitEnd end = loop.wait([&] { return pw_.ended(tag) || pw_.promptSeen(); },
                                      {StallTimeoutMs, StageTimeoutMs}, 0,
                                      [&] {
                                          // The capture mode moves the bar and keeps the FTP
                                          // session alive; an error line switches it off, so it is
                                          // set to pw's stage again.
                                          ch.RestoreStep = stageOf(pw_);
                                      });
    // The state follows from whether a line of the erase was seen, not from whether it ended. A
    // connection lost in PwcX before its first line gives JffsWritten; after that line it gives
    // BothMaybeDamaged.
    const bool cramfsStage = tag == PwcX || tag == PwcW;
    const QString after =
        !cramfsStage ? (pw_.seen(PwjX) ? flashtexts::JffsOnly : flashtexts::BoxUnchanged)
                     : (pw_.seen(PwcX) ? flashtexts::BothMaybeDamaged : flashtexts::JffsWritten);
    QString text = flashtexts::RestoreError + CR;
    if (pw_.hasError())
        text += flashtexts::boxReported(pw_.firstError()) + CR;
    if (end == ToolWaitEnd::ConnectionLost)
        throw StageError(text + flashtexts::connectionLost(QStringLiteral("writing the flash")) +
                         CR + after);
    if (end != ToolWaitEnd::Done)
        throw StageError(text + flashtexts::stoppedAnswering(QStringLiteral("writing the flash")) +
                         CR + after);
    // The prompt came back without the end line. If an error line is already in the text, the
    // sentence about the ended tool is left out.
    if (!pw_.ended(tag))
        throw StageError(
            text + (pw_.hasError() ? QString() : flashtexts::writerEnded(pw_.lastLine()) + CR) +
            after);
    // Reached only when the stage has ended; the label and the empty bar are for the next one.
    if (label > 0) {
        TWAITform *w = waitForm();
        w->LBL1->setText(texts_.GetStr(label));
        w->GA->setValue(0);
    }
}

} // namespace bl
