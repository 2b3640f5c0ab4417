#include "core/TempFolder.h"

#include "core/Errors.h"
#include "core/LocaleTable.h"
#include "core/TextHelpers.h"
#include "core/UserPrompts.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace bl {

namespace {

QByteArray native(const QString &path) {
    return QFile::encodeName(path);
}

QString systemError(int error) {
    return QString::fromLocal8Bit(std::strerror(error));
}

QString refusal(const QString &path, const QString &why) {
    return QStringLiteral("The temporary folder \"%1\" cannot be used: %2. For safety nothing is "
                          "written there; remove it and try again.")
        .arg(path, why);
}

// Empty when path is a real folder (not a link) of this user, which is then made private (0700);
// otherwise what is wrong with it. unsafe, when given, tells a refusal (a link, not a folder,
// another user's folder) from a folder that merely cannot be opened.
QString checkOwnFolder(const QString &path, bool *unsafe = nullptr) {
    if (unsafe)
        *unsafe = false;
    const auto refused = [&](const QString &why) {
        if (unsafe)
            *unsafe = true;
        return refusal(path, why);
    };
    const int fd =
        ::open(native(path).constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) {
        const int error = errno;
        struct stat st {};
        if (::lstat(native(path).constData(), &st) == 0 && S_ISLNK(st.st_mode))
            return refused(QStringLiteral("it is a symbolic link"));
        if (error == ENOTDIR)
            return refused(QStringLiteral("it is not a folder"));
        return QStringLiteral("Cannot open the temporary folder \"%1\": %2")
            .arg(path, systemError(error));
    }
    QString why;
    struct stat st {};
    if (::fstat(fd, &st) != 0)
        why = QStringLiteral("Cannot open the temporary folder \"%1\": %2")
                  .arg(path, systemError(errno));
    else if (st.st_uid != ::geteuid())
        why = refused(QStringLiteral("it belongs to another user"));
    else if ((st.st_mode & 07777) != 0700 && ::fchmod(fd, 0700) != 0)
        why = refused(QStringLiteral("it cannot be made private (%1)").arg(systemError(errno)));
    ::close(fd);
    return why;
}

// Empties and removes a folder: its files go (links themselves, never what they point to); a
// subfolder keeps it in place. A link or a file in the folder's place is left alone.
void removeFolder(const QString &path) {
    struct stat st {};
    if (path.isEmpty() || ::lstat(native(path).constData(), &st) != 0 || !S_ISDIR(st.st_mode))
        return;
    const auto entries = QDir(path).entryInfoList(QDir::AllEntries | QDir::Hidden | QDir::System |
                                                  QDir::NoDotAndDotDot);
    for (const QFileInfo &entry : entries) {
        if (entry.isDir() && !entry.isSymLink())
            continue; // only files are deleted; a subfolder keeps the folder in place
        ::unlink(native(entry.filePath()).constData());
    }
    ::rmdir(native(path).constData());
}

const QString kLockSuffix = QStringLiteral(".lock");

// Removes what copies that no longer run left in the user's folder: the folder of every lock
// file that no one holds (and that lock file), and folders without a lock file.
void removeLeftovers(const QString &base) {
    const QDir dir(base);
    for (const QFileInfo &entry : dir.entryInfoList(QDir::Files | QDir::Hidden | QDir::System)) {
        if (entry.isSymLink() || !entry.fileName().endsWith(kLockSuffix))
            continue;
        const int fd =
            ::open(native(entry.filePath()).constData(), O_RDWR | O_NOFOLLOW | O_CLOEXEC);
        if (fd < 0)
            continue;
        if (::flock(fd, LOCK_EX | LOCK_NB) == 0) {
            // Still holding the lock, so no copy can take this name meanwhile.
            removeFolder(dir.filePath(entry.fileName().chopped(kLockSuffix.size())));
            ::unlink(native(entry.filePath()).constData());
        }
        ::close(fd);
    }
    for (const QFileInfo &entry :
         dir.entryInfoList(QDir::Dirs | QDir::Hidden | QDir::NoDotAndDotDot)) {
        if (entry.isSymLink() || QFileInfo::exists(entry.filePath() + kLockSuffix))
            continue;
        removeFolder(entry.filePath());
    }
}

// The name of the user's shared folder, and the beginning of the names of the private folders
// taken in its stead when another user or a link holds that name.
QString userFolderName() {
    return QStringLiteral("bltmp-%1").arg(::geteuid());
}

// The private folders that copies which no longer run took in the shared folder's stead: what
// they left goes, and so does each folder once it is empty. A folder that another copy has just
// made and not yet locked may go too; that copy then makes another.
void removeOtherFolders(const QString &systemTemp, const QString &keep) {
    const QDir dir(systemTemp);
    for (const QFileInfo &entry :
         dir.entryInfoList({userFolderName() + QStringLiteral("-*")},
                           QDir::Dirs | QDir::Hidden | QDir::NoDotAndDotDot | QDir::System)) {
        if (entry.filePath() == keep || !checkOwnFolder(entry.filePath()).isEmpty())
            continue;
        removeLeftovers(entry.filePath());
        ::rmdir(native(entry.filePath()).constData());
    }
}

bool sameFile(int fd, const QString &path) {
    struct stat held {
    }, named{};
    return ::fstat(fd, &held) == 0 && ::lstat(native(path).constData(), &named) == 0 &&
           held.st_dev == named.st_dev && held.st_ino == named.st_ino;
}

} // namespace

