#pragma once
// The main window's controls: the frame (section buttons, page control, status line, about
// button) and every control of the Flash, Multiboot, Configure and about pages, built at their
// fixed places on the 692 x 443 client area. Each control is a public member and carries its
// member name as object name. Captions that come from the language table are left empty here;
// the window's logic fills them.
#include "widgets/TDragDropPanel.h"

#include <QAction>
#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QFrame>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QPixmap>
#include <QProgressBar>
#include <QStackedWidget>
#include <QTabWidget>
#include <QToolButton>
#include <QWidget>

namespace bl {

struct MainWindowUi {
    // Client area and the inner size of the four pages of PageControl1.
    static constexpr int ClientWidth = 692;
    static constexpr int ClientHeight = 443;
    static constexpr int PageWidth = 590;
    static constexpr int PageHeight = 414;
    // The colour of an active title bar, behind the about button's white text.
    static constexpr unsigned ActiveCaptionRgb = 0x0a246a;

    // Builds every control on `window` (fixed size, Arial 11 px, mouse tracking where the
    // status line follows the mouse). Call once.
    void setupUi(QWidget *window);

    // ---- frame -------------------------------------------------------------------------------
    QFrame *ButtonPanel1 = nullptr;
    QToolButton *SB_Flash = nullptr;
    QLabel *LBL_butt1 = nullptr;
    QToolButton *SB_Multiboot = nullptr;
    QLabel *LBL_butt2 = nullptr;
    QToolButton *SB_configure = nullptr;
    QLabel *LBL_butt3 = nullptr;
    QStackedWidget *PageControl1 = nullptr;
    QWidget *TabSheet1 = nullptr; // Flash
    QWidget *TabSheet2 = nullptr; // Multiboot
    QWidget *TabSheet3 = nullptr; // Configure
    QWidget *TabSheet4 = nullptr; // about
    QLabel *HelpLabel = nullptr;
    QToolButton *SB_TAB4 = nullptr;
    QLabel *AboutPanel = nullptr;
    // SB_Flash, SB_Multiboot, SB_configure, SB_TAB4: exactly one is down.
    QButtonGroup *SectionGroup = nullptr;
    // Step icons: 0 running (yellow arrow), 1 done (green check), 2 failed (red sign).
    QPixmap ImageList1[3];

    // ---- Flash page (TabSheet1) --------------------------------------------------------------
    QLabel *ST_flashTitle = nullptr;
    QToolButton *HelpButt_flash = nullptr;
    TDragDropPanel *DragDropPanel1 = nullptr;
    QToolButton *SB_FlashOpenImage = nullptr;
    QToolButton *SB_flashBackup = nullptr;
    QLabel *LBL_recent = nullptr;
    QListWidget *LB_recent = nullptr;
    QMenu *Popup_Recent = nullptr;
    QAction *Cancella1 = nullptr;
    QAction *Aprilacartelladiorigine1 = nullptr;
    QCheckBox *CopiaSettingsCheckBox = nullptr;
    QLabel *ST_conn2 = nullptr;
    QCheckBox *TimerLbox = nullptr;
    QToolButton *SB_SETTINGS1 = nullptr;
    QToolButton *SB_SETTINGS2 = nullptr;
    // SB_SETTINGS1, SB_SETTINGS2: exactly one is down.
    QButtonGroup *SettingsGroup = nullptr;
    QFrame *settingpanel = nullptr;
    QLabel *LBL_settingspath = nullptr;
    QToolButton *SB_SETTINGSDIR = nullptr;
    QCheckBox *StandByCheckBox = nullptr;
    QLabel *LBL_step_0 = nullptr;
    QLabel *LBL_step_1 = nullptr;
    QLabel *LBL_step_2 = nullptr;
    QLabel *LBL_step_3 = nullptr;
    QLabel *LBL_step_4 = nullptr;
    QLabel *LBL_step_5 = nullptr;
    QLabel *LBL_step_6 = nullptr;
    QLabel *LBL_step_7 = nullptr;
    QLabel *IM_step0 = nullptr;
    QLabel *IM_step1 = nullptr;
    QLabel *IM_step2 = nullptr;
    QLabel *IM_step3 = nullptr;
    QLabel *IM_step4 = nullptr;
    QLabel *IM_step5 = nullptr;
    QLabel *IM_step6 = nullptr;
    QLabel *IM_step7 = nullptr;
    QLabel *LBL_step_0B = nullptr;
    QLabel *LBL_step_2B = nullptr;
    QLabel *LBL_step_7B = nullptr;
    QProgressBar *PBar_percento = nullptr;
    QLabel *Lab_percento = nullptr;
    QLabel *LB_flash = nullptr;

