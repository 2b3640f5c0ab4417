#include "ScriptedPrompts.h"
#include "core/Errors.h"
#include "core/LocaleTable.h"
#include "core/TempFolder.h"
#include "core/TextHelpers.h"
#include "tests/support/NeedsRoot.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <fcntl.h>
#include <functional>
#include <pwd.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

using bl::MsgKind;

namespace {
// A failed ASSERT leaves only this helper; the calling test is marked as failed but runs on.
void touch(const QString &path, const QByteArray &bytes = "x") {
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(bytes);
}
// The marker keeps a file that cannot be opened apart from an empty one.
QByteArray readAll(const QString &path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
}
// lstat looks at a link itself and not at its target. The mask keeps the permission bits with
// setuid, setgid and sticky; a path that cannot be examined gives 0, which matches none of the
// expected modes.
mode_t modeOf(const QString &path) {
    struct stat st {};
    return ::lstat(QFile::encodeName(path).constData(), &st) == 0 ? (st.st_mode & 07777) : 0;
}
// Has to match the name Prepare uses, since tests create this folder beforehand: effective user
// 1000 gives "bltmp-1000".
QString userFolderName() {
    return QStringLiteral("bltmp-%1").arg(::geteuid());
}

class TempFolderTest : public ::testing::Test {
protected:
    QString userFolder() const { return base.filePath(userFolderName()); }
    QTemporaryDir base;
    bl::LocaleTable texts;
    bl::test::ScriptedPrompts prompts;
};

TEST_F(TempFolderTest, CreateAndRemove) {
    bl::TempFolder tmp(texts, prompts);
    ASSERT_TRUE(tmp.Prepare(base.path())) << tmp.problem().toStdString();
    EXPECT_TRUE(tmp.problem().isEmpty());
    // Prepare has made the user's folder by now but only chosen the session path inside it; the
    // path's parent is compared because its last part is not known here.
    EXPECT_EQ(QFileInfo(tmp.path()).dir().path(), userFolder());
    EXPECT_EQ(modeOf(userFolder()), 0700u);
    EXPECT_FALSE(QDir(tmp.path()).exists()) << "the folder exists only while a session is open";

    EXPECT_TRUE(tmp.TEMP_DIR(true));
    EXPECT_EQ(modeOf(tmp.path()), 0700u);
    EXPECT_TRUE(tmp.TEMP_DIR(true)) << "an existing folder of its own is fine";
    touch(tmp.file("zw"));
    // A dot file is easily missed by a directory listing, and one left behind would keep the
    // folder from being removed.
    touch(tmp.file(".hidden"));
    EXPECT_TRUE(tmp.TEMP_DIR(false));
    EXPECT_FALSE(QDir(tmp.path()).exists());
    EXPECT_TRUE(prompts.messages.empty());
}

TEST_F(TempFolderTest, SubfolderKeepsItInPlaceSilently) {
    bl::TempFolder tmp(texts, prompts);
    ASSERT_TRUE(tmp.Prepare(base.path()));
    ASSERT_TRUE(tmp.TEMP_DIR(true));
    ASSERT_TRUE(QDir().mkpath(tmp.file("sub")));
    touch(tmp.file("file"));
    // Closing deletes the plain files but does not descend into subfolders. The folder that
    // therefore remains still counts as success, with no message.
    EXPECT_TRUE(tmp.TEMP_DIR(false));
    EXPECT_TRUE(QDir(tmp.path()).exists());
    EXPECT_FALSE(QFile::exists(tmp.file("file")));
    EXPECT_TRUE(prompts.messages.empty());
}

TEST_F(TempFolderTest, CannotCreateReportsTexts114To116) {
    texts.setText(114, "a");
    texts.setText(115, "b");
    texts.setText(116, "c");
    bl::TempFolder tmp(texts, prompts);
    EXPECT_FALSE(tmp.Prepare(base.filePath("missing-parent")));
    EXPECT_FALSE(tmp.problem().isEmpty());
    EXPECT_FALSE(tmp.TEMP_DIR(true));
    // The two failing calls together give one message and one beep. Prepare leaves its reason in
    // problem(), and the message joins the three texts with carriage returns.
    ASSERT_EQ(prompts.messages.size(), 1u);
    EXPECT_EQ(prompts.messages[0].text, "a\rb\rc");
    EXPECT_EQ(prompts.messages[0].kind, MsgKind::Error);
    ASSERT_EQ(prompts.beeps.size(), 1u);
}

TEST_F(TempFolderTest, OwnFolderWithLooseModeIsMadePrivate) {
    ASSERT_TRUE(QDir().mkpath(userFolder()));
    // mkpath's mode depends on the umask, so the loose mode is set explicitly. The folder belongs
    // to the user, so Prepare tightens it where a foreign one would be refused.
    ASSERT_EQ(::chmod(QFile::encodeName(userFolder()).constData(), 0777), 0);
    bl::TempFolder tmp(texts, prompts);
    ASSERT_TRUE(tmp.Prepare(base.path())) << tmp.problem().toStdString();
    EXPECT_EQ(modeOf(userFolder()), 0700u);
}

// Something another local user put where the user's folder goes. Nothing may be written through
// it; nor is the user asked to remove what they cannot remove.
struct Planted {
    // Becomes the test's name suffix, so it may hold only letters, digits and underscores and must
    // be unique.
    const char *name;
    // Runs before Prepare, while the user's folder does not exist yet; elsewhere is a folder whose
    // contents must stay as they are.
    std::function<void(const QString &userFolder, const QString &elsewhere)> plant;
    // Changing a folder's owner takes root; without it the case is skipped.
    bool needsRoot;
};

class HostileUserFolder : public TempFolderTest, public ::testing::WithParamInterface<Planted> {};

TEST_P(HostileUserFolder, AFreshPrivateFolderTakesItsPlaceAndNothingIsWrittenThere) {
    BL_SKIP_UNLESS(!GetParam().needsRoot || ::geteuid() == 0,
                   "handing a folder to another user needs root");
    texts.setText(114, "a");
    const QString elsewhere = base.filePath("victim");
    ASSERT_TRUE(QDir().mkpath(elsewhere));
    touch(elsewhere + "/dt.2", "precious");
    GetParam().plant(userFolder(), elsewhere);

    QString own, second;
    {
        bl::TempFolder tmp(texts, prompts);
        ASSERT_TRUE(tmp.Prepare(base.path())) << tmp.problem().toStdString();
        // Beside the name that is held, in a folder of its own with a name no one foresees.
        own = QFileInfo(tmp.path()).path();
        EXPECT_EQ(QFileInfo(own).path(), base.path());
        EXPECT_TRUE(QFileInfo(own).fileName().startsWith(userFolderName() + "-"))
            << own.toStdString();
        EXPECT_FALSE(QFileInfo(own).isSymLink());
        EXPECT_EQ(modeOf(own), 0700u);
        EXPECT_EQ(QFileInfo(own).ownerId(), ::geteuid());

        ASSERT_TRUE(tmp.TEMP_DIR(true));
        EXPECT_EQ(tmp.WriteNewFile("dt.2", "payload"), tmp.file("dt.2"));
        EXPECT_EQ(readAll(tmp.file("dt.2")), "payload");
        EXPECT_TRUE(prompts.messages.empty()) << prompts.messages[0].text.toStdString();

        // A second copy meanwhile takes a private folder of its own and leaves this one alone.
        bl::TempFolder other(texts, prompts);
        ASSERT_TRUE(other.Prepare(base.path()));
        second = QFileInfo(other.path()).path();
        EXPECT_NE(second, own);
        EXPECT_EQ(readAll(tmp.file("dt.2")), "payload");
        tmp.TEMP_DIR(false);
    }
    EXPECT_FALSE(QFileInfo::exists(own)) << "an ending copy removes its private folder";
    EXPECT_FALSE(QFileInfo::exists(second));

    EXPECT_EQ(readAll(elsewhere + "/dt.2"), "precious");
    EXPECT_EQ(QDir(elsewhere).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden),
              QStringList{"dt.2"});
}