TempFolder::~TempFolder() {
    releaseLock();
}

void TempFolder::releaseLock() {
    if (lockFd_ < 0)
        return;
    removeFolder(TempDir);
    if (sameFile(lockFd_, lockFile_))
        ::unlink(native(lockFile_).constData());
    ::close(lockFd_);
    lockFd_ = -1;
    lockFile_.clear();
    if (!privateBase_.isEmpty())
        ::rmdir(native(privateBase_).constData());
    privateBase_.clear();
}

bool TempFolder::Prepare(const QString &systemTempPath) {
    releaseLock();
    systemTemp_ = systemTempPath;
    TempDir.clear();
    problem_.clear();
    const QString base = QDir(systemTempPath).filePath(userFolderName());
    unsafe_ = false;
    if (::mkdir(native(base).constData(), 0700) != 0 && errno != EEXIST) {
        problem_ = QStringLiteral("Cannot create the temporary folder \"%1\": %2")
                       .arg(base, systemError(errno));
        return false;
    }
    bool unsafe = false;
    problem_ = checkOwnFolder(base, &unsafe);
    if (problem_.isEmpty()) {
        removeLeftovers(base);
        removeOtherFolders(systemTempPath, QString());
        return takePlace(base) == Place::Taken;
    }
    if (!unsafe)
        return false;
    // Another user or a link holds the name, and the user cannot remove it: a fresh private
    // folder of a name no one can foresee takes its place. Nothing is ever written into what
    // holds the name.
    const QString refused = problem_;
    removeOtherFolders(systemTempPath, QString());
    for (int attempt = 0; attempt < 10; ++attempt) {
        QByteArray pattern = native(base + QStringLiteral("-XXXXXX"));
        if (!::mkdtemp(pattern.data())) {
            problem_ = refused + CR +
                       QStringLiteral("No other temporary folder can be made beside it: %1")
                           .arg(systemError(errno));
            unsafe_ = true;
            return false;
        }
        const QString own = QFile::decodeName(pattern);
        privateBase_ = own;
        const Place place = takePlace(own);
        if (place == Place::Taken)
            return true;
        privateBase_.clear();
        ::rmdir(pattern.constData());
        if (place == Place::Failed) {
            unsafe_ = true;
            return false;
        }
    }
    problem_ = refused;
    unsafe_ = true;
    return false;
}

