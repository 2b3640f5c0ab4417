#pragma once
// What the link writes into the main window. The window implements it and hands it to the
// Session; tests install a recording one. The wait dialog is reached through WaitProgress.
#include <QString>

namespace bl {

class LinkView {
public:
    virtual ~LinkView() = default;

    // The main window: disabled while a session is open (the opening disables it, the
    // closing enables it); the operation's own dialogs stay usable.
    virtual void setMainWindowEnabled(bool enabled) = 0;

    // Transfer progress (IdFTP1Work) shows on one of the window's two transfer displays:
    // whether the display of image transfers is in view (else the general one shows transfers);
    virtual bool imageTransferInView() const = 0;
    // the image transfers' percentage (the window caps it at 100) and their text;
    virtual void setImageTransferPercent(int percent) = 0;
    virtual void setImageTransferText(const QString &text) = 0;
    // the general transfer display's percentage (capped at 100 likewise) and its text.
    virtual void setTransferPercent(int percent) = 0;
    virtual void setTransferText(const QString &text) = 0;
};

} // namespace bl
