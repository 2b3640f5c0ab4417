#include "flash/FlashRun.h"
#include "archive/ArchiveFormat.h"
#include "core/ConnectionSettings.h"
#include "core/Errors.h"
#include "core/LocaleTable.h"
#include "core/SettingsFolders.h"
#include "core/TempFolder.h"
#include "core/TextHelpers.h"
#include "core/UserPrompts.h"
#include "flash/FlashPage.h"
#include "flash/FlashTexts.h"
#include "flash/KeptSettings.h"
#include "flash/RecentImages.h"
#include "flash/ToolWait.h"
#include "link/Session.h"
#include "link/WebRequest.h"
#include "widgets/SharedDialogs.h"

#include <QCheckBox>
#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QProgressBar>

namespace bl {

namespace {

const QColor Green(0, 128, 0);
const QColor Red(255, 0, 0);

void setColour(QLabel *label, const QColor &colour) {
    QPalette pal = label->palette();
    pal.setColor(QPalette::WindowText, colour);
    label->setPalette(pal);
}

// A 16-byte field as a text up to its first NUL.
QByteArray fieldText(const QByteArray &bytes) {
    const qsizetype nul = bytes.indexOf('\0');
    return nul < 0 ? bytes : bytes.left(nul);
}

} // namespace

ImageCheck CheckImageFile(const QString &path) {
    ImageCheck check;
    QFile file(path);
    if (!QFileInfo(path).isFile() || !file.open(QIODevice::ReadOnly))
        return check;
    check.size = file.size();
    // The bytes a short file lacks count as zero.
    QByteArray head = file.read(32);
    head.append(QByteArray(32 - head.size(), '\0'));
    const QByteArray signature = fieldText(head.left(16));
    const QByteArray cramfs = fieldText(head.mid(16, 16));
    if (cramfs == "Compressed ROMFS")
        check.kind = ImageKind::CramfsImage;
    else if (signature == QByteArray(archive::kFullBackupSignature.data(), 16))
        check.kind = ImageKind::FullBackup;
    else if (signature == QByteArray(archive::kMultibootBackupSignature.data(), 16))
        check.kind = ImageKind::MultibootBackup;
    return check;
}

// Whatever way a run ends: the running step fails (unless the run completed), the status line
// stops blinking (visible, cleared after a failure), the clock stops and the capture switches
// are off again.
class FlashRun::RunGuard {
public:
    explicit RunGuard(FlashRun &run) : run_(run) {}
    ~RunGuard() {
        try {
            FlashRun &r = run_;
            CommandChannel &ch = r.session_.Channel;
            ch.FlashProgressOn = false;
            ch.ToolTextOn = false;
            r.session_.FtpProgressOn = false;
            r.restartDialog_.hide();
            // A flash that ended before its erase leaves no marker of its own.
            if (r.markerPrepared_)
                kept::dropPreparedMarker(r.settings_.SettingsDir);
            r.markerPrepared_ = false;
            if (!completed && r.currentStep_ >= 0 && r.StepIcon[r.currentStep_] == 0)
                r.stepFail(r.currentStep_);
            r.page_.stopBlinking();
            r.page_.Timer1.stop();
            if (!completed)
                r.page_.controls().LB_flash->clear();
        } catch (...) {
        }
    }
    RunGuard(const RunGuard &) = delete;
    RunGuard &operator=(const RunGuard &) = delete;
    bool completed = false;

private:
    FlashRun &run_;
};

FlashRun::FlashRun(Session &session, FlashPage &page, FlashRunControls controls,
                   FlashRunHooks hooks, TWND_RIAVVIO &restartDialog,
                   const SettingsFolders &settings, RecentImageList &recent,
                   const LocaleTable &texts, UserPrompts &prompts,
                   const ConnectionSettings &connection, PayloadSource payloads)
    : session_(session), page_(page), c_(controls),
      BACKUP_SETTINGS(std::move(hooks.BACKUP_SETTINGS)),
      RESTORE_SETTINGS(std::move(hooks.RESTORE_SETTINGS)),
      ResetMOUNTPOINT(std::move(hooks.ResetMOUNTPOINT)),
      Flash_Restore(std::move(hooks.Flash_Restore)),
      setImageBitmap(std::move(hooks.setImageBitmap)), restartDialog_(restartDialog),
      settings_(settings), recent_(recent), texts_(texts), prompts_(prompts),
      connection_(connection), payloads_(std::move(payloads)) {
    requireHook(BACKUP_SETTINGS, "BACKUP_SETTINGS");
    requireHook(RESTORE_SETTINGS, "RESTORE_SETTINGS");
    requireHook(ResetMOUNTPOINT, "ResetMOUNTPOINT");
    requireHook(Flash_Restore, "Flash_Restore");
    requireHook(setImageBitmap, "setImageBitmap");
}

QString FlashRun::GetStr(int n) const {
    return texts_.GetStr(n);
}

// ---------------------------------------------------------------- step list

StepList &FlashRun::steps() {
    const FlashPageControls &c = page_.controls();
    StepIcon.showOn(c.IM_step, c.LBL_step, &setImageBitmap);
    return StepIcon;
}

void FlashRun::setBold(int n, bool bold) {
    steps().setBold(n, bold);
}

void FlashRun::setIcon(int n, int state) {
    steps().setIcon(n, state);
}

void FlashRun::stepStart(int n) {
    currentStep_ = n;
    steps().start(n);
}

void FlashRun::stepEnd(int n) {
    steps().end(n);
}

void FlashRun::stepFail(int n) {
    steps().fail(n);
}

// ---------------------------------------------------------------- the check

void FlashRun::prepare() {
    const FlashPageControls &c = page_.controls();
    page_.SetPercento(0);
    c.LB_flash->clear();
    c.LBL_step_0B->clear();
    c.LBL_step_2B->clear();
    page_.placeSideLabels();
    // A new run starts from a clean list: no mark and no bold label of the run before (step 0's
    // icon stays until this run's connection replaces it).
    for (int n = 1; n < 8; ++n)
        setIcon(n, -1);
    for (int n = 0; n < 8; ++n)
        setBold(n, false);
    currentStep_ = -1;
    ResetMOUNTPOINT();
}

void FlashRun::SB_FlashOpenImageClick() {
    const QString dir = LastImageDir ? *LastImageDir : QString();
    const QString file = prompts_.openFile(
        GetStr(119), dir, QStringLiteral("Dreambox Images & backups (*.img *.blz)"));
    if (file.isEmpty())
        return;
    if (LastImageDir)
        *LastImageDir = QFileInfo(file).absolutePath() + QLatin1Char('/');
    DragDropPanel1FileDropped(nullptr, 0, 0, file);
}

void FlashRun::DragDropPanel1FileDropped(QObject *, int, int, const QString &filename) {
    // Every call ends with the closing form, also when no session was opened.
    SessionCloser closer(session_);
    prepare();
    const ImageCheck check = CheckImageFile(filename);
    const QString name = QFileInfo(filename).fileName();
    switch (check.kind) {
    case ImageKind::CramfsImage:
        if (check.size > kMaxImageSize) {
            errorWithBeep(prompts_,
                          DQ + name + DQ + QStringLiteral(" ") + GetStr(30) + CR + GetStr(31));
            return;
        }
        holds_ = flashtexts::FlashUnchanged;
        try {
            flashImage(filename, name, check.size);
        } catch (...) {
            RethrowAsStageError(flashtexts::FlashError, holds_);
        }
        return;
    case ImageKind::FullBackup:
        Flash_Restore(filename);
        return;
    case ImageKind::MultibootBackup:
        errorWithBeep(prompts_, DQ + name + DQ + CR + GetStr(228) + CR + GetStr(229));
        return;
    case ImageKind::NotValid:
        errorWithBeep(prompts_, DQ + name + DQ + QStringLiteral(" ") + GetStr(29));
        return;
    }
}

// ---------------------------------------------------------------- the flash run

void FlashRun::command(const QString &line) {
    session_.Channel.TelnetString(line, true);
    if (!session_.Channel.WaitPrompt(PromptTimeoutMs))
        throw StageError(flashtexts::FlashError + CR + flashtexts::noAnswer(line) + CR +
                         flashtexts::FlashUnchanged);
}

void FlashRun::deliverChecked(const Payload &payload) {
    PayloadDelivery delivery(session_, payloads_);
    const QString local = delivery.SavePayload(payload.resource, payload.localName);
    const qint64 size = QFileInfo(local).size();
    qint64 remote = -1;
    try {
        session_.IdFTP1.Put(local, payload.boxPath);
        remote = session_.IdFTP1.Size(payload.boxPath);
        if (remote == size)
            session_.IdFTP1.Site(QStringLiteral("chmod 755 ") + payload.boxPath);
    } catch (const StageError &) {
        throw;
    } catch (const PlatformError &e) {
        // The stage goes into the message: which tool could not be put on the box.
        throw StageError(flashtexts::FlashError + CR +
                         flashtexts::toolNotUploaded(payload.boxPath) + CR + FailureReason(e) + CR +
                         flashtexts::FlashUnchanged);
    }
    if (remote != size)
        throw StageError(flashtexts::FlashError + CR +
                         flashtexts::toolNotUploaded(payload.boxPath) + CR +
                         flashtexts::incompleteUpload(payload.boxPath, remote, size) + CR +
                         flashtexts::FlashUnchanged);
    QFile::remove(local);
}

void FlashRun::keepSettings(std::optional<kept::KeptChoice> choice) {
    const FlashPageControls &c = page_.controls();
    const QString dir = settings_.SettingsDir;
    const bool copyBack = copyBack_;
    // The kept copy is to come back after this flash: nothing is backed up, and step 1 shows no
    // done mark for a backup that did not run.
    if (choice == kept::KeptChoice::PutBack) {
        setBold(1, false);
        setIcon(1, -1);
        page_.SetPercento(100);
        return;
    }
    // A copy that an earlier flash kept is never destroyed: it moves into a sub-folder first.
    QString setAside;
    QDateTime keptDate;
    if (choice == kept::KeptChoice::SetAside) {
        keptDate = kept::keptDate(dir);
        setAside = kept::moveKeptCopyAside(dir);
        if (setAside.isEmpty())
            throw PlatformError(flashtexts::FlashError + CR +
                                flashtexts::cannotSetAside(kept::withoutSeparator(dir)) + CR +
                                flashtexts::FlashUnchanged);
    }
    const QDateTime taken = QDateTime::currentDateTime();
    // The backup replaces the old copy only once the new one is complete.
    const SettingsTransferResult r =
        BACKUP_SETTINGS(dir, c.PBar_percento, c.Lab_percento, c.TimerLbox->isChecked());
    // A backup that failed puts the folder back as it was. A box that holds no settings does
    // not: the answer was to set the kept copy aside, and nothing replaces it.
    if (!r && !r.nothingOnBox && !setAside.isEmpty())
        kept::moveBack(dir, setAside);
    else if (!setAside.isEmpty())
        Report << flashtexts::keptCopyMoved(kept::shownDate(keptDate), setAside);
    if (!r && r.nothingOnBox) {
        // Nothing to keep and nothing to put back: the flash goes on.
        warnWithBeep(prompts_, r.message);
        setBold(1, false);
        setIcon(1, -1);
        copyBack_ = false;
        Report << flashtexts::NothingKept;
        return;
    }
    if (!r) {
        // Settings that are to come back after the flash must be in the folder first; without
        // the copy option the flash goes on, the folder keeping its previous copy.
        if (copyBack)
            throw StageError(flashtexts::FlashError + CR + r.message + CR +
                             flashtexts::FlashUnchanged);
        warnWithBeep(prompts_, r.message);
        setBold(1, false);
        setIcon(1, 2);
        return;
    }
    // The marker counts only once the erase has started (markEraseStarted).
    if (copyBack) {
        if (!kept::prepareRestorePending(dir, taken))
            throw StageError(flashtexts::cannotKeepSettings(dir));
        markerPrepared_ = true;
    }
    stepEnd(1);
}

void FlashRun::markEraseStarted() {
    if (!markerPrepared_ || !zw_.seen(QStringLiteral("Zw")))
        return;
    markerPrepared_ = false;
    keptArmed_ = kept::armRestorePending(settings_.SettingsDir);
}

bool FlashRun::openSession() {
    const FlashPageControls &c = page_.controls();
    CommandChannel &ch = session_.Channel;
    // A refused login, telnet or FTP, fails step 0 alike.
    const auto loginFailed = [&] {
        stepFail(0);
        c.LBL_step_0B->setText(GetStr(32));
        setColour(c.LBL_step_0B, Red);
    };
    bool opened = false;
    try {
        opened = session_.TempDirAndConnect(false);
    } catch (...) {
        loginFailed();
        throw;
    }
    if (!opened) {
        loginFailed();
        return false;
    }
    if (!session_.FtpConnected || !session_.IdFTP1.Connected())
        throw StageError(flashtexts::FlashError + CR + flashtexts::NoFtp + CR +
                         flashtexts::FlashUnchanged);
    if (c_.StandByCheckBox && c_.StandByCheckBox->isChecked()) {
        ch.TelnetString(WebRequest(connection_, webpath::Standby), true);
        ch.WaitPrompt(2000); // a missing prompt does not stop the run
    }
    c.LBL_step_0B->setText(GetStr(39) + QStringLiteral(" ") + connection_.IP());
    setColour(c.LBL_step_0B, Green);
    stepEnd(0);
    return true;
}

void FlashRun::uploadImage(const QString &path, qint64 size) {
    // The flash tools first, then the image by absolute path, each checked for its size on the
    // box: a failure of any of them is this step's.
    stepStart(2);
    page_.placeSideLabels();
    page_.SetPercento(0);
    deliverChecked(payloads::zw());
    deliverChecked(payloads::rb());
    session_.TransferTotal = size;
    session_.FtpProgressOn = true;
    session_.IdFTP1.Put(path, QStringLiteral("/tmp/img"));
    session_.FtpProgressOn = false;
    const qint64 remote = session_.IdFTP1.Size(QStringLiteral("/tmp/img"));
    if (remote != size)
        throw StageError(flashtexts::FlashError + CR +
                         flashtexts::incompleteUpload(QStringLiteral("/tmp/img"), remote, size) +
                         CR + flashtexts::FlashUnchanged);
    setBold(2, false);
    page_.placeSideLabels();
    stepEnd(2);
}

void FlashRun::flashImage(const QString &path, const QString &name, qint64 size) {
    const FlashPageControls &c = page_.controls();
    CommandChannel &ch = session_.Channel;
    page_.ElapsedSeconds = 0;
    CheckWebLogin(connection_); // the television messages must be able to log in
    if (prompts_.message(MsgKind::Question,
                         GetStr(28) + QStringLiteral(" ") + DQ + name + DQ + QStringLiteral("?"),
                         MsgButtons::YesNo) != MsgResult::Yes)
        return;

    const bool programFolder = settings_.UseProgramSettingsDir;
    copyBack_ = c.CopiaSettingsCheckBox->isChecked();
    Report.clear();
    markerPrepared_ = false;
    keptArmed_ = false;
    // A copy that an earlier flash kept and never copied back: what is it for now? (None: a
    // plain backup.)
    std::optional<kept::KeptChoice> choice;
    if (programFolder && kept::restorePending(settings_.SettingsDir)) {
        choice = kept::askAboutKeptCopy(prompts_, settings_.SettingsDir, true);
        if (choice == kept::KeptChoice::Cancel)
            return;
        if (choice == kept::KeptChoice::PutBack)
            copyBack_ = true; // the user asked for it to come back
    }

    RunGuard guard(*this);
    c.LB_flash->setText(GetStr(38) + QStringLiteral(" ") + DQ + name + DQ);
    page_.flashtimer.start();
    page_.Timer1.start();
    ch.FlashProgressOn = false;
    stepStart(0);

    if (!openSession())
        return; // the guard stops the blinking and clears the status line

    recent_.FirmRecenti(path, true);

    if (programFolder && copyBack_) {
        stepStart(1);
        page_.SetPercento(0);
    }
    if (programFolder)
        keepSettings(choice);

    // The television message; every text in the URL is percent-encoded.
    const QString body = PercentEncode(GetStr(47)) + QStringLiteral("%20") + PercentEncode(name) +
                         QStringLiteral(".%20%20%20%20") + PercentEncode(GetStr(48));
    ch.TelnetString(WebRequest(connection_, webpath::XMessage(QStringLiteral("360"), body)), true);
    ch.WaitPrompt(2000);

    uploadImage(path, size);

    stepStart(3);
    command(QStringLiteral("rm -rf ") + QStringLiteral("/var/.init"));
    command(QStringLiteral("rm -rf ") + QStringLiteral("/var/tmp/init"));
    stepEnd(3);

    runZw();
    holds_ = flashtexts::ImageWritten;

    const bool copyBack = copyBack_;
    BoxBack back = BoxBack::NotWaited;
    if (copyBack) {
        back = waitForTheBox();
    } else {
        // The box went down to restart; nothing waits for it: the step gets no done mark.
        setBold(6, false);
        setIcon(6, -1);
    }
    if (back == BoxBack::LoginFailed)
        return; // its message has been shown; no final report

    finalReport(name, copyBack, back, guard);
}

void FlashRun::runZw() {
    CommandChannel &ch = session_.Channel;
    ToolWaitLoop loop{ch, session_.TnCnx1, session_.Pump(), zw_};
    const ToolWaitBounds stage{ZwStallTimeoutMs, ZwStageTimeoutMs};

    page_.SetPercento(0);
    setIcon(4, 0);
    currentStep_ = 4;
    loop.start();
    ch.FlashProgressOn = true;
    ch.FlashPercent = 0;
    holds_ = flashtexts::FlashDamaged;
    ch.TelnetString(payloads::zw().startLine, true);
    setBold(4, true);

    // What a failure of zw's run means for the box's flash.
    const auto consequence = [&] {
        return zw_.seen(QStringLiteral("Zw")) ? flashtexts::FlashDamaged
                                              : flashtexts::FlashUnchanged;
    };
    const auto fail = [&](const QString &detail, const QString &after) {
        markEraseStarted();
        loop.stop();
        QString text = flashtexts::FlashError + CR;
        if (zw_.hasError())
            text += flashtexts::boxReported(zw_.firstError()) + CR;
        if (!detail.isEmpty())
            text += detail + CR;
        text += after;
        if (keptArmed_)
            text += CR + flashtexts::settingsKept(QDir::toNativeSeparators(
                             kept::withoutSeparator(settings_.SettingsDir)));
        throw StageError(text);
    };
    // A wait that did not end on its test: the box went away or stopped answering.
    const auto check = [&](ToolWaitEnd end, const QString &doing) {
        switch (end) {
        case ToolWaitEnd::Done:
            return;
        case ToolWaitEnd::ConnectionLost:
            fail(flashtexts::connectionLost(doing), consequence());
            return;
        case ToolWaitEnd::Stalled:
        case ToolWaitEnd::TimedOut:
            fail(flashtexts::stoppedAnswering(doing), consequence());
            return;
        }
    };
    // zw ended and the shell is back: it stopped without restarting the box.
    const auto endedEarly = [&] {
        fail(zw_.hasError() ? QString() : flashtexts::writerEnded(zw_.lastLine()), consequence());
    };

    // The erase: until its line with 100, or the write's first line in the same packet.
    const QString Zw = QStringLiteral("Zw"), Wr = QStringLiteral("Wr");
    check(loop.wait(
              [&] {
                  return zw_.percent(Zw) >= 100 || zw_.seen(Wr) || zw_.rebootSeen() ||
                         zw_.promptSeen();
              },
              stage, 100,
              [&] {
                  markEraseStarted();
                  page_.SetPercento(std::max(0, zw_.percent(Zw)));
              }),
          flashtexts::Erasing);
    markEraseStarted();
    // The erase ended with its line of 100 or with the write's first line (the prompt may have
    // come in the same packet: then the write's wait ends on it).
    if (zw_.percent(Zw) < 100 && !zw_.seen(Wr))
        endedEarly();
    stepEnd(4);

    stepStart(5);
    check(loop.wait([&] { return zw_.percent(Wr) >= 100 || zw_.rebootSeen() || zw_.promptSeen(); },
                    stage, 100, [&] { page_.SetPercento(std::max(0, zw_.percent(Wr))); }),
          flashtexts::Writing);
    if (zw_.percent(Wr) < 100) {
        if (zw_.promptSeen())
            endedEarly();
        fail(flashtexts::WriteIncomplete, flashtexts::FlashDamaged);
    }
    stepEnd(5);
    ch.FlashProgressOn = false;
    page_.SetPercento(100);

    // The restart: zw's reboot line, then the box going down.
    stepStart(6);
    check(loop.wait([&] { return zw_.rebootSeen() || zw_.promptSeen(); },
                    {RebootLineTimeoutMs, RebootLineTimeoutMs}, 100),
          flashtexts::Finishing);
    if (!zw_.rebootSeen())
        endedEarly();
    // zw ends (its prompt comes back) while the box is going down; only the connection going
    // away shows that the box went down, unless the reboot tool reported that it failed.
    const ToolWaitEnd down = loop.wait(
        [&] { return !session_.TnCnx1.isConnected() || (zw_.promptSeen() && zw_.rebootFailed()); },
        {0, BoxDownTimeoutMs}, 100);
    loop.stop();
    if (session_.TnCnx1.isConnected() || down != ToolWaitEnd::Done)
        fail(flashtexts::NoRestart, flashtexts::WrittenNoRestart);
    if (zw_.hasError()) {
        // zw went on to its end after the error line; the box restarts with what was written.
        QString after = flashtexts::RestartedDamaged;
        if (copyBack_)
            after += CR + GetStr(36);
        fail(QString(), after);
    }

    closeForRestart();
}

void FlashRun::finalReport(const QString &name, bool copyBack, BoxBack back, RunGuard &guard) {
    const FlashPageControls &c = page_.controls();
    // The final report.
    page_.Timer1.stop();
    page_.stopBlinking();
    const int minutes = page_.ElapsedSeconds / 60;
    const int seconds = page_.ElapsedSeconds % 60;
    const QString time = GetStr(40) + QStringLiteral(" ") + QString::number(minutes) +
                         QStringLiteral(" ") + GetStr(41) + QStringLiteral(" ") +
                         QString::number(seconds) + QStringLiteral(" ") + GetStr(42);
    c.LB_flash->setText(time);
    guard.completed = true;
    prompts_.beep(BeepKind::Default);
    QString text = GetStr(43) + QStringLiteral(" ") + DQ + name + DQ + QStringLiteral(" ") +
                   GetStr(44) + CR + time;
    if (copyBack && back != BoxBack::Restored)
        text += CR + GetStr(36);
    for (const QString &line : Report)
        text += CR + line;
    prompts_.message(MsgKind::Information, text);
}

void FlashRun::closeForRestart() {
    // Both connections are closed; the box is restarting.
    session_.IdFTP1.Quit();
    session_.TnCnx1.Close();
    session_.Pump().runThenPause(101, 10);
    QElapsedTimer gone;
    gone.start();
    session_.Pump().runThenPauseWhile(
        [&] { return session_.FtpConnected && gone.elapsed() < FtpGoneTimeoutMs; }, 100);
}

FlashRun::BoxBack FlashRun::waitForTheBox() {
    const FlashPageControls &c = page_.controls();
    EventPump &pump = session_.Pump();
    TWND_RIAVVIO *dlg = &restartDialog_;
    // The main window (the dialog's parent) is disabled while the session is open, which
    // disables its child windows too: the restart dialog is the one window that takes input now.
    dlg->setEnabled(true);
    dlg->show();
    dlg->raise();
    pump.runOnce();
    QElapsedTimer waited;
    waited.start();
    while (!session_.TnCnx1.isConnected() && !dlg->AbortRequested() &&
           waited.elapsed() < ReconnectTimeoutMs) {
        pump.pause(1000);
        pump.runOnce();
        if (dlg->AbortRequested())
            break;
        session_.TELNETConnect(); // only the connected state ends the wait
    }
    const bool gaveUp = !session_.TnCnx1.isConnected();
    dlg->hide();
    if (gaveUp) {
        // The box was not seen back: the wait did not do its work.
        stepFail(6);
        return BoxBack::GaveUp; // the final report says that the settings were not copied back
    }

    // A fresh login over telnet and FTP.
    session_.TnCnx1.Close();
    pump.pauseThenRun(101, 10);
    bool loggedIn = session_.TELNETConnect() == 0;
    if (loggedIn) {
        try {
            loggedIn = session_.FTPConnect() && session_.IdFTP1.Connected();
        } catch (const PlatformError &) {
            loggedIn = false;
        }
    }
    if (!loggedIn) {
        stepFail(6);
        page_.stopBlinking();
        c.LB_flash->clear();
        errorWithBeep(prompts_,
                      GetStr(35) + QStringLiteral(" ") + connection_.IP() + CR + GetStr(36));
        return BoxBack::LoginFailed;
    }
    prompts_.beep(BeepKind::Default);
    stepEnd(6);
    stepStart(7);
    page_.placeSideLabels();
    const SettingsTransferResult r =
        RESTORE_SETTINGS(settings_.SettingsDir, QStringLiteral("/"), c.PBar_percento,
                         c.Lab_percento, c_.HelpLabel, c.TimerLbox->isChecked(), false, false);
    if (!r) {
        // The image is in and the box is back; the copy stays for another try.
        stepFail(7);
        errorWithBeep(prompts_, r.message);
        page_.Timer1.stop();
        return BoxBack::NotRestored;
    }
    kept::setRestorePending(settings_.SettingsDir, false);
    page_.Timer1.stop();
    const int minutes = page_.ElapsedSeconds / 60;
    const int seconds = page_.ElapsedSeconds % 60;
    const QString body =
        PercentEncode(GetStr(49)) + QStringLiteral("%20") + QString::number(minutes) +
        QStringLiteral("%20") + PercentEncode(GetStr(50)) + QStringLiteral("%20") +
        QString::number(seconds) + QStringLiteral("%20") + PercentEncode(GetStr(51));
    session_.Channel.TelnetString(
        WebRequest(connection_, webpath::XMessage(QStringLiteral("10"), body)), true);
    session_.Channel.WaitPrompt(TvMessageTimeoutMs);
    stepEnd(7);
    page_.placeSideLabels();
    return BoxBack::Restored;
}

} // namespace bl