TempFolder::Place TempFolder::takePlace(const QString &base) {
    for (int attempt = 0; attempt < 100; ++attempt) {
        const QString name =
            QStringLiteral("%1-%2")
                .arg(::getpid())
                .arg(QRandomGenerator::system()->generate(), 8, 16, QLatin1Char('0'));
        const QString lock = QDir(base).filePath(name + kLockSuffix);
        const int fd = ::open(native(lock).constData(),
                              O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (fd < 0) {
            if (errno == EEXIST)
                continue;
            // A private folder that another starting copy took for a leftover: make another.
            if (errno == ENOENT && !privateBase_.isEmpty())
                return Place::Vanished;
            problem_ = QStringLiteral("Cannot create the lock file \"%1\": %2")
                           .arg(lock, systemError(errno));
            return Place::Failed;
        }
        // Another copy starting at this moment may have taken the fresh file for a leftover
        // before it was locked; then it is gone from its name, and another name is tried.
        if (::flock(fd, LOCK_EX | LOCK_NB) == 0 && sameFile(fd, lock)) {
            lockFd_ = fd;
            lockFile_ = lock;
            TempDir = QDir(base).filePath(name);
            problem_.clear();
            return Place::Taken;
        }
        ::close(fd);
    }
    problem_ = QStringLiteral("Cannot lock a temporary folder in \"%1\".").arg(base);
    return Place::Failed;
}

QString TempFolder::file(const QString &name) const {
    return QDir(TempDir).filePath(name);
}

bool TempFolder::TEMP_DIR(bool create) {
    if (create) {
        // The user's folder is looked at again when it is not held any more (removed by a
        // cleaner of the temporary path, or not usable at start-up).
        if (!systemTemp_.isEmpty() && (lockFd_ < 0 || !sameFile(lockFd_, lockFile_)) &&
            !Prepare(systemTemp_) && unsafe_) {
            prompts_.beep(BeepKind::Error);
            prompts_.message(MsgKind::Error, problem_);
            return false;
        }
        if (!TempDir.isEmpty() && lockFd_ >= 0) {
            const QByteArray path = native(TempDir);
            if (::mkdir(path.constData(), 0700) == 0 || errno == EEXIST) {
                const QString why = checkOwnFolder(TempDir);
                if (why.isEmpty())
                    return true;
                prompts_.beep(BeepKind::Error);
                prompts_.message(MsgKind::Error, why);
                return false;
            }
        }
        prompts_.beep(BeepKind::Error);
        prompts_.message(MsgKind::Error,
                         texts_.GetStr(114) + CR + texts_.GetStr(115) + CR + texts_.GetStr(116));
        return false;
    }
    removeFolder(TempDir);
    return true;
}

QString TempFolder::WriteNewFile(const QString &name, const QByteArray &bytes) const {
    if (TempDir.isEmpty() || lockFd_ < 0)
        throw PlatformError(
            QStringLiteral("Cannot write file \"%1\": the program has no temporary folder.")
                .arg(name));
    const QString path = file(name);
    const QByteArray p = native(path);
    int error = 0;
    for (int attempt = 0; attempt < 2; ++attempt) {
        const int fd =
            ::open(p.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (fd >= 0) {
            error = 0;
            qsizetype done = 0;
            while (done < bytes.size()) {
                const ssize_t n =
                    ::write(fd, bytes.constData() + done, static_cast<size_t>(bytes.size() - done));
                if (n < 0 && errno == EINTR)
                    continue;
                if (n <= 0) {
                    error = n < 0 ? errno : ENOSPC;
                    break;
                }
                done += n;
            }
            if (::close(fd) != 0 && error == 0)
                error = errno;
            if (error == 0)
                return path;
            ::unlink(p.constData());
            break;
        }
        error = errno;
        if (error != EEXIST)
            break;
        struct stat st {};
        if (::lstat(p.constData(), &st) == 0 && !S_ISREG(st.st_mode))
            throw PlatformError(QStringLiteral("Cannot write file \"%1\": something other than a "
                                               "plain file (such as a link) stands in its place.")
                                    .arg(path));
        ::unlink(p.constData()); // an earlier copy of the file is replaced
    }
    throw PlatformError(
        QStringLiteral("Cannot write file \"%1\". %2").arg(path, systemError(error)));
}

} // namespace bl
