#pragma once
// A program folder of its own for each test: Locale/ with test languages, a temporary folder
// and a key file, and a Program started on them with scripted prompts.
#include "ScriptedPrompts.h"
#include "app/Program.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <memory>

namespace bl::test {

class AppFixture : public ::testing::Test {
protected:
    QTemporaryDir root;
    QString programDir, tempPath;
    ScriptedPrompts prompts;
    std::unique_ptr<Program> program;

    void SetUp() override {
        ASSERT_TRUE(root.isValid());
        programDir = root.filePath("prog");
        tempPath = root.filePath("systemp");
        ASSERT_TRUE(QDir().mkpath(programDir + "/Locale"));
        ASSERT_TRUE(QDir().mkpath(tempPath));
    }

    // A language file whose texts are "<tag> <number>", text 0 the help folder name.
    void writeLanguage(const QString &name, const QString &tag) {
        QFile f(programDir + "/Locale/" + name + ".locale.txt");
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("# test language " + tag.toUtf8() + "\n");
        f.write(tag.toUtf8() + "\n");
        for (int i = 1; i < 270; ++i)
            f.write((tag + " " + QString::number(i) + "\n").toUtf8());
    }

    AppEnvironment env() {
        AppEnvironment e;
        e.programDir = programDir;
        e.systemTempPath = tempPath;
        e.secretKeyFile = root.filePath("config/secret.key");
        e.prompts = &prompts;
        return e;
    }

    QString iniPath() const { return programDir + "/brimmerlode.ini"; }

    void writeIni(const QStringList &lines) {
        QFile f(iniPath());
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        for (const QString &l : lines)
            f.write(l.toLocal8Bit() + "\r\n");
    }

    QStringList readIni() const {
        QFile f(iniPath());
        if (!f.open(QIODevice::ReadOnly))
            return {};
        QStringList lines = QString::fromLocal8Bit(f.readAll()).split("\r\n");
        if (!lines.isEmpty() && lines.last().isEmpty())
            lines.removeLast();
        return lines;
    }

    // A valid file of this version with the given values from line 5 on.
    QStringList iniWith(const QStringList &fromLine5) {
        return QStringList{"# THIS FILE IS GENERATED AUTOMATICALLY", "# PLEASE DON'T EDIT IT!!!",
                           "", "v3.0"} +
               fromLine5;
    }

    bool start() {
        program = std::make_unique<Program>(env());
        return program->start();
    }
    TForm1 &form() { return *program->Form1; }
    // Closes the main window as the user does: the settings file is written.
    void closeWindow() { form().close(); }
};

} // namespace bl::test
