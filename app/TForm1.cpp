#include "app/TForm1.h"
#include "app/Defaults.h"
#include "app/Endpoints.h"
#include "app/terminal/TTelnetForm.h"
#include "boxtools/Payloads.h"
#include "core/Errors.h"
#include "core/TextHelpers.h"
#include "widgets/LoginTextValidator.h"

#include <QAbstractButton>
#include <QAbstractScrollArea>
#include <QAction>
#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMouseEvent>
#include <QPainter>
#include <QProgressBar>
#include <QSaveFile>
#include <QStackedWidget>
#include <QStandardPaths>
#include <QTabWidget>
#include <QTextStream>
#include <tuple>

namespace bl {

AppEnvironment AppEnvironment::forThisProgram(UserPrompts *prompts) {
    AppEnvironment env;
    env.programDir = QCoreApplication::applicationDirPath();
    env.systemTempPath = QDir::tempPath();
    if (!QFileInfo(env.systemTempPath).isDir())
        env.systemTempPath.clear();
    env.secretKeyFile = SecretStore::defaultKeyFile();
    env.prompts = prompts;
    return env;
}

TForm1::TForm1(const AppEnvironment &env, QWidget *parent)
    : QWidget(parent), Temp(LocaleStrings, *env.prompts), env_(env), prompts_(*env.prompts),
      secrets_(env.secretKeyFile) {
    setObjectName("Form1");
    ui.setupUi(this);
    setFixedSize(692, 443);
    ui.Login->setValidator(new LoginTextValidator(ui.Login));
    ui.Password->setValidator(new LoginTextValidator(ui.Password));
    Recent.setListBox(ui.LB_recent);
    connect(ui.LinguaComboBox, &QComboBox::activated, this,
            [this] { runGuarded(prompts_, [this] { LinguaComboBoxChange(); }); });
    installHints();
    wireLinks();
    wireSections();
    wireLink();
    wireSettingsTransfer();
    wireFlashSection();
    wireMultiboot();
    wireMultibootInstall();
    UpdateUrl = endpoints::VersionFileUrl;
    progressPump_.start();
}

TForm1::~TForm1() = default;

QString TForm1::programFile(const QString &name) const {
    return QDir(env_.programDir).filePath(name);
}

// ---------------------------------------------------------------- start-up and frame

void TForm1::FormShow() {
    if (env_.systemTempPath.isEmpty()) {
        prompts_.message(MsgKind::Plain,
                         QStringLiteral("Unable to find system temporary directory!!"));
        TerminateRequested = true;
        return;
    }
    // This copy's own folder; what copies that no longer run left is removed. A folder that is
    // not safe to use is reported when a session opens.
    Temp.Prepare(env_.systemTempPath);
    setWindowTitle(QStringLiteral("Brimmerlode - ") + Version);
    ui.ST_version->setText(Version);
    Recent.RecentImages.clear();
    LOAD_INI();
    ui.PBar_percento->setValue(0);
    ui.Lab_percento->clear();
    if (!LoadLocale())
        TerminateRequested = true;
    INIT_TEXT_LABELS();
    AboutPanelClick();
}

void TForm1::AboutPanelClick() {
    ui.SB_TAB4->setChecked(true);
    ui.PageControl1->setCurrentWidget(ui.TabSheet4);
}

void TForm1::setImageBitmap(QLabel *image, int state) {
    QPixmap canvas(16, 16);
    canvas.fill(Qt::white);
    if (state >= 0 && state < 3) {
        QPainter painter(&canvas);
        painter.drawPixmap(0, 0, ui.ImageList1[state]);
    }
    image->setPixmap(canvas);
    image->repaint();
}

void TForm1::Zip1Progress(QObject *, int progress) {
    if (WAITform)
        WAITform->GA->setValue(progress);
    // The archive components report very often; let the message loop run a few times a second
    // at most so a large backup is not slowed down by repainting.
    if (progressPump_.elapsed() >= 20 || progress >= 100) {
        progressPump_.restart();
        QCoreApplication::processEvents();
    }
}

void TForm1::closeEvent(QCloseEvent *event) {
    // While a session is open the window is disabled and an operation runs inline below this
    // event: closing now would leave it running without a window. The request is ignored; the
    // window closes normally once the operation has ended.
    if (!isEnabled() || (Link && Link->IsOpen())) {
        event->ignore();
        ui.HelpLabel->setText(CloseRefusedText);
        return;
    }
    SAVE_INI(); // a failure is reported; the window closes all the same
    event->accept();
}

void TForm1::wireLinks() {
    const auto onClick = [this](QWidget *w, void (TForm1::*handler)()) {
        if (auto *button = qobject_cast<QAbstractButton *>(w)) {
            connect(button, &QAbstractButton::clicked, this, [this, handler] {
                runGuarded(prompts_, [this, handler] { (this->*handler)(); });
            });
        } else {
            w->installEventFilter(this);
            clickHandlers_.insert(w, handler);
        }
    };
    onClick(ui.HelpButt_flash, &TForm1::HelpButt_flashClick);
    onClick(ui.HelpButt_multiboot, &TForm1::HelpButt_multibootClick);
    onClick(ui.HelpButt_config, &TForm1::HelpButt_configClick);
    onClick(ui.SB_checkupdate, &TForm1::SB_checkupdateClick);
    onClick(ui.LABEL_URL, &TForm1::LABEL_URLClick);
    onClick(ui.IMAGE_smarro, &TForm1::IMAGE_smarroClick);
    onClick(ui.StaticText7, &TForm1::IMAGE_smarroClick);
    onClick(ui.StaticText1, &TForm1::IMAGE_smarroClick);
    onClick(ui.Image2, &TForm1::Image2Click);
    onClick(ui.Label1, &TForm1::Label1Click);
    onClick(ui.Image1, &TForm1::Label1Click);
    onClick(ui.AboutPanel, &TForm1::AboutPanelClick);
    ui.LABEL_URL->setMouseTracking(true);
    ui.LABEL_URL->setCursor(Qt::PointingHandCursor);
}

void TForm1::wireSections() {
    const auto guarded = [this](auto &&fn) { return [this, fn] { runGuarded(prompts_, fn); }; };

    FlashPageControls fc;
    QLabel *steps[8] = {ui.LBL_step_0, ui.LBL_step_1, ui.LBL_step_2, ui.LBL_step_3,
                        ui.LBL_step_4, ui.LBL_step_5, ui.LBL_step_6, ui.LBL_step_7};
    QLabel *icons[8] = {ui.IM_step0, ui.IM_step1, ui.IM_step2, ui.IM_step3,
                        ui.IM_step4, ui.IM_step5, ui.IM_step6, ui.IM_step7};
    std::copy(std::begin(steps), std::end(steps), fc.LBL_step);
    std::copy(std::begin(icons), std::end(icons), fc.IM_step);
    fc.LBL_step_0B = ui.LBL_step_0B;
    fc.LBL_step_2B = ui.LBL_step_2B;
    fc.LBL_step_7B = ui.LBL_step_7B;
    fc.LB_flash = ui.LB_flash;
    fc.PBar_percento = ui.PBar_percento;
    fc.Lab_percento = ui.Lab_percento;
    fc.CopiaSettingsCheckBox = ui.CopiaSettingsCheckBox;
    fc.TimerLbox = ui.TimerLbox;
    fc.SB_SETTINGS1 = ui.SB_SETTINGS1;
    fc.SB_SETTINGS2 = ui.SB_SETTINGS2;
    fc.settingpanel = ui.settingpanel;
    fc.LBL_settingspath = ui.LBL_settingspath;
    fc.LB_recent = ui.LB_recent;
    fc.Popup_Recent = ui.Popup_Recent;
    fc.Cancella1 = ui.Cancella1;
    fc.Aprilacartelladiorigine1 = ui.Aprilacartelladiorigine1;
    Flash = std::make_unique<FlashPage>(fc, Settings, Recent, LocaleStrings, prompts_);
    Flash->showPage = [this] { ui.PageControl1->setCurrentWidget(ui.TabSheet1); };

    SettingsFolderControls sc;
    sc.SB_SETTINGS1 = ui.SB_SETTINGS1;
    sc.SB_SETTINGS2 = ui.SB_SETTINGS2;
    sc.settingpanel = ui.settingpanel;
    sc.LBL_settingspath = ui.LBL_settingspath;
    sc.LB_cartellaSettings = ui.LB_cartellaSettings;
    sc.SB_inviaSettings = ui.SB_inviaSettings;
    sc.SB_Flash = ui.SB_Flash;
    SettingsChooser = std::make_unique<SettingsFolderChooser>(Settings, sc, env_.programDir,
                                                              LocaleStrings, prompts_);
    SettingsChooser->SB_FlashClick = [this] { Flash->SB_FlashClick(); };
    SettingsChooser->showConfigurePage = [this] {
        ui.PageControl1->setCurrentWidget(ui.TabSheet3);
    };

    // Section buttons: the clicked one stays down and prepares its page.
    connect(ui.SB_Flash, &QAbstractButton::clicked, this,
            guarded([this] { Flash->SB_FlashClick(); }));
    connect(ui.SB_configure, &QAbstractButton::clicked, this,
            guarded([this] { SettingsChooser->SB_configureClick(); }));
    connect(ui.SB_Multiboot, &QAbstractButton::clicked, this, guarded([this] {
                ui.PageControl1->setCurrentWidget(ui.TabSheet2);
                if (SB_MultibootClick)
                    SB_MultibootClick();
            }));

    connect(ui.SB_SETTINGS1, &QAbstractButton::clicked, this,
            guarded([this] { SettingsChooser->SB_SETTINGS1Click(); }));
    connect(ui.SB_SETTINGS2, &QAbstractButton::clicked, this,
            guarded([this] { SettingsChooser->SB_SETTINGS2Click(); }));
    connect(ui.SB_SETTINGSDIR, &QAbstractButton::clicked, this,
            guarded([this] { SettingsChooser->SB_SETTINGSDIRClick(); }));
    connect(ui.SB_ScegliSettings, &QAbstractButton::clicked, this,
            guarded([this] { SettingsChooser->SB_ScegliSettingsClick(); }));
    connect(ui.CopiaSettingsCheckBox, &QAbstractButton::clicked, this,
            guarded([this] { Flash->CopiaSettingsCheckBoxClick(); }));

    // The recent list: dragged onto the drop panel, right click for its menu.
    ui.LB_recent->setDragEnabled(true);
    ui.LB_recent->setDragDropMode(QAbstractItemView::DragOnly);
    ui.LB_recent->viewport()->installEventFilter(this);
    connect(ui.Cancella1, &QAction::triggered, this, guarded([this] { Flash->Cancella1Click(); }));
    connect(ui.Aprilacartelladiorigine1, &QAction::triggered, this,
            guarded([this] { Flash->Aprilacartelladiorigine1Click(); }));
    ui.DragDropPanel1->OnDragOver = [this](QObject *, QObject *source, int, int) {
        return Flash->DragDropPanel1DragOver(source);
    };
    ui.DragDropPanel1->OnDragDrop = [this](QObject *, QObject *, int, int) {
        runGuarded(prompts_, [this] { Flash->DragDropPanel1DragDrop(); });
    };
    for (TDragDropPanel *panel : {ui.DragDropPanel1, ui.DragDropPanel2})
        panel->OnHandlerError = [this](const QString &text) { prompts_.reportException(text); };
}

// ---------------------------------------------------------------- the link to the box

QString TForm1::IP() const {
    return ui.IP->text();
}
QString TForm1::Login() const {
    return ui.Login->text();
}
QString TForm1::Password() const {
    return ui.Password->text();
}

void TForm1::setMainWindowEnabled(bool enabled) {
    setEnabled(enabled);
    // The dialogs of an operation and the terminal window are windows of their own: they stay
    // usable while the main window is disabled.
    for (QWidget *w : {static_cast<QWidget *>(WAITform), static_cast<QWidget *>(SimpleWaitForm),
                       static_cast<QWidget *>(WND_RIAVVIO), static_cast<QWidget *>(TelnetForm)})
        if (w)
            w->setEnabled(true);
}
bool TForm1::imageTransferInView() const {
    return ui.SB_Multiboot->isChecked();
}

void TForm1::setImageTransferPercent(int percent) {
    percent = std::min(percent, 100);
    ui.MB_PBar_percento->setValue(std::max(percent, 0));
    ui.MB_LB_percento->setText(QString::number(percent) + QStringLiteral(" %"));
    QCoreApplication::processEvents();
}

void TForm1::setImageTransferText(const QString &text) {
    ui.LBL_MB_transf->setText(text);
}
void TForm1::setTransferPercent(int percent) {
    Flash->SetPercento(percent);
}

void TForm1::setTransferText(const QString &text) {
    ui.LBL_step_2B->setText(text);
    Flash->placeSideLabels();
}

void TForm1::wireLink() {
    Payloads = &payloadBytesByResource;
    Link = std::make_unique<Session>(*this, Temp, prompts_, LocaleStrings, *this);
    Reboot = std::make_unique<Reboots>(*Link, prompts_, LocaleStrings, *this, Payloads);
    connect(ui.SpeedButton1, &QAbstractButton::clicked, this,
            [this] { runGuarded(prompts_, [this] { Reboot->SpeedButton1Click(); }); });
    connect(ui.SpeedButton2, &QAbstractButton::clicked, this,
            [this] { runGuarded(prompts_, [this] { Reboot->SpeedButton2Click(); }); });
    connect(ui.SBrapidterm, &QAbstractButton::clicked, this, [this] {
        runGuarded(prompts_, [this] {
            if (TelnetForm)
                SBrapidtermClick(*TelnetForm, *this);
        });
    });

    // Both archive components report to the wait dialog's bar; their messages are warnings.
    for (archive::TArchiveComponent *component :
         {static_cast<archive::TArchiveComponent *>(&Zip1),
          static_cast<archive::TArchiveComponent *>(&UnZip1)}) {
        component->OnProgress = [this](archive::TArchiveComponent &, std::int16_t progress) {
            Zip1Progress(this, progress);
        };
        component->OnError = [this](archive::TArchiveComponent &, const std::string &text) {
            prompts_.message(MsgKind::Warning, QString::fromStdString(text));
        };
    }
}

// ---------------------------------------------------------------- status-line hints

void TForm1::installHints() {
    const auto text = [this](int n) { return [this, n] { return GetStr(n); }; };
    const std::pair<QWidget *, std::function<QString()>> hints[] = {
        {ui.SB_Flash, text(7)},
        {ui.SB_Multiboot, text(8)},
        {ui.SB_configure, text(9)},
        {ui.AboutPanel, text(10)},
        {ui.DragDropPanel1, text(26)},
        {ui.LB_recent, text(27)},
        {ui.SB_flashBackup, text(251)},
        {ui.SBrimuovi, text(153)},
        {ui.SBrinomina, text(154)},
        {ui.DragDropPanel2, text(155)},
        {ui.LB_img,
         [this] {
             if (ui.LB_img->count() == 0)
                 return GetStr(157);
             return GetStr(156) + QStringLiteral(" ") + (MediumName ? MediumName() : QString()) +
                    QStringLiteral(".");
         }},
        {ui.LB_inflash, [this] { return GetStr(ui.LB_inflash->count() == 0 ? 159 : 158); }},
        {ui.SBboot, text(160)},
        {ui.MB_RefreshSB, text(161)},
        {ui.SB_imageSize, text(216)},
        {ui.SBbackup, text(217)},
    };
    for (const auto &[widget, hint] : hints) {
        widget->setMouseTracking(true);
        widget->installEventFilter(this);
        hints_.insert(widget, hint);
        // List boxes receive their mouse moves on their viewport.
        if (auto *area = qobject_cast<QAbstractScrollArea *>(widget)) {
            area->viewport()->setMouseTracking(true);
            area->viewport()->installEventFilter(this);
            hints_.insert(area->viewport(), hint);
        }
    }
    for (QWidget *w : {static_cast<QWidget *>(this), ui.TabSheet1, ui.TabSheet3,
                       static_cast<QWidget *>(ui.ButtonPanel1),
                       static_cast<QWidget *>(ui.LBL_butt1), static_cast<QWidget *>(ui.LBL_butt2),
                       static_cast<QWidget *>(ui.LBL_butt3), ui.TabSheet2, ui.TabSheet5}) {
        w->setMouseTracking(true);
        w->installEventFilter(this);
        hintClearers_.insert(w);
    }
}

bool TForm1::eventFilter(QObject *watched, QEvent *event) {
    if (event->type() == QEvent::MouseMove) {
        // A move that a child did not take travels up to its parents: only a move over the
        // background of a clearing widget itself clears the line, so a control without a hint
        // of its own leaves the last hint standing.
        if (auto it = hints_.find(watched); it != hints_.end()) {
            ui.HelpLabel->setText(it.value()());
        } else if (hintClearers_.contains(watched)) {
            auto *widget = static_cast<QWidget *>(watched);
            const auto *move = static_cast<QMouseEvent *>(event);
            if (!widget->childAt(move->position().toPoint()))
                ui.HelpLabel->clear();
        }
        // The link label looks like a link while the mouse is over it.
        if (watched == ui.LABEL_URL)
            ui.LABEL_URL->setStyleSheet(QStringLiteral("color: blue; text-decoration: underline;"));
    } else if (event->type() == QEvent::MouseButtonPress && watched == ui.LB_recent->viewport()) {
        const auto *press = static_cast<QMouseEvent *>(event);
        if (press->button() == Qt::RightButton) {
            // A right click does not change the selection.
            runGuarded(prompts_, [this, press] {
                Flash->LB_recentMouseDown(press->button(), press->globalPosition().toPoint());
            });
            return true;
        }
    } else if (event->type() == QEvent::Leave && watched == ui.LABEL_URL) {
        ui.LABEL_URL->setStyleSheet(QStringLiteral("color: black;"));
    } else if (event->type() == QEvent::MouseButtonRelease) {
        if (auto it = clickHandlers_.find(watched); it != clickHandlers_.end()) {
            const auto handler = it.value();
            runGuarded(prompts_, [this, handler] { (this->*handler)(); });
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}

// ---------------------------------------------------------------- settings file

namespace {

// The folder a setting names, or empty when it does not exist.
QString existingFolder(const QString &line) {
    return (!line.isEmpty() && QFileInfo(line).isDir()) ? line : QString();
}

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

void TForm1::LOAD_INI() {
    ui.Login->setText(defaults::Login);
    ui.Password->setText(defaults::Password);
    ui.IP->setText(defaults::IP);
    Settings.OwnSettingsDir.clear();
    Settings.LastSettingsDir.clear();
    LastPluginDir.clear();
    LastImageDir.clear();
    LastBackupDir.clear();
    Settings.UseProgramSettingsDir = true;
    Settings.SettingsDir = SettingsFolders::programSettingsDir(env_.programDir);

    InitLocale();

    IniVersion.clear();
    QFile file(programFile(IniName));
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
    if (IniVersion != Version)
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

    const auto mode = in.number();
    if (mode && *mode == 2 && !Settings.OwnSettingsDir.isEmpty())
        setOwnFolderMode();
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

void TForm1::setOwnFolderMode() {
    ui.SB_SETTINGS2->setChecked(true);
    Settings.SettingsDir = Settings.OwnSettingsDir + QDir::separator();
    Settings.UseProgramSettingsDir = false;
    ui.settingpanel->setVisible(true);
    ui.LBL_settingspath->setText(SettingsFolders::shortForm(Settings.OwnSettingsDir));
    ui.LBL_settingspath->setToolTip(Settings.OwnSettingsDir);
}

QString TForm1::storedPasswordLine() const {
    QFile file(programFile(IniName));
    if (!file.open(QIODevice::ReadOnly))
        return QString();
    IniReader in(file);
    for (int i = 0; i < 3; ++i)
        in.line();
    if (in.line() != Version)
        return QString();
    in.line(); // the language
    in.line(); // the login
    return in.line();
}

QString TForm1::passwordLine() {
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

bool TForm1::SAVE_INI() {
    QSaveFile file(programFile(IniName));
    QByteArray out;
    const auto line = [&out](const QString &text) { out += text.toLocal8Bit() + "\r\n"; };
    line(QStringLiteral("# THIS FILE IS GENERATED AUTOMATICALLY"));
    line(QStringLiteral("# PLEASE DON'T EDIT IT!!!"));
    line(QString());
    line(Version);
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

    if (!file.open(QIODevice::WriteOnly) || file.write(out) != out.size() || !file.commit()) {
        prompts_.reportException(
            QStringLiteral("Cannot create file \"%1\". %2")
                .arg(QDir::toNativeSeparators(file.fileName()), file.errorString()));
        return false;
    }
    return true;
}

// ---------------------------------------------------------------- language table

void TForm1::InitLocale() {
    ui.LinguaComboBox->clear();
    QDir dir(programFile(QStringLiteral("Locale")));
    if (!dir.exists())
        return;
    const QStringList files =
        dir.entryList({QStringLiteral("*.locale.txt")}, QDir::Files | QDir::Hidden | QDir::System,
                      QDir::Unsorted);
    for (const QString &name : files)
        ui.LinguaComboBox->addItem(name.section(QLatin1Char('.'), 0, 0));
    ui.LinguaComboBox->setCurrentIndex(ui.LinguaComboBox->count() > 0 ? 0 : -1);
}

bool TForm1::LoadLocale() {
    HelpFallbackShown = false;
    const QString name =
        ui.LinguaComboBox->currentIndex() >= 0 ? ui.LinguaComboBox->currentText() : QString();
    const QString path =
        QDir(programFile(QStringLiteral("Locale"))).filePath(name + QStringLiteral(".locale.txt"));
    if (name.isEmpty() || !LocaleStrings.loadFile(path)) {
        prompts_.beep(BeepKind::Error);
        prompts_.message(MsgKind::Error,
                         QStringLiteral("Locale text file not found!! Unable to run!"));
        return false;
    }
    HelpLanguage = LocaleStrings.GetStr(0);
    return true;
}

namespace {

// Sets the caption of a control of any kind the window uses.
void setCaption(QWidget *control, const QString &text) {
    if (!control)
        return;
    if (auto *panel = qobject_cast<TDragDropPanel *>(control))
        return panel->setCaption(text);
    if (auto *label = qobject_cast<QLabel *>(control))
        return label->setText(text);
    if (auto *button = qobject_cast<QAbstractButton *>(control))
        return button->setText(text);
    // A sheet of a tab widget: its caption is the tab's text.
    for (QWidget *p = control->parentWidget(); p; p = p->parentWidget()) {
        if (auto *tabs = qobject_cast<QTabWidget *>(p)) {
            const int index = tabs->indexOf(control);
            if (index >= 0)
                tabs->setTabText(index, text);
            return;
        }
    }
    control->setWindowTitle(text);
}

} // namespace

void TForm1::INIT_TEXT_LABELS() {
    static const std::pair<int, const char *> captions[] = {
        {1, "LABEL_TESTODI"},
        {2, "LABEL_URL"},
        {3, "HelpLabel"},
        {4, "LBL_butt1"},
        {5, "LBL_butt2"},
        {6, "LBL_butt3"},
        {11, "ST_flashTitle"},
        {12, "DragDropPanel1"},
        {13, "LBL_recent"},
        {14, "LBL_step_0"},
        {15, "LBL_step_1"},
        {16, "LBL_step_2"},
        {17, "LBL_step_3"},
        {18, "LBL_step_4"},
        {19, "LBL_step_5"},
        {20, "LBL_step_6"},
        {21, "LBL_step_7"},
        {97, "ST_conn2"},
        {103, "SB_SETTINGS1"},
        {104, "SB_SETTINGS2"},
        {105, "TimerLbox"},
        {210, "SB_flashBackup"},
        {260, "StandByCheckBox"},
        {52, "ST_MB_TITLE"},
        {53, "TabSheet5"},
        {54, "TabSheet6"},
        {55, "DragDropPanel2"},
        {56, "MB_step0"},
        {57, "MB_step0b"},
        {58, "MB_step1"},
        {59, "MB_step2"},
        {60, "MB_step3"},
        {61, "MB_step4"},
        {62, "MB_step4B"},
        {63, "MB_step5"},
        {64, "MB_step6"},
        {65, "Label3"},
        {66, "Label2"},
        {67, "SBrimuovi"},
        {68, "SBrinomina"},
        {69, "SBboot"},
        {70, "ST_cvautodetect"},
        {73, "ST_immagini"},
        {209, "SBbackup"},
        {211, "SB_imageSize"},
        {262, "TelnetHereSB"},
        {76, "InstallCorvantine"},
        {77, "LB_MB_inserisciCV"},
        {78, "RemoveCorvantine"},
        {79, "LB_MB_rimuoviCV"},
        {80, "FormatUsbStick"},
        {81, "MountUsbStick"},
        {82, "Label7"},
        {95, "ST_connTitle"},
        {96, "ST_conn1"},
        {98, "ST_conn3"},
        {99, "ST_Conn4"},
        {107, "SB_inviaSettings"},
        {110, "SpeedButton2"},
        {111, "SpeedButton1"},
        {252, "ST_Aggiornam"},
        {253, "SB_checkupdate"},
        {255, "ST_ConfSettings"},
        {256, "CB_Tlist1"},
        {256, "CB_Tlist2"},
        {257, "SB_riceviSettings"},
        {258, "LB_scegliCartella"},
    };
    for (const auto &[number, name] : captions)
        setCaption(findChild<QWidget *>(QString::fromLatin1(name)), GetStr(number));
    QStringList description;
    for (int n = 196; n <= 208; ++n)
        description << GetStr(n);
    const QString joined = description.join(CR);
    ui.DescLabel->setText(QString(joined).replace(CR, QStringLiteral("\n")));
    ui.DescLabel->setProperty("composedText", joined);
    if (ResetMOUNTPOINT)
        ResetMOUNTPOINT();
}

void TForm1::LinguaComboBoxChange() {
    LoadLocale();
    INIT_TEXT_LABELS();
}

} // namespace bl
