// libFuzzer target: the program's settings file. The input is brimmerlode.ini; the window reads it
// as at start-up, writes it back and reads that again. Properties:
//   - the settings read the second time are the settings read the first time (login, password,
//     address, language, the folders and their mode, the timer option, the recent images): a file
//     the program wrote always reads back as what it held;
//   - what is read stays within bounds: at most five recent images, none listed twice (case
//     aside), each remembered folder empty or an existing folder, the language one of the
//     language files or none.
#include "FuzzSupport.h"
#include "app/TForm1.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QFrame>
#include <QLineEdit>
#include <QListWidget>
#include <QTemporaryDir>
#include <QToolButton>
#include <memory>

using namespace bl;
using bl::fuzz::check;

namespace {

const char *const kName = "fuzz_ini_file";

// Nobody answers: every message is only noted.
class SilentPrompts : public UserPrompts {
public:
    MsgResult message(MsgKind, const QString &, MsgButtons, const QString &) override {
        return MsgResult::Cancel;
    }
    void beep(BeepKind) override {}
    QString openFile(const QString &, const QString &, const QString &) override { return {}; }
    QStringList openFiles(const QString &, const QString &, const QString &) override { return {}; }
    QString saveFile(const QString &, const QString &, const QString &) override { return {}; }
    QString chooseFolder(const QString &, const QString &) override { return {}; }
    bool openWithShell(const QString &) override { return false; }
    bool runModal(QDialog *) override { return false; }
    void reportException(const QString &text) override { errors << text; }
    QStringList errors;
};

struct Window {
    QTemporaryDir root{QDir::tempPath() + QStringLiteral("/blfuzz-ini-XXXXXX")};
    SilentPrompts prompts;
    std::unique_ptr<TForm1> form;
    bool timerChecked = false;
    bool ownFolderChecked = false;

    Window() {
        const QString program = root.filePath(QStringLiteral("prog"));
        QDir().mkpath(program + QStringLiteral("/Locale"));
        QDir().mkpath(root.filePath(QStringLiteral("folder")));
        for (const char *language : {"english", "deutsch"}) {
            QFile f(program + QStringLiteral("/Locale/") + QLatin1String(language) +
                    QStringLiteral(".locale.txt"));
            if (f.open(QIODevice::WriteOnly))
                f.write("en\n");
        }
        AppEnvironment env;
        env.programDir = program;
        env.systemTempPath = root.filePath(QStringLiteral("tmp"));
        env.secretKeyFile = root.filePath(QStringLiteral("config/secret.key"));
        env.prompts = &prompts;
        form = std::make_unique<TForm1>(env);
        timerChecked = form->ui.TimerLbox->isChecked();
        ownFolderChecked = form->ui.SB_SETTINGS2->isChecked();
    }
    QString iniPath() const { return root.filePath(QStringLiteral("prog/brimmerlode.ini")); }

    // The state of a window that has just started: what start-up sets before reading the file.
    void freshStart() {
        TForm1 &f = *form;
        f.Recent.RecentImages.clear();
        f.ui.LB_recent->clear();
        f.ui.LB_recent->setEnabled(false);
        f.ui.TimerLbox->setChecked(timerChecked);
        (ownFolderChecked ? f.ui.SB_SETTINGS2 : f.ui.SB_SETTINGS1)->setChecked(true);
    }

    QStringList settings() const {
        const TForm1 &f = *form;
        QStringList s;
        s << QString::number(f.ui.LinguaComboBox->currentIndex()) << f.ui.Login->text()
          << f.ui.Password->text() << f.ui.IP->text() << f.Settings.OwnSettingsDir
          << f.Ini.LastImageDir << f.Ini.LastBackupDir << f.Settings.LastSettingsDir
          << f.Ini.LastPluginDir << QString::number(f.ui.SB_SETTINGS2->isChecked())
          << QString::number(f.Settings.UseProgramSettingsDir) << f.Settings.SettingsDir
          << QString::number(f.ui.TimerLbox->isChecked())
          << f.Recent.RecentImages.join(QStringLiteral(" | "))
          << QString::number(f.ui.LB_recent->count());
        return s;
    }
};

void checkBounds(const Window &w) {
    const TForm1 &f = *w.form;
    const QStringList &recent = f.Recent.RecentImages;
    check(recent.size() <= RecentImageList::MaxEntries && f.ui.LB_recent->count() == recent.size(),
          kName, QStringLiteral("%1 recent images").arg(recent.size()));
    for (qsizetype i = 0; i < recent.size(); ++i)
        for (qsizetype j = i + 1; j < recent.size(); ++j)
            check(recent[i].compare(recent[j], Qt::CaseInsensitive) != 0, kName,
                  QStringLiteral("a recent image listed twice: ") + recent[i]);
    for (const QString &folder :
         {f.Settings.OwnSettingsDir, f.Ini.LastImageDir, f.Ini.LastBackupDir,
          f.Settings.LastSettingsDir, f.Ini.LastPluginDir})
        check(folder.isEmpty() || QFileInfo(folder).isDir(), kName,
              QStringLiteral("a remembered folder that does not exist: ") + folder);
    const int language = f.ui.LinguaComboBox->currentIndex();
    check(language >= -1 && language < f.ui.LinguaComboBox->count(), kName,
          QStringLiteral("language %1").arg(language));
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
    bl::fuzz::ensureApplication();
    static Window w;
    {
        QFile f(w.iniPath());
        check(f.open(QIODevice::WriteOnly) &&
                  f.write(reinterpret_cast<const char *>(data), static_cast<qint64>(size)) ==
                      static_cast<qint64>(size),
              kName, QStringLiteral("cannot write the settings file"));
    }
    w.freshStart();
    w.form->LOAD_INI();
    checkBounds(w);
    const QStringList first = w.settings();
    check(w.form->SAVE_INI(), kName, QStringLiteral("the settings file could not be written"));

    w.freshStart();
    w.form->LOAD_INI();
    const QStringList second = w.settings();
    for (qsizetype i = 0; i < first.size(); ++i)
        check(first[i] == second[i], kName,
              QStringLiteral("setting %1 reads back as '%2', it was '%3'")
                  .arg(i)
                  .arg(second[i], first[i]));
    return 0;
}
