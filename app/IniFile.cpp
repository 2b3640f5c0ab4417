#include "app/IniFile.h"
#include "app/Defaults.h"
#include "core/ConnectionSettings.h"
#include "core/Errors.h"
#include "core/TextHelpers.h"
#include "widgets/LoginTextValidator.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QSaveFile>
#include <QToolButton>
#include <optional>
#include <tuple>

namespace bl {

// The controls, folders, recent list, secret store and prompts are held by reference and must
// outlive this object. path_ is built from the member programDir_, since the parameter has been
// moved from by then; this relies on programDir_ being declared before path_.
IniFile::IniFile(MainWindowUi &ui, SettingsFolders &settings, RecentImageList &recent,
                 SecretStore &secrets, UserPrompts &prompts, QString programDir)
    : ui(ui), Settings(settings), Recent(recent), secrets_(secrets), prompts_(prompts),
      programDir_(std::move(programDir)), path_(QDir(programDir_).filePath(defaults::IniName)) {}

namespace {

// The folder a setting names, or empty when it does not exist.
QString existingFolder(const QString &line) {
    return (!line.isEmpty() && QFileInfo(line).isDir()) ? line : QString();
}

// Reads one line per call, in order. ended_ is set only by a read beyond the last line, so a
// number on the very last line still counts although the file is then at its end.
class IniReader {
public:
    explicit IniReader(QFile &file) : file_(file) {}
    // The next line as it stands (CR LF removed); an empty line past the end of the file.
    QString line() {
        if (file_.atEnd()) {
            ended_ = true;
            return QString();
        }
        QByteArray bytes = file_.readLine();
        // One LF and then one CR are cut, so "24\r\n" and "24\n" both give "24". Blanks stay, as
        // they may belong to a value.
        if (bytes.endsWith('\n'))
            bytes.chop(1);
        if (bytes.endsWith('\r'))
            bytes.chop(1);
        return QString::fromLocal8Bit(bytes);
    }
    // A whole number; nullopt for a line that holds none or is missing.
    std::optional<int> number() {
        const QString text = line();
        bool ok = false;
        const int value = text.trimmed().toInt(&ok);
        if (!ok || ended_)
            return std::nullopt;
        return value;
    }

private:
    QFile &file_;
    bool ended_ = false;
};

} // namespace

void IniFile::load() {
    ui.Login->setText(defaults::Login);
    ui.Password->setText(defaults::Password);
    ui.IP->setText(defaults::IP);
    Settings.OwnSettingsDir.clear();
    Settings.LastSettingsDir.clear();
    LastPluginDir.clear();
    LastImageDir.clear();
    LastBackupDir.clear();
    Settings.UseProgramSettingsDir = true;
    Settings.SettingsDir = SettingsFolders::programSettingsDir(programDir_);

    IniVersion.clear();
    QFile file(path_);
    if (!file.exists())
        return;
    if (!file.open(QIODevice::ReadOnly)) {
        prompts_.reportException(
            QStringLiteral("Cannot open file \"%1\". %2").arg(file.fileName(), file.errorString()));
        return;
    }
    IniReader in(file);
    for (int i = 0; i < 3; ++i)
        in.line();
    IniVersion = in.line();
    if (IniVersion != defaults::Version)
        return;

    // A line that should hold a number and does not ends the reading: the settings not read yet
    // keep their defaults.
    const auto language = in.number();
    if (!language)
        return;
    ui.LinguaComboBox->setCurrentIndex(
        (*language >= 0 && *language < ui.LinguaComboBox->count()) ? *language : -1);

    // A login or password the box's login cannot take stays out of the fields (they keep their
    // defaults); the fields themselves refuse such characters.
    const QString login = in.line();
    const QString passwordLine = in.line();
    const QString password = secrets_.unprotect(passwordLine);
    for (const auto &[value, field, name] :
         {std::tuple{login, ui.Login, QStringLiteral("Login")},
          std::tuple{password, ui.Password, QStringLiteral("Password")}}) {
        if (LoginTextAllowed(value)) {
            field->setText(value);
            continue;
        }
        prompts_.message(MsgKind::Warning,
                         QStringLiteral("The %1 stored in the settings file holds a control "
                                        "character (such as a line break) that the box's login "
                                        "cannot take. It was not loaded: the %1 field holds its "
                                        "default. Type the %1 again on the Configure page.")
                             .arg(name));
    }
    UnreadablePasswordLine = SecretStore::isProtected(passwordLine) && ui.Password->text().isEmpty()
                                 ? passwordLine
                                 : QString();
    ui.IP->setText(in.line());

    Settings.OwnSettingsDir = existingFolder(in.line());
    LastImageDir = existingFolder(in.line());
    LastBackupDir = existingFolder(in.line());
    Settings.LastSettingsDir = existingFolder(in.line());
    LastPluginDir = existingFolder(in.line());

    // An own folder chosen on the Configure page is kept in either mode: the Configure page
    // sends it, and the own-folder button takes it without asking again.
    const auto mode = in.number();
    if (mode && *mode == 2 && !Settings.OwnSettingsDir.isEmpty())
        setOwnFolderMode();
    else if (mode && !Settings.OwnSettingsDir.isEmpty())
        showOwnFolder();
    else
        Settings.OwnSettingsDir.clear();
    if (!mode)
        return;

    const auto timers = in.number();
    if (!timers)
        return;
    if (*timers == 0)
        ui.TimerLbox->setChecked(false);

    const auto count = in.number();
    if (!count)
        return;
    for (int i = 0; i < *count; ++i) {
        if (file.atEnd())
            break; // a file that ends early adds no empty entry
        const QString path = in.line();
        if (!path.isEmpty())
            Recent.FirmRecenti(path, true);
    }
    if (*count > 0 && !Recent.RecentImages.isEmpty())
        ui.LB_recent->setEnabled(true);
}

void IniFile::setOwnFolderMode() {
    ui.SB_SETTINGS2->setChecked(true);
    Settings.SettingsDir = Settings.OwnSettingsDir + QDir::separator();
    Settings.UseProgramSettingsDir = false;
    ui.settingpanel->setVisible(true);
    showOwnFolder();
}

void IniFile::showOwnFolder() {
    const QString shown = SettingsFolders::shortForm(Settings.OwnSettingsDir);
    for (QLabel *label : {ui.LBL_settingspath, ui.LB_cartellaSettings}) {
        label->setText(shown);
        label->setToolTip(Settings.OwnSettingsDir);
    }
    ui.SB_inviaSettings->setEnabled(true);
}

// Reads the file anew and returns its seventh line as stored, not opened. The result is empty when
// the file cannot be opened, has another version or ends too early.
QString IniFile::storedPasswordLine() const {
    QFile file(path_);
    if (!file.open(QIODevice::ReadOnly))
        return QString();
    IniReader in(file);
    for (int i = 0; i < 3; ++i)
        in.line();
    if (in.line() != defaults::Version)
        return QString();
    in.line(); // the language
    in.line(); // the login
    return in.line();
}

// Chooses the line in this order: the unreadable one kept by load(), the field's text newly
// protected, the one already in the file. The last case needs the old file, so it must run before
// save() replaces it.
QString IniFile::passwordLine() {
    const QString password = ui.Password->text();
    // A protected line this run could not open left the field empty: the file keeps it.
    if (password.isEmpty() && !UnreadablePasswordLine.isEmpty())
        return UnreadablePasswordLine;
    const QString protectedLine = secrets_.protect(password);
    if (!protectedLine.isEmpty())
        return protectedLine;
    // No key to protect it with: the line the file holds stays as it is, never a clear text or
    // an empty one in place of a stored password.
    const QString kept = storedPasswordLine();
    prompts_.reportException(
        QStringLiteral("The password cannot be stored: the key file \"%1\" cannot be created or "
                       "read.")
            .arg(QDir::toNativeSeparators(secrets_.keyFile())) +
        CR +
        (kept.isEmpty() ? QStringLiteral("The settings file holds no password.")
                        : QStringLiteral("The settings file keeps the password stored before.")));
    return kept;
}

// The whole text is gathered in memory before the file is opened. A password that cannot be
// protected is reported by passwordLine(), but the other settings are still written.
bool IniFile::save() {
    QSaveFile file(path_);
    QByteArray out;
    // toLocal8Bit is the counterpart of fromLocal8Bit in IniReader; the two must stay the same
    // encoding.
    const auto line = [&out](const QString &text) { out += text.toLocal8Bit() + "\r\n"; };
    line(QStringLiteral("# THIS FILE IS GENERATED AUTOMATICALLY"));
    line(QStringLiteral("# PLEASE DON'T EDIT IT!!!"));
    line(QString());
    line(defaults::Version);
    line(QString::number(ui.LinguaComboBox->currentIndex()));
    line(ui.Login->text());
    line(passwordLine());
    line(ui.IP->text());
    line(Settings.OwnSettingsDir);
    line(LastImageDir);
    line(LastBackupDir);
    line(Settings.LastSettingsDir);
    line(LastPluginDir);
    line(ui.SB_SETTINGS2->isChecked() ? QStringLiteral("2") : QStringLiteral("1"));
    line(ui.TimerLbox->isChecked() ? QStringLiteral("1") : QStringLiteral("0"));
    const QStringList &recent = Recent.RecentImages;
    line(QString::number(recent.size()));
    for (qsizetype i = recent.size() - 1; i >= 0; --i)
        line(recent[i]);
    line(QString());
    line(QStringLiteral("## EOF"));

    // QSaveFile writes to a temporary file and replaces the real one only in commit(), so a failed
    // open, a short write or a failed commit leaves the previous settings in place.
    if (!file.open(QIODevice::WriteOnly) || file.write(out) != out.size() || !file.commit()) {
        prompts_.reportException(
            QStringLiteral("Cannot create file \"%1\". %2")
                .arg(QDir::toNativeSeparators(file.fileName()), file.errorString()));
        return false;
    }
    return true;
}

} // namespace bl
