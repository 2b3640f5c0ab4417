#pragma once
// What the link writes into the main window. The window implements it and hands it to the
// Session; tests install a recording one. The wait dialog is reached through WaitProgress.
#include <QString>

namespace bl {

class LinkView {
public:
    virtual ~LinkView() = default;

    // The main window Form1: disabled while a session is open (the opening disables it, the
    // closing enables it); the operation's own dialogs stay usable.
    virtual void setMainWindowEnabled(bool enabled) = 0;

    // Transfer progress (IdFTP1Work):
    // whether the Multiboot section button SB_Multiboot is down;
    virtual bool multibootSectionDown() const = 0;
    // the Multiboot page's MB_SetPercento (caps at 100 itself) and its label LBL_MB_transf;
    virtual void MB_SetPercento(int percent) = 0;
    virtual void setMultibootTransferText(const QString &text) = 0;
    // the Flash page's SetPercento (caps at 100 itself) and its label LBL_step_2B.
    virtual void SetPercento(int percent) = 0;
    virtual void setFlashTransferText(const QString &text) = 0;
};

} // namespace bl
