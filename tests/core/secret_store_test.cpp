/*
 * Turns passwords into stored lines and back through a key file, checking what is written, what is
 * read and when the key file appears. Stores opened on the same key path must understand each
 * other's lines; a line that cannot be decoded gives an empty password.
 */
#include "core/SecretStore.h"

#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <gtest/gtest.h>

TEST(SecretStore, RoundTripNeverHoldsTheClearText) {
    QTemporaryDir dir;
    bl::SecretStore store(dir.filePath("sub/secret.key"));
    // The last password itself starts with the stored form's prefix, so it must be protected like
    // the others and not passed through as already done.
    for (const QString &pw : {QString("quillfen"), QString("  blanks  "), QString(""),
                              QString::fromUtf8("pässwörd"), QString("BLSEC1:lookalike")}) {
        const QString line = store.protect(pw);
        ASSERT_TRUE(bl::SecretStore::isProtected(line)) << pw.toStdString();
        EXPECT_FALSE(line.contains('\n'));
        // An empty password is contained in every string and a blank one proves little, so both
        // are left out here.
        if (!pw.trimmed().isEmpty()) {
            EXPECT_FALSE(line.contains(pw)) << line.toStdString();
        }
        // a fresh store reads the same key file
        bl::SecretStore again(dir.filePath("sub/secret.key"));
        EXPECT_EQ(again.unprotect(line), pw);
    }
    QFileInfo key(dir.filePath("sub/secret.key"));
    EXPECT_EQ(key.size(), 32);
    EXPECT_EQ(int(key.permissions() & (QFileDevice::ReadGroup | QFileDevice::ReadOther |
                                       QFileDevice::WriteGroup | QFileDevice::WriteOther)),
              0);
}

TEST(SecretStore, ClearTextLineOfAnOlderFileIsThePassword) {
    QTemporaryDir dir;
    bl::SecretStore store(dir.filePath("secret.key"));
    EXPECT_EQ(store.unprotect("dreambox"), "dreambox");
    EXPECT_EQ(store.unprotect(" with blanks "), " with blanks ");
    // A line without the prefix comes back unchanged, blanks included, without needing a key.
    EXPECT_FALSE(QFile::exists(dir.filePath("secret.key"))) << "reading must not create a key";
}

TEST(SecretStore, ForeignOrDamagedValueGivesEmptyPassword) {
    QTemporaryDir mine, theirs;
    bl::SecretStore other(theirs.filePath("secret.key"));
    const QString foreign = other.protect("their secret");
    bl::SecretStore store(mine.filePath("secret.key"));
    // With a key in place, the empty result below comes from the wrong key and not from a missing
    // one.
    store.protect("x"); // creates my own key
    EXPECT_EQ(store.unprotect(foreign), "");
    EXPECT_EQ(store.unprotect("BLSEC1:not base64 at all!"), "");
    EXPECT_EQ(store.unprotect("BLSEC1:"), "");
    bl::SecretStore noKey(mine.filePath("missing.key"));
    EXPECT_EQ(noKey.unprotect(foreign), "");
}