    // ---- Multiboot page (TabSheet2) ----------------------------------------------------------
    QFrame *Panel3 = nullptr;
    QLabel *ST_MB_TITLE = nullptr;
    QToolButton *HelpButt_multiboot = nullptr;
    QLabel *Label3 = nullptr;
    QListWidget *LB_inflash = nullptr;
    QLabel *Label2 = nullptr;
    QListWidget *LB_img = nullptr;
    QToolButton *SBboot = nullptr;
    QToolButton *SBrimuovi = nullptr;
    QToolButton *SBrinomina = nullptr;
    QToolButton *SB_imageSize = nullptr;
    QToolButton *SBbackup = nullptr;
    QToolButton *TelnetHereSB = nullptr;
    QToolButton *SpeedButton4 = nullptr; // "FTP Here!", always disabled
    QLabel *IM_usbpen = nullptr;
    QLabel *IM_hdd = nullptr;
    QToolButton *MB_RefreshSB = nullptr;
    QLabel *ST_cvautodetect = nullptr;
    QLabel *ST_immagini = nullptr;
    QLabel *ST_MBfreeSpace = nullptr;
    QLabel *Image3 = nullptr;  // hidden: mark of the running entry, 13 x 13
    QLabel *Image4 = nullptr;  // hidden: mark of the default entry, 13 x 13
    QLabel *Refresh = nullptr; // hidden: the picture MB_RefreshSB gets after a failed search
    QTabWidget *PageControl2 = nullptr;
    QWidget *TabSheet5 = nullptr; // image install
    QWidget *TabSheet6 = nullptr; // plug-in and USB stick
    // image-install sheet
    QLabel *ST_mbinstall = nullptr;
    TDragDropPanel *DragDropPanel2 = nullptr;
    QToolButton *SB_MBopenImage = nullptr;
    QLabel *MB_img0 = nullptr;
    QLabel *MB_step0 = nullptr;
    QLabel *MB_img0b = nullptr;
    QLabel *MB_step0b = nullptr;
    QLabel *MB_img1 = nullptr;
    QLabel *MB_step1 = nullptr;
    QLabel *MB_img2 = nullptr;
    QLabel *MB_step2 = nullptr;
    QLabel *MB_img3 = nullptr;
    QLabel *MB_step3 = nullptr;
    QLabel *MB_img4 = nullptr;
    QLabel *MB_step4 = nullptr;
    QLabel *LBL_MB_transf = nullptr;
    QProgressBar *MB_PBar_percento = nullptr;
    QLabel *MB_LB_percento = nullptr;
    QCheckBox *MB_chkboxCOPY = nullptr;
    QLabel *MB_step4B = nullptr;
    QCheckBox *MB_chkbox5 = nullptr;
    QLabel *MB_step5 = nullptr;
    QCheckBox *MB_chkbox6 = nullptr;
    QLabel *MB_step6 = nullptr;
    // plug-in and USB sheet
    QToolButton *InstallCorvantine = nullptr;
    QLabel *LB_MB_inserisciCV = nullptr;
    QToolButton *RemoveCorvantine = nullptr;
    QLabel *LB_MB_rimuoviCV = nullptr;
    QLabel *Label7 = nullptr;
    QToolButton *FormatUsbStick = nullptr;
    QToolButton *MountUsbStick = nullptr;

    // ---- Configure page (TabSheet3) ----------------------------------------------------------
    QLabel *ST_connTitle = nullptr;
    QLabel *Label4 = nullptr; // "Dreambox IP:"
    QLineEdit *IP = nullptr;
    QLabel *Label5 = nullptr; // "Login:"
    QLineEdit *Login = nullptr;
    QLabel *Label6 = nullptr; // "Password:"
    QLineEdit *Password = nullptr;
    QLabel *ST_conn1 = nullptr; // over the language list
    QComboBox *LinguaComboBox = nullptr;
    QLabel *ST_conn3 = nullptr;          // over the two reboot buttons
    QToolButton *SpeedButton2 = nullptr; // soft reboot
    QToolButton *SpeedButton1 = nullptr; // hard reboot
    QLabel *ST_Conn4 = nullptr;          // over the terminal button
    QToolButton *SBrapidterm = nullptr;
    QLabel *LABEL_TESTODI = nullptr;
    QLabel *LABEL_URL = nullptr;
    QToolButton *HelpButt_config = nullptr;
    QLabel *ST_Aggiornam = nullptr;
    QToolButton *SB_checkupdate = nullptr;
    QLabel *ST_ConfSettings = nullptr;
    QToolButton *SB_ScegliSettings = nullptr;
    QLabel *LB_scegliCartella = nullptr;
    QLabel *LB_cartellaSettings = nullptr;
    QCheckBox *CB_Tlist1 = nullptr;
    QToolButton *SB_inviaSettings = nullptr;
    QFrame *Bevel17 = nullptr;
    QToolButton *SB_riceviSettings = nullptr;
    QCheckBox *CB_Tlist2 = nullptr;

    // ---- about page (TabSheet4) --------------------------------------------------------------
    QLabel *ST_productName = nullptr; // "Brimmerlode"
    QLabel *ST_version = nullptr;
    QLabel *DescLabel = nullptr;
    QLabel *ST_contacts = nullptr; // "For contacts, ideas and suggestions, or bug reports:"
    QLabel *Image1 = nullptr;
    QLabel *Label1 = nullptr;          // the contact mail address
    QFrame *AboutLinksPanel = nullptr; // the right-hand panel
    QLabel *IMAGE_smarro = nullptr;
    QLabel *StaticText7 = nullptr;
    QLabel *StaticText1 = nullptr;
    QLabel *ST_poweredBy = nullptr; // "powered by"
    QLabel *Image2 = nullptr;

private:
    // The parts of setupUi, in the order it calls them.
    void setupSectionButtons(QWidget *window);
    void setupPageControl(QWidget *window);
    void setupStatusLine(QWidget *window);
    void setupFlashPage(QWidget *window);
    void setupMultibootPage();
    void setupImageInstallTab();
    void setupPluginTab();
    void setupConfigurePage();
    void setupAboutPage();
};

} // namespace bl
