#pragma once
// The main window: its frame (section buttons, pages, status line, about page), the program's
// start-up and settings file, and the language table. The sections own their own logic; this
// class wires them to the window's controls.
#include "app/MainWindowUi.h"
#include "archive/TUnZip.h"
#include "archive/TZip.h"
#include "core/ConnectionSettings.h"
#include "core/LocaleTable.h"
#include "core/SecretStore.h"
#include "core/SectionBase.h"
#include "core/SettingsFolders.h"
#include "core/SettingsTransferHooks.h"
#include "core/TempFolder.h"
#include "core/UserPrompts.h"
#include "flash/FlashPage.h"
#include "flash/RecentImages.h"
#include "link/LinkView.h"
#include "link/PayloadDelivery.h"
#include "link/Reboots.h"
#include "link/Session.h"
#include "settings/SettingsFolderChooser.h"
#include "widgets/SharedDialogs.h"

#include <QElapsedTimer>
#include <QHash>
#include <QSet>
#include <QWidget>
#include <functional>
#include <memory>
#include <vector>

class QLabel;

namespace bl {

class TStartForm;

// Where the program lives and what it may use; tests point these at folders of their own.
struct AppEnvironment {
    QString programDir;     // holds brimmerlode.ini, Locale/, docs/, settings/
    QString systemTempPath; // empty: no temporary folder on this system
    QString secretKeyFile;  // the per-user key that protects the stored password
    UserPrompts *prompts = nullptr;

    // The real program: the executable's folder, the system temporary folder, the user's key.
    static AppEnvironment forThisProgram(UserPrompts *prompts);
};

class TTelnetForm;

class TForm1 : public QWidget, public ConnectionSettings, public LinkView {
    Q_OBJECT
public:
    static inline const QString Version = QStringLiteral("v3.0");
    static inline const QString IniName = QStringLiteral("brimmerlode.ini");

    explicit TForm1(const AppEnvironment &env, QWidget *parent = nullptr);
    ~TForm1() override;

    MainWindowUi ui;

    // --- start-up and frame
    void FormShow();
    // Set when start-up asked the program to end; the message loop then does not run and the
    // settings file is not written.
    bool TerminateRequested = false;
    void AboutPanelClick();
    void setImageBitmap(QLabel *image, int state);
    void Zip1Progress(QObject *sender, int progress);

    // --- settings file
    void LOAD_INI();
    // False when the file could not be written (the error has been reported).
    bool SAVE_INI();
    // Line 7 as read when this run could not open it (another key, a damaged line); kept by
    // SAVE_INI while the password field stays empty.
    QString UnreadablePasswordLine;
    QString IniVersion;
    QString LastImageDir, LastBackupDir, LastPluginDir;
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

    // --- help pages, links and the update check
    void HelpButt_configClick();
    void HelpButt_flashClick();
    void HelpButt_multibootClick();
    void No_Help_File();
    void LABEL_URLClick();
    void IMAGE_smarroClick();
    void Image2Click();
    void Label1Click();
    void SB_checkupdateClick();
    QString RemoteVersion;
    // The version file's address; tests point it at a server of their own.
    QString UpdateUrl;
    // The first-run form carries the HTTP client of the update check.
    TStartForm *StartForm = nullptr;

    // Forgets the multiboot medium; set by the Multiboot section.
    std::function<void()> ResetMOUNTPOINT;
    // Prepares the Multiboot page; set by the Multiboot section.
    std::function<void()> SB_MultibootClick;
    // The Multiboot medium's name for the image list's hint.
    std::function<QString()> MediumName;
    // The settings backup and restore inside the open session Link; set by the Settings section.
    BackupSettingsFn BACKUP_SETTINGS;
    RestoreSettingsFn RESTORE_SETTINGS;

    // The shared dialogs, created after the main window.
    TWAITform *WAITform = nullptr;
    TSimpleWaitForm *SimpleWaitForm = nullptr;
    TWND_RIAVVIO *WND_RIAVVIO = nullptr;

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

    std::unique_ptr<Session> Link;
    std::unique_ptr<Reboots> Reboot;
    // The box programs and scripts the program carries, by resource name.
    PayloadSource Payloads;
    // The Rapidterm window, created after the dialogs.
    TTelnetForm *TelnetForm = nullptr;

    // The archive components; their progress moves WAITform's bar.
    archive::TZip Zip1;
    archive::TUnZip UnZip1;

    // The sections' objects, created by the wiring functions below and alive as long as the
    // window; section<T>() finds one by its type.
    std::vector<std::shared_ptr<SectionBase>> SectionObjects;
    template <class T> T *section() const {
        for (const auto &object : SectionObjects)
            if (auto *found = dynamic_cast<T *>(object.get()))
                return found;
        return nullptr;
    }

    // The sections' page handlers.
    std::unique_ptr<FlashPage> Flash;
    std::unique_ptr<SettingsFolderChooser> SettingsChooser;

    TempFolder Temp;
    UserPrompts &prompts() { return prompts_; }
    const AppEnvironment &environment() const { return env_; }
    QString programFile(const QString &name) const;

    // The status line's answer to a close request while an operation with the box runs.
    static inline const QString CloseRefusedText =
        QStringLiteral("An operation with the box is running: the window closes once it has "
                       "ended.");

protected:
    void closeEvent(QCloseEvent *event) override; // FormCloseQuery
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void installHints();
    void wireLinks();
    void wireSections();
    void wireLink();
    // Each section wires its own controls, in a file of its own.
    void wireSettingsTransfer(); // WireSettings.cpp
    void wireFlashSection();     // WireFlash.cpp
    void wireMultiboot();        // WireMultiboot.cpp
    void wireMultibootInstall(); // WireMultibootInstall.cpp
    void openHelpPage(const QString &page);
    QString fetchRemoteVersion();
    void setOwnFolderMode();
    QString passwordLine();
    QString storedPasswordLine() const;
    AppEnvironment env_;
    UserPrompts &prompts_;
    SecretStore secrets_;
    QHash<QObject *, std::function<QString()>> hints_;
    QSet<QObject *> hintClearers_;
    QHash<QObject *, void (TForm1::*)()> clickHandlers_;
    QElapsedTimer progressPump_;
};

} // namespace bl