INSTANTIATE_TEST_SUITE_P(
    Cases, HostileUserFolder,
    ::testing::Values(
        Planted{"OwnedByAnotherUser",
                [](const QString &folder, const QString &elsewhere) {
                    ASSERT_TRUE(QDir().mkpath(folder));
                    const passwd *nobody = ::getpwnam("nobody");
                    ASSERT_NE(nobody, nullptr);
                    ASSERT_EQ(::symlink(QFile::encodeName(elsewhere + "/dt.2").constData(),
                                        QFile::encodeName(folder + "/dt.2").constData()),
                              0);
                    // Mode 0777 alone would be repaired, as the loose mode test shows; here the
                    // owner has to decide the refusal.
                    ASSERT_EQ(::chmod(QFile::encodeName(folder).constData(), 0777), 0);
                    ASSERT_EQ(::chown(QFile::encodeName(folder).constData(), nobody->pw_uid,
                                      nobody->pw_gid),
                              0);
                },
                true},
        Planted{"LinkToAFolder",
                [](const QString &folder, const QString &elsewhere) {
                    // The target is a real folder owned by the current user, so a check that
                    // follows links would accept it.
                    ASSERT_EQ(::symlink(QFile::encodeName(elsewhere).constData(),
                                        QFile::encodeName(folder).constData()),
                              0);
                },
                false},
        Planted{"DanglingLink",
                [](const QString &folder, const QString &elsewhere) {
                    // A check that follows links reports this path as missing, although the name
                    // is taken.
                    ASSERT_EQ(::symlink(QFile::encodeName(elsewhere + "/new").constData(),
                                        QFile::encodeName(folder).constData()),
                              0);
                },
                false},
        Planted{"PlainFile", [](const QString &folder, const QString &) { touch(folder); }, false}),
    [](const auto &info) { return std::string(info.param.name); });

