#include "settings/SettingsTransfer.h"

#include "core/ConnectionSettings.h"
#include "core/Errors.h"
#include "core/LocaleTable.h"
#include "core/TextHelpers.h"
#include "core/UserPrompts.h"
#include "link/BoxShell.h"
#include "link/LinkErrors.h"
#include "link/Session.h"
#include "link/WebRequest.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QProgressBar>
#include <QSet>
#include <QTemporaryDir>
#include <algorithm>
#include <memory>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace bl {

namespace {

const QString kCopyError = QStringLiteral("Eroor copying file ");
// The folder inside the target folder that a backup fills before it replaces the old copy.
const QString kStagingPrefix = QStringLiteral(".incoming-");
bool holdsAny(const QString &name, std::initializer_list<const char *> words) {
    return std::any_of(words.begin(), words.end(),
                       [&](const char *w) { return name.contains(QLatin1String(w)); });
}

// A case-sensitive test on any part of the name, not just the suffix: "services.bak" and
// "bouquets.org.tv" both match.
bool excluded(const QString &name) {
    return holdsAny(name, {"bak", "org"});
}

bool isChannelList(const QString &name) {
    return name.contains(QLatin1String("bouquet"));
}
bool isServiceList(const QString &name) {
    return name.contains(QLatin1String("service"));
}

// A name as it may be shown in a message: control characters as "?".
QString shown(const QString &name) {
    // A line break inside a name would otherwise split the message it is shown in.
    QString out;
    for (const QChar c : name)
        out += (c.unicode() < 0x20 || c.unicode() == 0x7f) ? QChar(u'?') : c;
    return out;
}

QString shownList(const QStringList &names) {
    QStringList out;
    for (const QString &n : names)
        out << shown(n);
    return out.join(QStringLiteral(", "));
}

QString withSlash(const QString &boxFolder) {
    return boxFolder.endsWith(u'/') ? boxFolder : boxFolder + u'/';
}

// cleanPath also drops a trailing slash, so on Windows "C:\Set\" becomes "C:/Set"; callers may
// pass the folder with or without the separator.
QString localFolder(const QString &dir) {
    return QDir::cleanPath(QDir::fromNativeSeparators(dir));
}

// A backup's working folder, locked for as long as the backup runs: a copy of the program that
// finds it locked leaves it alone, and only one that no running copy holds is a leftover. The
// lock is taken on the folder itself, so nothing but the downloads is ever in it.
class StagingFolder {
public:
    explicit StagingFolder(const QDir &dir) {
        for (int attempt = 0; attempt < 10 && fd_ < 0; ++attempt) {
            auto made = std::make_unique<QTemporaryDir>(
                dir.filePath(kStagingPrefix + QStringLiteral("XXXXXX")));
            if (!made->isValid())
                return;
            const int fd = lockFolder(made->path());
            if (fd < 0)
                continue; // another copy took it for a leftover before it was locked
            dir_ = std::move(made);
            fd_ = fd;
        }
    }
    ~StagingFolder() {
        dir_.reset(); // removed while still locked
        if (fd_ >= 0)
            ::close(fd_);
    }
    StagingFolder(const StagingFolder &) = delete;
    StagingFolder &operator=(const StagingFolder &) = delete;

    bool isValid() const { return fd_ >= 0; }
    QString path() const { return dir_->path(); }
    QString filePath(const QString &name) const { return dir_->filePath(name); }

