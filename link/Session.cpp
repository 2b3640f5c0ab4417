#include "link/Session.h"
#include "core/ConnectionSettings.h"
#include "core/Errors.h"
#include "core/LocaleTable.h"
#include "core/TempFolder.h"
#include "core/TextHelpers.h"
#include "core/UserPrompts.h"

#include <algorithm>
#include <cmath>

namespace bl {

std::optional<int> TransferPercent(qint64 total, qint64 count) {
    if (total <= 0)
        return std::nullopt;
    // C++ division truncates toward zero, as the percentage needs.
    const qint64 left = (total - count) * 100 / total;
    return static_cast<int>(std::clamp<qint64>(100 - left, INT32_MIN, INT32_MAX));
}

QString FormatThousands(double value, const QLocale &locale) {
    const qint64 rounded = std::llround(value);
    if (rounded == 0)
        return {};
    QLocale grouped = locale;
    grouped.setNumberOptions(locale.numberOptions() & ~QLocale::OmitGroupSeparator);
    return grouped.toString(rounded);
}

Session::Session(const ConnectionSettings &settings, TempFolder &temp, UserPrompts &prompts,
                 const LocaleTable &texts, LinkView &view, EventPump &pump)
    : Channel(TnCnx1, settings, pump), settings_(settings), temp_(temp), prompts_(prompts),
      texts_(texts), view_(view), pump_(pump) {
    TnCnx1.OnDataAvailable = [this](const QByteArray &packet) {
        Channel.TnCnx1DataAvailable(packet);
    };
    IdFTP1.OnConnected = [this] { IdFTP1Connected(); };
    IdFTP1.OnDisconnected = [this] { IdFTP1Disconnected(); };
    IdFTP1.OnWork = [this](WorkMode mode, qint64 count) { IdFTP1Work(mode, count); };
    Channel.setFtpNoop([this] { IdFTP1.Noop(); });
}

void Session::setWaitProgress(WaitProgress *progress) {
    waitProgress_ = progress;
    Channel.setWaitProgress(progress);
}

bool Session::IsOpen() const {
    return TnCnx1.isConnected() || IdFTP1.Connected();
}

BoxLogin Session::ConfiguredBox() const {
    return {settings_.IP(), settings_.Login()};
}

bool Session::TempDirAndConnect(bool Close) {
    if (!Close) {
        openBox_ = BoxLogin();
        // A login or password that the box's login cannot take is refused before anything is
        // sent: its line break would hand the rest of it to the box's shell.
        if (const QString refused = LoginSettingsRefusal(settings_); !refused.isEmpty()) {
            prompts_.beep(BeepKind::Error);
            prompts_.message(MsgKind::Error, refused, MsgButtons::Ok);
            return false;
        }
        // Without its own private folder the session would write its payloads somewhere that
        // another user may control; TEMP_DIR has said why.
        if (!temp_.TEMP_DIR(true))
            return false;
        const int r = TELNETConnect();
        if (r == 0) {
            try {
                // A login that does not complete in its time is a failure like a refused one:
                // no operation may go on without its file transfers.
                if (!FTPConnect())
                    throw PlatformError(
                        QStringLiteral("The FTP login to the box %1 did not complete.")
                            .arg(settings_.IP()));
            } catch (...) {
                // Nothing stays half-open while the error is shown; the closing form that the
                // caller runs removes TempDir and enables the window.
                TnCnx1.Close();
                throw;
            }
            // What the two logins used (no box at all should the address have changed
            // between them).
            if (TnCnx1.Host == IdFTP1.Host)
                openBox_ = {IdFTP1.Host, IdFTP1.Username};
            view_.setMainWindowEnabled(false);
            return true;
        }
        prompts_.beep(BeepKind::Error);
        QString text = texts_.GetStr(33) + QStringLiteral(" ") + settings_.IP() + CR;
        if (r == 2)
            text += texts_.GetStr(34) + CR;
        text += texts_.GetStr(37);
        prompts_.message(MsgKind::Error, text, MsgButtons::Ok);
        return false;
    }
    // The closing form: every step runs, whatever the one before it did.
    openBox_ = BoxLogin();
    try {
        TnCnx1.Close();
    } catch (...) {
    }
    try {
        IdFTP1.Quit();
    } catch (...) {
    }
    try {
        temp_.TEMP_DIR(false);
    } catch (...) {
    }
    try {
        view_.setMainWindowEnabled(true);
    } catch (...) {
    }
    return false;
}

int Session::TELNETConnect() {
    Channel.LoginStep = 1;
    Channel.LoginActive = true;
    Channel.LoginOk = false;
    Channel.reset();
    if (!LoginSettingsRefusal(settings_).isEmpty())
        return 2; // nothing is sent: the login cannot complete
    TnCnx1.Host = settings_.IP();
    TnCnx1.Port = telnetPort_;
    TnCnx1.Connect();
    // A refused connection or one the box closed brings no further lines.
    if (Channel.LoginActive)
        pump_.pauseThenRun(200, 10, [this] {
            return (!TnCnx1.isConnected() && !TnCnx1.isConnecting()) || !Channel.LoginActive;
        });
    if (Channel.LoginOk)
        return 0;
    return Channel.LoginStep == 1 ? 1 : 2;
}

bool Session::FTPConnect() {
    FtpConnected = false;
    IdFTP1.Host = settings_.IP();
    IdFTP1.Username = settings_.Login();
    IdFTP1.Password = settings_.Password();
    IdFTP1.Port = ftpPort_;
    IdFTP1.Connect();
    pump_.pauseThenRun(20, 100, [this] { return FtpConnected; });
    return FtpConnected;
}

void Session::IdFTP1Connected() {
    FtpConnected = true;
}

void Session::IdFTP1Disconnected() {
    FtpConnected = false;
}

void Session::IdFTP1Work(WorkMode, qint64 AWorkCount) {
    if (!FtpProgressOn)
        return;
    const std::optional<int> pct = TransferPercent(TransferTotal, AWorkCount);
    auto moveWaitBar = [&] {
        if (pct && waitProgress_)
            waitProgress_->setBarValue(*pct);
    };
    if (view_.imageTransferInView()) {
        if (Channel.TarMode <= 0) {
            if (pct)
                view_.setImageTransferPercent(*pct);
            view_.setImageTransferText(
                QStringLiteral("(") +
                FormatThousands(static_cast<double>(AWorkCount) / 1024.0, numberLocale_) +
                QStringLiteral(" Kb)"));
        } else {
            moveWaitBar();
        }
    } else if (Channel.BackupStep > 0 || Channel.RestoreStep > 0) {
        moveWaitBar();
    } else {
        view_.setTransferText(QStringLiteral("(") +
                              FormatThousands(static_cast<double>(AWorkCount), numberLocale_) +
                              QStringLiteral(" ") + texts_.GetStr(117) + QStringLiteral(")"));
        if (pct)
            view_.setTransferPercent(*pct);
    }
    pump_.runOnce();
}

void Session::GetRemoteDirLIST(const QString &RemoteDir) {
    RemoteList.clear();
    QString previous;
    bool changed = false;
    bool oversize = false;
    try {
        previous = IdFTP1.RetrieveCurrentDir();
        IdFTP1.ChangeDir(RemoteDir);
        changed = true;
        RemoteList = IdFTP1.List(QStringLiteral("."));
    } catch (const OversizeError &) {
        oversize = true;
    } catch (const std::exception &) {
    }
    if (changed) {
        try {
            IdFTP1.ChangeDir(previous);
        } catch (const std::exception &) {
        }
    }
    // A listing beyond any box folder's is no missing folder: the operation ends here.
    if (oversize)
        throw OversizeError(ListingTooLarge(RemoteDir));
}

QString ListingTooLarge(const QString &boxFolder) {
    return QStringLiteral("The listing of the box folder \"%1\" is larger than %2 bytes: the box "
                          "sent more, and the listing was stopped there.")
        .arg(boxFolder)
        .arg(FtpClient::MaxListingBytes);
}

} // namespace bl
