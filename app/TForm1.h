#pragma once
// The main window: its frame (section buttons, pages, status line, about page) and the program's
// start-up. It builds the sections and connects them to its controls and to each other; the
// settings file, the captions, the status-line hints and the update check live in files of
// their own.
#include "app/Defaults.h"
#include "app/IniFile.h"
#include "app/MainWindowUi.h"
#include "app/Sections.h"
#include "app/StatusHints.h"
#include "app/UpdateCheck.h"
#include "app/terminal/TTelnetForm.h"
#include "archive/TUnZip.h"
#include "archive/TZip.h"
#include "core/ConnectionSettings.h"
#include "core/LocaleTable.h"
#include "core/SecretStore.h"
#include "core/SettingsFolders.h"
#include "core/TempFolder.h"
#include "core/UserPrompts.h"
#include "flash/RecentImages.h"
#include "link/LinkView.h"
#include "link/PayloadDelivery.h"
#include "link/Reboots.h"
#include "link/Session.h"
#include "widgets/SharedDialogs.h"

#include <QElapsedTimer>
#include <QHash>
#include <QTimer>
#include <QWidget>
#include <memory>

class QLabel;

namespace bl {

// Where the program lives and what it may use; tests point these at folders of their own.
struct AppEnvironment {
    QString programDir;     // holds brimmerlode.ini, Locale/, docs/, settings/
    QString systemTempPath; // empty: no temporary folder on this system
    QString secretKeyFile;  // the per-user key that protects the stored password
    UserPrompts *prompts = nullptr;

    // The real program: the executable's folder, the system temporary folder, the user's key.
    static AppEnvironment forThisProgram(UserPrompts *prompts);
};

class TForm1 : public QWidget, public ConnectionSettings, public LinkView {
    Q_OBJECT
public:
    static inline const QString &Version = defaults::Version;

    explicit TForm1(const AppEnvironment &env, QWidget *parent = nullptr);
    ~TForm1() override;

    MainWindowUi ui;

    // --- start-up and frame
    void FormShow();
    // Set when start-up asked the program to end; the message loop then does not run and the
    // settings file is not written.
    bool TerminateRequested = false;
    void AboutPanelClick();
    // Paints a step icon: 0 running, 1 done, 2 failed.
    void setImageBitmap(QLabel *image, int state);

    // --- settings file
    void LOAD_INI();
    // False when the file could not be written (the error has been reported).
    bool SAVE_INI();
    SettingsFolders Settings;
    RecentImageList Recent;

    // --- language table
    void InitLocale();
    bool LoadLocale();
    void INIT_TEXT_LABELS();
    void LinguaComboBoxChange();
    QString GetStr(int number) const { return LocaleStrings.GetStr(number); }
    LocaleTable LocaleStrings;
    QString HelpLanguage;
    bool HelpFallbackShown = false;

    // --- help pages and links
    void HelpButt_configClick();
    void HelpButt_flashClick();
    void HelpButt_multibootClick();
    void No_Help_File();
    void LABEL_URLClick();
    void IMAGE_smarroClick();
    void Image2Click();
    void Label1Click();

    // --- the link to the box
    // The connection settings of the Configure page, read at each use.
    QString IP() const override;
    QString Login() const override;
    QString Password() const override;
    // What the link writes into the window: the image transfers go to the Multiboot page while
    // its section button SB_Multiboot is down (MB_SetPercento, LBL_MB_transf), the others to the
    // Flash page (SetPercento, LBL_step_2B).
    void setMainWindowEnabled(bool enabled) override;
    bool imageTransferInView() const override;
    void setImageTransferPercent(int percent) override;
    void setImageTransferText(const QString &text) override;
    void setTransferPercent(int percent) override;
    void setTransferText(const QString &text) override;

    TempFolder Temp;
    UserPrompts &prompts() { return prompts_; }
    const AppEnvironment &environment() const { return env_; }
    QString programFile(const QString &name) const;

    // The status line's answer to a close request while an operation with the box runs; the
    // window closes by itself once the operation has ended.
    static inline const QString CloseRefusedText =
        QStringLiteral("An operation with the box is running: the window closes once it has "
                       "ended.");

private:
    AppEnvironment env_;
    UserPrompts &prompts_;
    SecretStore secrets_;

public:
    // The settings file.
    IniFile Ini;
    // The shared dialogs and the Rapidterm window, built right after the controls and before
    // the sections that are given them.
    std::unique_ptr<TWAITform> WAITform;
    std::unique_ptr<TSimpleWaitForm> SimpleWaitForm;
    std::unique_ptr<TWND_RIAVVIO> WND_RIAVVIO;
    std::unique_ptr<TTelnetForm> TelnetForm;
    // The box programs and scripts the program carries, by resource name.
    const PayloadSource Payloads;
    // The archive components; their progress moves WAITform's bar.
    archive::TZip Zip1;
    archive::TUnZip UnZip1;
    std::unique_ptr<Session> Link;
    std::unique_ptr<Reboots> Reboot;
    Sections sections;
    std::unique_ptr<UpdateCheck> Update;

protected:
    void closeEvent(QCloseEvent *event) override; // FormCloseQuery
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void Zip1Progress(int progress);
    void wireLinks();
    void wireLink();
    // Each section is built and wired in a function of its own (in the Wire*.cpp files).
    void wireFlashPage();        // WireFlashPage.cpp
    void wireSettingsTransfer(); // WireSettings.cpp
    void wireMultiboot();        // WireMultiboot.cpp
    void wireFlashSection();     // WireFlash.cpp
    void wireMultibootInstall(); // WireMultibootInstall.cpp
    void openHelpPage(const QString &page);
    StatusHints *hints_ = nullptr;
    QHash<QObject *, void (TForm1::*)()> clickHandlers_;
    QElapsedTimer progressPump_;
    // An operation with the box runs (a session is open, the window is disabled, or a handler
    // of the window runs).
    bool operationRunning() const;
    void closeIfIdle();
    QTimer closeWhenIdle_;
};

} // namespace bl