    // Removes the working folders in dir that no running copy holds.
    static void removeLeftovers(const QDir &dir) {
        for (const QString &old : dir.entryList({kStagingPrefix + u'*'},
                                                QDir::Dirs | QDir::Hidden | QDir::NoDotAndDotDot)) {
            const QString path = dir.filePath(old);
            const int fd = lockFolder(path);
            if (fd < 0)
                continue; // a running copy's, or no folder of its own (a link)
            QDir(path).removeRecursively();
            ::close(fd);
        }
    }

private:
    // The open, locked folder; -1 when it is held by another copy, or is gone or is no folder.
    // A folder that was removed between its open and its lock counts as gone.
    static int lockFolder(const QString &path) {
        const QByteArray native = QFile::encodeName(path);
        const int fd = ::open(native.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (fd < 0)
            return -1;
        struct stat held {
        }, named{};
        if (::flock(fd, LOCK_EX | LOCK_NB) != 0 || ::fstat(fd, &held) != 0 ||
            ::lstat(native.constData(), &named) != 0 || held.st_ino != named.st_ino ||
            held.st_dev != named.st_dev) {
            ::close(fd);
            return -1;
        }
        return fd;
    }

    std::unique_ptr<QTemporaryDir> dir_;
    int fd_ = -1;
};

// The file names (regular files only) directly in a local folder, sorted by name.
QStringList filesIn(const QString &folder) {
    // Folders are left out, so a staging folder inside the target is not taken for one of its
    // files.
    return QDir(folder).entryList(QDir::Files | QDir::Hidden | QDir::System, QDir::Name);
}

} // namespace

// The progress a transfer shows in the caller's bar and label.
class SettingsTransfer::Progress {
public:
    Progress(QProgressBar *bar, QLabel *label, EventPump &pump, bool percentSign)
        : bar_(bar), label_(label), pump_(pump), percentSign_(percentSign) {}

