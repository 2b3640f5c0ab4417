#pragma once
#include <QByteArray>
#include <QString>

namespace bl {

class LocaleTable;
class UserPrompts;

// The program's temporary folder, TempDir. It is private to the user and to this running copy:
// the user's folder "bltmp-<uid>" in the system temporary path (mode 0700, a real folder of this
// user, never a link) holds one lock file per running copy and, while a session is open, the
// copy's own folder beside it. A copy keeps its lock file locked as long as it runs, so another
// copy starting meanwhile uses a folder of its own and removes only the leftovers of copies that
// no longer run. When that name is held by something this user cannot use and cannot remove (a
// link, another user's folder, a file), the copy makes a fresh private folder
// "bltmp-<uid>-XXXXXX" (random, 0700) beside it instead, and removes it again when it ends.
//
//     TempFolder temp(texts, prompts);
//     temp.Prepare(QDir::tempPath());   // at start-up: leftovers removed, own folder named
//     temp.TEMP_DIR(true);              // a session opens: the folder is created (0700)
//     temp.WriteNewFile("dt.2", bytes); // never through a link
//     temp.TEMP_DIR(false);             // the session closes: emptied and removed
class TempFolder {
public:
    TempFolder(const LocaleTable &texts, UserPrompts &prompts) : texts_(texts), prompts_(prompts) {}
    ~TempFolder(); // gives the lock up
    TempFolder(const TempFolder &) = delete;
    TempFolder &operator=(const TempFolder &) = delete;

    // Takes this copy's place in systemTempPath (see above) and removes the folders of copies
    // that no longer run; a user's folder that is not safe to use (a link, a folder of another
    // user, not a folder) is passed by for a fresh private one. False when no folder can be
    // made; problem() says why, and TEMP_DIR(true) tries again and reports it.
    bool Prepare(const QString &systemTempPath);
    // Why the last Prepare failed (empty after a success).
    const QString &problem() const { return problem_; }

    const QString &path() const { return TempDir; }
    // A file inside the folder.
    QString file(const QString &name) const;

    // True: creates the folder (mode 0700; only the folder itself, not missing parents); reports
    // and gives false when it cannot (texts 114 to 116), or when what stands in its place or in
    // the user folder's place is not a folder of this user (a message that says so). False: deletes
    // the files in it, then the folder; failures are ignored (a subfolder or a file in use keeps
    // the folder in place); gives true.
    bool TEMP_DIR(bool create);

    // Writes a new file into the folder: created exclusively, never through a link (a plain file
    // of that name is replaced; a link or anything else in its place is refused). Returns its
    // path; PlatformError when it cannot be written.
    QString WriteNewFile(const QString &name, const QByteArray &bytes) const;

    QString TempDir;

private:
    enum class Place { Taken, Vanished, Failed };
    void releaseLock();
    // Creates and locks this copy's lock file in base and names TempDir beside it.
    Place takePlace(const QString &base);

    const LocaleTable &texts_;
    UserPrompts &prompts_;
    QString systemTemp_;
    QString problem_;
    QString lockFile_;
    QString privateBase_; // the private folder taken in the user folder's stead, if any
    int lockFd_ = -1;
    bool unsafe_ = false; // the last Prepare refused what stands in the user folder's place
};

} // namespace bl
