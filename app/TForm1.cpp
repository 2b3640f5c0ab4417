#include "app/TForm1.h"
#include "app/Captions.h"
#include "app/Defaults.h"
#include "app/GuardedClick.h"
#include "app/terminal/TTelnetForm.h"
#include "boxtools/Payloads.h"
#include "core/Errors.h"
#include "widgets/LoginTextValidator.h"

#include <QAbstractButton>
#include <QCloseEvent>
#include <QComboBox>
#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMouseEvent>
#include <QPainter>
#include <QProgressBar>
#include <QStackedWidget>
#include <QTabWidget>
#include <QTimer>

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
      secrets_(env.secretKeyFile), Ini(ui, Settings, Recent, secrets_, prompts_, env.programDir),
      Payloads(&payloadBytesByResource) {
    setObjectName("Form1");
    ui.setupUi(this);
    setFixedSize(692, 443);
    ui.Login->setValidator(new LoginTextValidator(ui.Login));
    ui.Password->setValidator(new LoginTextValidator(ui.Password));
    Recent.setListBox(ui.LB_recent);
    connect(ui.LinguaComboBox, &QComboBox::activated, this,
            [this] { runGuarded(prompts_, [this] { LinguaComboBoxChange(); }); });
    // The dialogs come first: the sections are given them when they are built. Each section
    // is built after the sections it is given (see Sections.h).
    WAITform = std::make_unique<TWAITform>(this);
    SimpleWaitForm = std::make_unique<TSimpleWaitForm>(LocaleStrings, this);
    WND_RIAVVIO = std::make_unique<TWND_RIAVVIO>(LocaleStrings, this);
    TelnetForm = std::make_unique<TTelnetForm>(*this, this);
    wireLinks();
    wireLink();
    wireFlashPage();
    wireSettingsTransfer();
    wireMultiboot();
    wireFlashSection();
    wireMultibootInstall();
    hints_ = new StatusHints(*this, ui, LocaleStrings,
                             [m = sections.multiboot.get()] { return m->MediumName; });
    Update = std::make_unique<UpdateCheck>(*this, *SimpleWaitForm, LocaleStrings, prompts_,
                                           TerminateRequested, [this] { SAVE_INI(); });
    progressPump_.start();
    // While an operation runs, the window's controls take no input (see GuardedClick.h).
    QCoreApplication::instance()->installEventFilter(new OperationInputFilter(this));
    // A close refused while an operation ran is carried out once it has ended.
    closeWhenIdle_.setInterval(100);
    connect(&closeWhenIdle_, &QTimer::timeout, this, [this] { closeIfIdle(); });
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

void TForm1::Zip1Progress(int progress) {
    WAITform->GA->setValue(progress);
    // The archive components report very often; let the message loop run a few times a second
    // at most so a large backup is not slowed down by repainting.
    if (progressPump_.elapsed() >= 20 || progress >= 100) {
        progressPump_.restart();
        QCoreApplication::processEvents();
    }
}

bool TForm1::operationRunning() const {
    return !isEnabled() || (Link && Link->IsOpen()) || OperationScope::running();
}

void TForm1::closeEvent(QCloseEvent *event) {
    // While a session is open the window is disabled and an operation runs inline below this
    // event: closing now would leave it running without a window. The request is put off; the
    // window closes as for any close once the operation has ended.
    if (operationRunning()) {
        event->ignore();
        ui.HelpLabel->setText(CloseRefusedText);
        closeWhenIdle_.start();
        return;
    }
    closeWhenIdle_.stop();
    SAVE_INI(); // a failure is reported; the window closes all the same
    event->accept();
}

void TForm1::closeIfIdle() {
    if (operationRunning())
        return;
    closeWhenIdle_.stop();
    if (ui.HelpLabel->text() == CloseRefusedText)
        ui.HelpLabel->clear();
    close();
}

void TForm1::wireLinks() {
    const auto onClick = [this](QWidget *w, void (TForm1::*handler)()) {
        if (auto *button = qobject_cast<QAbstractButton *>(w)) {
            bl::onClick(button, prompts_, [this, handler] { (this->*handler)(); });
        } else {
            w->installEventFilter(this);
            clickHandlers_.insert(w, handler);
        }
    };
    onClick(ui.HelpButt_flash, &TForm1::HelpButt_flashClick);
    onClick(ui.HelpButt_multiboot, &TForm1::HelpButt_multibootClick);
    onClick(ui.HelpButt_config, &TForm1::HelpButt_configClick);
    bl::onClick(ui.SB_checkupdate, prompts_, [this] { Update->SB_checkupdateClick(); });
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
    // The status line and the connection label say what holds now. While a session is open the
    // window takes no mouse moves, so a hint shown before it is stale; once it has closed, the
    // line shows the hint under the mouse again, and the box is no longer connected. A refused
    // close keeps its text until the operation has ended.
    if (ui.HelpLabel->text() != CloseRefusedText) {
        if (!enabled)
            ui.HelpLabel->clear();
        else if (hints_)
            hints_->showHintUnderMouse();
    }
    if (enabled && ui.LBL_step_0B->text().startsWith(GetStr(39) + QStringLiteral(" ")))
        ui.LBL_step_0B->clear();
    // The dialogs of an operation and the terminal window are windows of their own: they stay
    // usable while the main window is disabled.
    for (QWidget *w :
         {static_cast<QWidget *>(WAITform.get()), static_cast<QWidget *>(SimpleWaitForm.get()),
          static_cast<QWidget *>(WND_RIAVVIO.get()), static_cast<QWidget *>(TelnetForm.get())})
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
    sections.flashPage->SetPercento(percent);
}

void TForm1::setTransferText(const QString &text) {
    ui.LBL_step_2B->setText(text);
    sections.flashPage->placeSideLabels();
}

void TForm1::wireLink() {
    Link = std::make_unique<Session>(*this, Temp, prompts_, LocaleStrings, *this);
    Link->setWaitProgress(WAITform.get());
    Reboot = std::make_unique<Reboots>(*Link, prompts_, LocaleStrings, *this, Payloads);
    onClick(ui.SpeedButton1, prompts_, [this] { Reboot->SpeedButton1Click(); });
    onClick(ui.SpeedButton2, prompts_, [this] { Reboot->SpeedButton2Click(); });
    onClick(ui.SBrapidterm, prompts_, [this] { SBrapidtermClick(*TelnetForm, *this); });

    // Both archive components report to the wait dialog's bar; their messages are warnings.
    for (archive::TArchiveComponent *component :
         {static_cast<archive::TArchiveComponent *>(&Zip1),
          static_cast<archive::TArchiveComponent *>(&UnZip1)}) {
        component->OnProgress = [this](archive::TArchiveComponent &, std::int16_t progress) {
            Zip1Progress(progress);
        };
        component->OnError = [this](archive::TArchiveComponent &, const std::string &text) {
            prompts_.message(MsgKind::Warning, QString::fromStdString(text));
        };
    }
}

bool TForm1::eventFilter(QObject *watched, QEvent *event) {
    if (event->type() == QEvent::MouseMove) {
        // The link label looks like a link while the mouse is over it.
        if (watched == ui.LABEL_URL)
            ui.LABEL_URL->setStyleSheet(QStringLiteral("color: blue; text-decoration: underline;"));
    } else if (event->type() == QEvent::MouseButtonPress && watched == ui.LB_recent->viewport()) {
        const auto *press = static_cast<QMouseEvent *>(event);
        if (press->button() == Qt::RightButton) {
            // A right click does not change the selection.
            runGuarded(prompts_, [this, press] {
                sections.flashPage->LB_recentMouseDown(press->button(),
                                                       press->globalPosition().toPoint());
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

void TForm1::LOAD_INI() {
    InitLocale();
    Ini.load();
}

bool TForm1::SAVE_INI() {
    return Ini.save();
}

// ---------------------------------------------------------------- language table

void TForm1::InitLocale() {
    ui.LinguaComboBox->clear();
    QDir dir(programFile(QStringLiteral("Locale")));
    if (!dir.exists())
        return;
    // Sorted by name: the settings file keeps the language as a position in this list, which
    // must not move when the folder lists its files in another order.
    const QStringList files = dir.entryList({QStringLiteral("*.locale.txt")},
                                            QDir::Files | QDir::Hidden | QDir::System, QDir::Name);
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

void TForm1::INIT_TEXT_LABELS() {
    setCaptions(*this, LocaleStrings, ui.DescLabel);
    sections.multiboot->ResetMOUNTPOINT();
}

void TForm1::LinguaComboBoxChange() {
    LoadLocale();
    INIT_TEXT_LABELS();
}

} // namespace bl