    // Writes the value; the message loop shows it when it next runs.
    void set(int value) {
        // The unclamped value is kept, so arithmetic on value() gives the same steps whatever the
        // bar's range is, and also without a bar.
        value_ = value;
        if (bar_)
            bar_->setValue(std::clamp(value, bar_->minimum(), bar_->maximum()));
        if (label_)
            label_->setText(QString::number(value) +
                            (percentSign_ ? QStringLiteral(" %") : QString()));
    }
    // Writes the value and lets the message loop run once.
    void show(int value) {
        set(value);
        pump_.runOnce();
    }
    int value() const { return value_; }

private:
    QProgressBar *bar_;
    QLabel *label_;
    EventPump &pump_;
    bool percentSign_;
    int value_ = 0;
};

SettingsTransfer::SettingsTransfer(Session &session, const ConnectionSettings &connection,
                                   const LocaleTable &texts, UserPrompts &prompts)
    : session_(session), connection_(connection), texts_(texts), prompts_(prompts) {}

// Exclusion is tested first and wins over a match, so "services.bak" stays out. A timer file needs
// withTimers unless its name also holds one of the listed words.
bool SettingsTransfer::isBackupName(const QString &name, bool withTimers) {
    if (excluded(name))
        return false;
    return holdsAny(name,
                    {"bouquet", "config", "registry", "service", "playlist", "timeOffsetMap"}) ||
           (withTimers && name.contains(QLatin1String("timer")));
}

// Narrower than isBackupName unless allSettings is set, when both accept the same names. With both
// flags false, "userbouquet.x.tv" passes and "config" does not, so an ordinary send leaves the
// box's configuration file alone.
bool SettingsTransfer::isRestoreName(const QString &name, bool withTimers, bool allSettings) {
    if (excluded(name))
        return false;
    return holdsAny(name, {"bouquet", "service"}) ||
           (allSettings && holdsAny(name, {"config", "registry", "playlist", "timeOffsetMap"})) ||
           (withTimers && name.contains(QLatin1String("timer")));
}

// A name from one side becomes part of a path on the other, so separators and parent references
// are refused, as are control characters, which could break an FTP command line. Two dots are
// refused anywhere in the name: "a..b" fails too.
bool SettingsTransfer::isSafeName(const QString &name) {
    if (name.isEmpty() || name == QLatin1String(".") || name.contains(QLatin1String("..")))
        return false;
    for (const QChar c : name) {
        const char16_t u = c.unicode();
        if (u < 0x20 || u == 0x7f || u == u'/' || u == u'\\')
            return false;
    }
    return true;
}

std::optional<QStringList> SettingsTransfer::listBoxFolder(const QString &folder) {
    FtpClient &ftp = session_.IdFTP1;
    const QString previous = ftp.RetrieveCurrentDir();
    try {
        ftp.ChangeDir(folder);
    } catch (const FtpError &) {
        return std::nullopt; // no such folder on the box
    }
    QStringList names;
    try {
        try {
            names = ftp.List(QStringLiteral("."));
        } catch (const OversizeError &) {
            throw OversizeError(ListingTooLarge(folder));
        }
    } catch (...) {
        try {
            ftp.ChangeDir(previous);
        } catch (const std::exception &) {
        }
        throw;
    }
    ftp.ChangeDir(previous);
    return names;
}

// ---------------------------------------------------------------- backup

SettingsTransferResult SettingsTransfer::BACKUP_SETTINGS(const QString &Dir, QProgressBar *Bar,
                                                         QLabel *PercentLabel, bool WithTimers) {
    Progress progress(Bar, PercentLabel, session_.Pump(), false);
    const QString folder = localFolder(Dir);
    const QString shownFolder = QDir::toNativeSeparators(folder);

    QDir dir(folder);
    if (!dir.exists() && !QDir().mkdir(folder))
        return SettingsTransferResult::failure(
            QStringLiteral("The folder %1 cannot be created; the box's settings were not copied.")
                .arg(DQ + shownFolder + DQ));
    // What a failure says about the folder: only a folder that held a copy keeps one.
    const QString kept = filesIn(folder).isEmpty()
                             ? QString()
                             : CR + QStringLiteral("The folder keeps its previous copy.");
    // What an interrupted earlier backup left (never what another running copy works in).
    StagingFolder::removeLeftovers(dir);

    StagingFolder staging(dir);
    if (!staging.isValid())
        return SettingsTransferResult::failure(
            QStringLiteral("Nothing can be written into the folder %1; the box's settings were "
                           "not copied.")
                .arg(DQ + shownFolder + DQ));

    QStringList skipped;
    try {
        // Each step lets the message loop run once, as the other waits do: the window repaints
        // (it shows itself disabled) while the downloads block.
        progress.show(20);
        FtpClient &ftp = session_.IdFTP1;
        const QString etc = QStringLiteral("/") + SatellitesFolder + u'/';
        if (const auto names = listBoxFolder(etc)) {
            for (const QString &name : *names) {
                if (name.compare(SatellitesName, Qt::CaseInsensitive) == 0) {
                    ftp.Get(etc + name, staging.filePath(SatellitesName), MaxFileBytes);
                    break;
                }
            }
        }
        progress.show(28);

        // A box without the folder (or without channel lists in it) gives what it has.
        const QString enigma = QStringLiteral("/") + EnigmaFolder + u'/';
        const QStringList names = listBoxFolder(enigma).value_or(QStringList());
        int v = 36;
        for (const QString &name : names) {
            if (isBackupName(name, WithTimers)) {
                if (!isSafeName(name))
                    skipped << name;
                else
                    ftp.Get(enigma + name, staging.filePath(name), MaxFileBytes);
            }
            progress.show(v);
            v = std::min(100, v + 2);
        }
    } catch (const PlatformError &e) {
        return SettingsTransferResult::failure(
            QStringLiteral("The box's settings could not be copied:") + CR + e.text() + kept);
    }
    const QStringList fresh = filesIn(staging.path());
    if (fresh.isEmpty()) {
        SettingsTransferResult none = SettingsTransferResult::failure(
            QStringLiteral("The box holds no settings (no satellites.xml, no channel list, "
                           "service or configuration file); nothing was copied.") +
            kept);
        none.nothingOnBox = true;
        return none;
    }
    // Never a smaller copy over an earlier one without asking: the satellite list, channel
    // lists and service files (what a flash puts back) of the earlier copy that the box no
    // longer has would be gone.
    QStringList lost;
    for (const QString &old : filesIn(folder))
        if ((old == SatellitesName || isRestoreName(old, false, false)) && !fresh.contains(old))
            lost << old;
    if (!lost.isEmpty()) {
        const QString question =
            QStringLiteral("The folder %1 holds an earlier copy of the box's settings with files "
                           "that the box no longer has: %2.")
                .arg(DQ + shownFolder + DQ, shownList(lost)) +
            CR +
            QStringLiteral("Replace the earlier copy with what the box holds now? (No keeps the "
                           "earlier copy and copies nothing.)");
        if (prompts_.message(MsgKind::Question, question, MsgButtons::YesNo) != MsgResult::Yes) {
            SettingsTransferResult declined = SettingsTransferResult::failure(
                QStringLiteral("The box's settings were not copied: the folder %1 keeps its "
                               "earlier copy.")
                    .arg(DQ + shownFolder + DQ));
            declined.earlierCopyKept = true;
            return declined;
        }
    }

    // Every download is in: the new copy replaces the old one.
    for (const QString &old : filesIn(folder))
        QFile::remove(dir.filePath(old)); // what cannot be deleted stays
    QStringList notMoved;
    for (const QString &name : filesIn(staging.path()))
        if (!QFile::rename(QDir(staging.path()).filePath(name), dir.filePath(name)))
            notMoved << name;
    if (!notMoved.isEmpty())
        return SettingsTransferResult::failure(
            QStringLiteral("These files could not be written into the folder %1: %2")
                .arg(DQ + shownFolder + DQ, shownList(notMoved)));
    progress.set(100);

    if (!skipped.isEmpty())
        prompts_.message(MsgKind::Warning,
                         QStringLiteral("These names on the box cannot be local file names and "
                                        "were not copied:") +
                             CR + shownList(skipped));
    return SettingsTransferResult::success();
}

// ---------------------------------------------------------------- restore

namespace {

// What the local folder holds for the box.
struct RestorePlan {
    // Everything in the folder, in name order, including entries that are not sent; the restore
    // walks this list for its progress.
    QFileInfoList entries;
    // The names that passed the restore filter, split into those that can be sent and those that
    // are unusable, unreadable or not files.
    QStringList toSend, skipped;
    // The first two flags later permit the removal of old files of that kind: a kind the folder
    // does not supply is left alone on the box. satellites.xml has its own flag because it goes to
    // another folder and its name holds none of the filter's words.
    bool sendsBouquets = false, sendsServices = false, sendsSatellites = false;
};

RestorePlan planRestore(const QDir &dir, bool WithTimers, bool AllSettings) {
    RestorePlan plan;
    plan.entries = dir.entryInfoList(
        QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Name);
    for (const QFileInfo &entry : plan.entries) {
        const QString name = entry.fileName();
        if (!SettingsTransfer::isRestoreName(name, WithTimers, AllSettings))
            continue;
        // Found here, before the first upload, such an entry is reported at the end instead of
        // breaking the transfer midway. A folder named "bouquet" is one example.
        if (!SettingsTransfer::isSafeName(name) || !entry.isFile() || !entry.isReadable()) {
            plan.skipped << name;
            continue;
        }
        plan.toSend << name;
        plan.sendsBouquets = plan.sendsBouquets || isChannelList(name);
        plan.sendsServices = plan.sendsServices || isServiceList(name);
    }
    plan.sendsSatellites = QFileInfo(dir.filePath(SettingsTransfer::SatellitesName)).isFile();
    return plan;
}

// Every file is on the box: the old channel lists and service files that the folder no longer
// holds go, so the box holds exactly the folder's set. Returns those that could not be removed.
QStringList removeOldLists(FtpClient &ftp, const QStringList &onBox, const QSet<QString> &sending,
                           const RestorePlan &plan, const QString &enigma) {
    QStringList notRemoved;
    for (const QString &name : onBox) {
        // What was just uploaded stays, and so do backup names such as "services.bak", even though
        // they hold a matching word.
        if (sending.contains(name) || excluded(name) || !SettingsTransfer::isSafeName(name))
            continue;
        // If the folder gave channel lists but no service file, an old "userbouquet.x.tv" is
        // deleted and an old "services" stays, since nothing has taken its place.
        if (!((plan.sendsBouquets && isChannelList(name)) ||
              (plan.sendsServices && isServiceList(name))))
            continue;
        // A deletion that fails is noted with its reason and the loop goes on, so the message can
        // name all such files at once.
        try {
            ftp.Delete(enigma + name);
        } catch (const FtpError &e) {
            notRemoved << name + QStringLiteral(" (") + e.text() + u')';
        }
    }
    return notRemoved;
}

// Where the restore was when an error of the look at the box, the removal of the old files or a
// reload request (uploads catch their own errors) ended it.
enum class RestorePhase { Looking, Removing, Reloading };

SettingsTransferResult restoreFailure(RestorePhase phase, const QString &error,
                                      const QString &unchanged) {
    // The phase decides what may be said about the box: unchanged while Looking, new files in
    // place but old ones perhaps still there while Removing, and files complete but not yet in use
    // while Reloading.
    switch (phase) {
    case RestorePhase::Looking:
        return SettingsTransferResult::failure(
            QStringLiteral("The settings could not be sent to the box:") + CR + error + CR +
            unchanged);
    case RestorePhase::Removing:
        return SettingsTransferResult::failure(
            QStringLiteral("The settings were sent, but removing the old channel lists from "
                           "the box failed:") +
            CR + error);
    case RestorePhase::Reloading:
        break;
    }
    return SettingsTransferResult::failure(
        QStringLiteral("The settings were copied to the box, but the box did not reload "
                       "them:") +
        CR + error + CR + QStringLiteral("Restart the box to make it use them."));
}

} // namespace

// The uploads of a restore: a failed one is noted and the next goes on, until the connection is
// lost; from then on nothing more is tried.
struct SettingsTransfer::RestoreUploads {
    // boxPath later tells which of the two box folders the name has to be looked up in.
    struct Failed {
        QString boxPath;
        QString name;
        QString reason;
    };
    explicit RestoreUploads(FtpClient &client) : ftp(client) {}