TEST_F(TempFolderTest, FilesAreNeverWrittenThroughALink) {
    bl::TempFolder tmp(texts, prompts);
    ASSERT_TRUE(tmp.Prepare(base.path()));
    ASSERT_TRUE(tmp.TEMP_DIR(true));
    const QString victim = base.filePath("victim");
    touch(victim, "precious");
    // A link to an existing file and one to a file that does not exist yet.
    ASSERT_EQ(::symlink(QFile::encodeName(victim).constData(),
                        QFile::encodeName(tmp.file("dt.2")).constData()),
              0);
    // Opening this name with plain create flags would make the link's target, so the check after
    // the loop looks for "created".
    ASSERT_EQ(::symlink(QFile::encodeName(base.filePath("created")).constData(),
                        QFile::encodeName(tmp.file("pr")).constData()),
              0);
    for (const char *name : {"dt.2", "pr"}) {
        try {
            tmp.WriteNewFile(name, "payload");
            ADD_FAILURE() << name << " was written";
        } catch (const bl::PlatformError &e) {
            EXPECT_TRUE(e.text().contains("such as a link")) << e.what();
            EXPECT_TRUE(e.text().contains(tmp.file(name))) << e.what();
        }
    }
    EXPECT_EQ(readAll(victim), "precious");
    EXPECT_FALSE(QFile::exists(base.filePath("created")));

    // A plain file of that name (an earlier copy) is replaced by a new one.
    touch(tmp.file("zw"), "old and longer");
    EXPECT_EQ(tmp.WriteNewFile("zw", "new"), tmp.file("zw"));
    // The old content was longer, so leftover bytes would show if the file were overwritten in
    // place without being cut.
    EXPECT_EQ(readAll(tmp.file("zw")), "new");
    EXPECT_EQ(modeOf(tmp.file("zw")), 0600u);
}

// Two objects in one process stand for two running copies; they share the user's folder but must
// choose different session paths.
TEST_F(TempFolderTest, TwoCopiesKeepTheirOwnFoldersThroughEachOthersSessions) {
    bl::TempFolder first(texts, prompts);
    ASSERT_TRUE(first.Prepare(base.path()));
    ASSERT_TRUE(first.TEMP_DIR(true));
    first.WriteNewFile("pr", "first's");

    {
        // A second copy starts while the first is in a session, and runs a session of its own.
        bl::TempFolder second(texts, prompts);
        // Prepare also clears out abandoned folders, so it has to recognise the first copy's
        // folder as in use.
        ASSERT_TRUE(second.Prepare(base.path()));
        EXPECT_NE(second.path(), first.path());
        EXPECT_EQ(readAll(first.file("pr")), "first's") << "start-up left the live folder alone";
        ASSERT_TRUE(second.TEMP_DIR(true));
        second.WriteNewFile("pr", "second's");
        EXPECT_EQ(readAll(first.file("pr")), "first's");
        second.TEMP_DIR(false);
        EXPECT_FALSE(QDir(second.path()).exists());
        EXPECT_EQ(readAll(first.file("pr")), "first's");

        // ...and the first one closes its session and opens another meanwhile.
        ASSERT_TRUE(second.TEMP_DIR(true));
        second.WriteNewFile("dt.1", "second's");
        // Closing and reopening the first session must touch only its own path while the second
        // has a file in place.
        first.TEMP_DIR(false);
        ASSERT_TRUE(first.TEMP_DIR(true));
        EXPECT_EQ(readAll(second.file("dt.1")), "second's");
    }
    // The second object ended with its session still open; its clean-up must not reach the first
    // one's folder.
    EXPECT_TRUE(QDir(first.path()).exists());
    EXPECT_TRUE(prompts.messages.empty());
}

