#include "ScriptedPrompts.h"
#include "core/LocaleTable.h"
#include "core/TempFolder.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {
void touch(const QString &path) {
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("x");
}
} // namespace

TEST(TempFolder, CreateAndRemove) {
    QTemporaryDir base;
    bl::LocaleTable texts;
    bl::test::ScriptedPrompts prompts;
    bl::TempFolder tmp(texts, prompts);
    tmp.setPath(base.filePath("bltmp"));
    EXPECT_TRUE(tmp.TEMP_DIR(true));
    EXPECT_TRUE(tmp.TEMP_DIR(true)) << "an existing folder is fine";
    touch(tmp.file("zw"));
    touch(tmp.file(".hidden"));
    EXPECT_TRUE(tmp.TEMP_DIR(false));
    EXPECT_FALSE(QDir(tmp.path()).exists());
    EXPECT_TRUE(prompts.messages.empty());
}

TEST(TempFolder, SubfolderKeepsItInPlaceSilently) {
    QTemporaryDir base;
    bl::LocaleTable texts;
    bl::test::ScriptedPrompts prompts;
    bl::TempFolder tmp(texts, prompts);
    tmp.setPath(base.filePath("bltmp"));
    ASSERT_TRUE(QDir().mkpath(tmp.file("sub")));
    touch(tmp.file("file"));
    EXPECT_TRUE(tmp.TEMP_DIR(false));
    EXPECT_TRUE(QDir(tmp.path()).exists());
    EXPECT_FALSE(QFile::exists(tmp.file("file")));
    EXPECT_TRUE(prompts.messages.empty());
}

TEST(TempFolder, CannotCreateReportsTexts114To116) {
    QTemporaryDir base;
    bl::LocaleTable texts;
    texts.setText(114, "a");
    texts.setText(115, "b");
    texts.setText(116, "c");
    bl::test::ScriptedPrompts prompts;
    bl::TempFolder tmp(texts, prompts);
    tmp.setPath(base.filePath("missing-parent/bltmp"));
    EXPECT_FALSE(tmp.TEMP_DIR(true));
    ASSERT_EQ(prompts.messages.size(), 1u);
    EXPECT_EQ(prompts.messages[0].text, "a\rb\rc");
    EXPECT_EQ(prompts.messages[0].kind, bl::MsgKind::Error);
    ASSERT_EQ(prompts.beeps.size(), 1u);
}