    FtpClient &ftp;
    std::vector<Failed> failed;
    bool linkLost = false;
    QStringList notSent;

    void put(const QString &local, const QString &boxPath, const QString &name) {
        if (linkLost) {
            notSent << name;
            return;
        }
        try {
            ftp.Put(local, boxPath);
        } catch (const PlatformError &e) {
            failed.push_back({boxPath, name, e.text()});
            // Separates a refused file from a dropped link: after a refusal the next put still
            // tries, after a drop the remaining names are collected in notSent.
            linkLost = !ftp.Connected();
        }
    }
    // notSent needs no test of its own, because put fills it only once linkLost is set.
    bool complete() const { return failed.empty() && !linkLost; }
};

// Builds the text from the failed uploads with their reasons, the names that were not tried, and
// the state of the box. That last part rests on a new listing while the link works; otherwise it
// can only say what may be missing.
QString SettingsTransfer::incompleteSendText(const RestoreUploads &uploads, const QString &etc,
                                             const QString &enigma) {
    FtpClient &ftp = session_.IdFTP1;
    const auto &failed = uploads.failed;
    const QStringList &notSent = uploads.notSent;
    QString text = QStringLiteral("The settings were not sent to the box completely:");
    QStringList names;
    for (const auto &f : failed) {
        text += CR + kCopyError + shown(f.name) + QStringLiteral(": ") + f.reason;
        names << f.name;
    }
    // With the link gone, failed and untried files are equally in doubt, so the last message names
    // both.
    names += notSent;
    QStringList missing;
    // Stays false when the link is down or a listing throws, which selects the cautious wording
    // below.
    bool checked = false;
    // An upload that broke off may have cost the box its old file, so the folders are listed again
    // instead of assuming that the old file is still there.
    if (ftp.Connected()) {
        try {
            const auto etcNow = listBoxFolder(etc);
            const auto enigmaNow = listBoxFolder(enigma);
            for (const auto &f : failed) {
                // The satellite file belongs to the etc folder and the others to enigma, so each
                // name is sought in its own listing. If that folder can no longer be entered, the
                // file counts as missing.
                const bool sat = f.boxPath == etc + SatellitesName;
                const auto &now = sat ? etcNow : enigmaNow;
                if (!now || !now->contains(f.name))
                    missing << f.name;
            }
            checked = true;
        } catch (const PlatformError &) {
        }
    }
    if (!notSent.isEmpty())
        text += CR + QStringLiteral("Not sent: ") + shownList(notSent);
    if (checked && !missing.isEmpty())
        text += CR + QStringLiteral("Now missing on the box: ") + shownList(missing);
    else if (checked)
        text += CR + QStringLiteral("No file is missing on the box, but the files "
                                    "named above may be old or incomplete there.");
    else
        text += CR +
                QStringLiteral("The connection to the box was lost: these files "
                               "may now be missing or incomplete on the box: ") +
                shownList(names);
    text += CR + QStringLiteral("The old channel lists were not removed and the box was "
                                "not asked to reload its settings.");
    return text;
}

std::optional<QString> SettingsTransfer::requestReloads(
    Progress &progress, const std::function<void(const QString &)> &status, bool WithTimers) {
    const auto reload = [&](const QString &what,
                            const std::function<void()> &onSlice) -> std::optional<QString> {
        status(what);
        const auto rc =
            BoxShell(session_).RunChecked(WebRequest(connection_, webpath::Reload(what)),
                                          StatusWait{ReloadWaitSliceMs, ReloadWaitSlices, onSlice});
        if (!rc)
            return QStringLiteral("The box did not answer the request %1.").arg(what);
        if (*rc != 0)
            return QStringLiteral("The box refused the request %1 (wget exit status %2).")
                .arg(what)
                .arg(*rc);
        return std::nullopt;
    };
    std::optional<QString> refused = reload(QStringLiteral("reloadSettings"), [&] {
        progress.show(std::min(95, progress.value() + 1));
    });
    if (!refused) {
        refused = reload(QStringLiteral("reloadUserBouquets"), {});
        progress.show(std::min(100, progress.value() + 10));
    }
    if (!refused && WithTimers)
        refused = reload(QStringLiteral("reloadTimerList"), {});
    return refused;
}

// Does the checks that need no change on the box first, then uploads, removes and reloads in that
// order. Each stage starts only if the one before it was complete, so a failure leaves the later
// stages undone. NoReload drops both the reload requests and the login check made for them.
SettingsTransferResult SettingsTransfer::RESTORE_SETTINGS(const QString &Dir, const QString &Root,
                                                          QProgressBar *Bar, QLabel *PercentLabel,
                                                          QLabel *StatusLabel, bool WithTimers,
                                                          bool NoReload, bool AllSettings) {
    Progress progress(Bar, PercentLabel, session_.Pump(), true);
    const auto status = [StatusLabel](const QString &word) {
        if (StatusLabel)
            StatusLabel->setText(word);
    };
    const QString folder = localFolder(Dir);
    const QString shownFolder = DQ + QDir::toNativeSeparators(folder) + DQ;
    const QString unchanged = QStringLiteral("Nothing was changed on the box.");
    // The root may come with or without its slash: "/" stays as it is and "/mnt/x" becomes
    // "/mnt/x/", ready for the folder names to be appended.
    const QString root = withSlash(Root);
    const QString etc = root + SatellitesFolder + u'/';
    const QString enigma = root + EnigmaFolder + u'/';

    progress.show(1);
    status(QStringLiteral("Settings FTP"));

    // The reload requests must be able to log in before any file goes to the box.
    if (!NoReload)
        if (const auto refused = WebLoginProblem(connection_))
            return SettingsTransferResult::failure(*refused);

    // The local folder first: what is there to send.
    const QDir dir(folder);
    const QFileInfo dirInfo(folder);
    if (!dirInfo.isDir() || !dirInfo.isReadable())
        return SettingsTransferResult::failure(
            QStringLiteral("The settings folder %1 cannot be read.").arg(shownFolder) + CR +
            unchanged);
    const RestorePlan plan = planRestore(dir, WithTimers, AllSettings);
    // A folder with satellites.xml or some settings files but no channel list (a copy of a box
    // that had none) still sends what it holds; only one with nothing to send changes nothing.
    if (plan.toSend.isEmpty() && !plan.sendsSatellites)
        return SettingsTransferResult::failure(
            QStringLiteral("The settings folder %1 holds no settings file to send.")
                .arg(shownFolder) +
            CR + unchanged);

    FtpClient &ftp = session_.IdFTP1;
    RestoreUploads uploads(ftp);
    RestorePhase phase = RestorePhase::Looking;
    try {
        // Taken before the uploads because removeOldLists needs the names the box held beforehand;
        // if the folder cannot be entered, the restore ends while the box is still unchanged.
        const auto onBox = listBoxFolder(enigma);
        if (!onBox)
            return SettingsTransferResult::failure(
                QStringLiteral("The box has no folder %1.").arg(enigma) + CR + unchanged);
        progress.show(progress.value() + 2);

        // A missing satellites.xml brings a warning and not a failure; the channel lists are still
        // sent.
        if (plan.sendsSatellites)
            uploads.put(dir.filePath(SatellitesName), etc + SatellitesName, SatellitesName);
        else
            prompts_.message(MsgKind::Warning, texts_.GetStr(162));
        progress.show(progress.value() + 1);

        // The loop runs over all entries so that the bar moves for unsent ones too. It stands at 4
        // here, shows 14 after ten entries and is held at 80 to leave room for the reload.
        const QSet<QString> sending(plan.toSend.begin(), plan.toSend.end());
        for (const QFileInfo &entry : plan.entries) {
            const QString name = entry.fileName();
            if (sending.contains(name))
                uploads.put(entry.filePath(), enigma + name, name);
            progress.show(std::min(80, progress.value() + 1));
        }

        // Stopping here keeps the old lists on the box while some of their replacements are
        // missing or incomplete.
        if (!uploads.complete())
            return SettingsTransferResult::failure(incompleteSendText(uploads, etc, enigma));

        status(QStringLiteral("deleteOldSettings"));
        // Set before the call, so that an exception from the removal is reported as one and not as
        // "nothing was changed".
        phase = RestorePhase::Removing;
        const QStringList notRemoved = removeOldLists(ftp, *onBox, sending, plan, enigma);
        if (!notRemoved.isEmpty())
            return SettingsTransferResult::failure(
                QStringLiteral("The settings were sent, but these old files could not be removed "
                               "from the box: ") +
                shownList(notRemoved));

        phase = RestorePhase::Reloading;
        if (!NoReload)
            if (const std::optional<QString> refused = requestReloads(progress, status, WithTimers))
                return SettingsTransferResult::failure(
                    QStringLiteral("The settings were copied to the box, but the box did not "
                                   "reload them:") +
                    CR + *refused + CR + QStringLiteral("Restart the box to make it use them."));
    } catch (const PlatformError &e) {
        return restoreFailure(phase, e.text(), unchanged);
    }

    // set only writes the value, so the message loop has to run afterwards for the full bar to be
    // seen.
    progress.set(100);
    session_.Pump().runThenPause(31, 10);
    status(QString());
    // Entries left out do not turn the result into a failure; the user is told which ones did not
    // go.
    if (!plan.skipped.isEmpty())
        prompts_.message(MsgKind::Warning,
                         QStringLiteral("These entries of the settings folder are not files that "
                                        "can be sent and were left out:") +
                             CR + shownList(plan.skipped));
    return SettingsTransferResult::success();
}

// The returned function captures this, so the object must outlive whoever keeps the hook.
BackupSettingsFn SettingsTransfer::backupHook() {
    return [this](const QString &Dir, QProgressBar *Bar, QLabel *PercentLabel, bool WithTimers) {
        return BACKUP_SETTINGS(Dir, Bar, PercentLabel, WithTimers);
    };
}

// Bound by the same lifetime rule as backupHook. The three trailing arguments are all bool, so the
// compiler would not notice if their order here stopped matching RESTORE_SETTINGS.
RestoreSettingsFn SettingsTransfer::restoreHook() {
    return [this](const QString &Dir, const QString &Root, QProgressBar *Bar, QLabel *PercentLabel,
                  QLabel *StatusLabel, bool WithTimers, bool NoReload, bool AllSettings) {
        return RESTORE_SETTINGS(Dir, Root, Bar, PercentLabel, StatusLabel, WithTimers, NoReload,
                                AllSettings);
    };
}

} // namespace bl