TEST_F(TempFolderTest, StartUpRemovesOnlyWhatNoRunningCopyHolds) {
    // Three kinds of leftovers: "dead" has a lock file that nobody holds, "orphan" has no lock
    // file at all, and "live" has one that is held. The first two must go and the third must stay.
    ASSERT_TRUE(QDir().mkpath(userFolder() + "/dead"));
    touch(userFolder() + "/dead.lock");
    touch(userFolder() + "/dead/zw");
    ASSERT_TRUE(QDir().mkpath(userFolder() + "/orphan"));
    touch(userFolder() + "/orphan/pr");
    // A running copy (another process as far as the lock goes: its own open of the lock file).
    ASSERT_TRUE(QDir().mkpath(userFolder() + "/live"));
    touch(userFolder() + "/live/pr", "live");
    touch(userFolder() + "/live.lock");
    const int held = ::open(QFile::encodeName(userFolder() + "/live.lock").constData(), O_RDWR);
    ASSERT_GE(held, 0);
    // flock locks belong to the open file, not the process, so this one conflicts with the lock
    // attempt Prepare makes through another open. LOCK_NB makes a failure return at once instead
    // of hanging the test.
    ASSERT_EQ(::flock(held, LOCK_EX | LOCK_NB), 0);

    bl::TempFolder tmp(texts, prompts);
    ASSERT_TRUE(tmp.Prepare(base.path()));
    EXPECT_FALSE(QFileInfo::exists(userFolder() + "/dead"));
    EXPECT_FALSE(QFileInfo::exists(userFolder() + "/dead.lock"));
    EXPECT_FALSE(QFileInfo::exists(userFolder() + "/orphan"));
    EXPECT_EQ(readAll(userFolder() + "/live/pr"), "live");
    EXPECT_TRUE(QFileInfo::exists(userFolder() + "/live.lock"));
    ::close(held);

    // Once that copy has ended, the next start-up removes what it left.
    bl::TempFolder next(texts, prompts);
    // Closing the descriptor released the lock, so "live" now counts as abandoned. tmp is still in
    // scope and holds its own lock, which this second sweep has to respect.
    ASSERT_TRUE(next.Prepare(base.path()));
    EXPECT_FALSE(QFileInfo::exists(userFolder() + "/live"));
    EXPECT_TRUE(QFileInfo::exists(tmp.path() + ".lock")) << "the copy still running keeps its lock";
}

// A private folder that a copy took in the shared folder's stead and left behind (the copy was
// killed) goes at the next start-up, unless a running copy still holds it.
TEST_F(TempFolderTest, StartUpRemovesPrivateFoldersThatNoRunningCopyHolds) {
    const QString dead = base.filePath(userFolderName() + "-a1b2c3");
    ASSERT_TRUE(QDir().mkpath(dead + "/1-00000000"));
    touch(dead + "/1-00000000.lock");
    touch(dead + "/1-00000000/zw");
    const QString live = base.filePath(userFolderName() + "-d4e5f6");
    ASSERT_TRUE(QDir().mkpath(live + "/2-00000000"));
    touch(live + "/2-00000000/pr", "live");
    touch(live + "/2-00000000.lock");
    const int held = ::open(QFile::encodeName(live + "/2-00000000.lock").constData(), O_RDWR);
    ASSERT_GE(held, 0);
    ASSERT_EQ(::flock(held, LOCK_EX | LOCK_NB), 0);
    const QString foreign = base.filePath(userFolderName() + "-link");
    ASSERT_TRUE(QDir().mkpath(base.filePath("victim")));
    touch(base.filePath("victim/1-00000000.lock"));
    ASSERT_EQ(::symlink(QFile::encodeName(base.filePath("victim")).constData(),
                        QFile::encodeName(foreign).constData()),
              0);

    bl::TempFolder tmp(texts, prompts);
    ASSERT_TRUE(tmp.Prepare(base.path()));
    EXPECT_FALSE(QFileInfo::exists(dead));
    EXPECT_EQ(readAll(live + "/2-00000000/pr"), "live");
    EXPECT_TRUE(QFileInfo(foreign).isSymLink());
    EXPECT_TRUE(QFileInfo::exists(base.filePath("victim/1-00000000.lock")));
    ::close(held);
}

TEST_F(TempFolderTest, EndingGivesTheLockUp) {
    QString lock;
    {
        bl::TempFolder tmp(texts, prompts);
        ASSERT_TRUE(tmp.Prepare(base.path()));
        // The lock file sits beside the session folder, not in it, so it exists after Prepare even
        // before a session opens. The name is saved because tmp is gone when it is checked again.
        lock = tmp.path() + ".lock";
        EXPECT_TRUE(QFileInfo::exists(lock));
    }
    EXPECT_FALSE(QFileInfo::exists(lock));
}

} // namespace
