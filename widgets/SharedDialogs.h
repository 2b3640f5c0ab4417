#pragma once
// The three small windows that serve long operations with the box. Each is created once, stays
// hidden until an operation shows it, stays on top, has no close button and cannot be resized.
// Callers fill them, show them, and read back what the user entered. A shown dialog stays until
// its caller closes it: Escape and a close request of the window system are ignored (only
// TWAITform's EscapeCancels lets Escape end a modal use as cancelled).
#include "link/WaitProgress.h"

#include <QDialog>

class QLabel;
class QLineEdit;
class QProgressBar;
class QPushButton;
class QRadioButton;
class QGroupBox;
class QFrame;

namespace bl {

class LocaleTable;

// What the three have in common: the user cannot close them, only their caller can. Escape and a
// close request of the window system are ignored, unless escapeCancels() allows Escape.
class CallerClosedDialog : public QDialog {
public:
    using QDialog::QDialog;

protected:
    virtual bool escapeCancels() const { return false; }
    void keyPressEvent(QKeyEvent *event) override;
    void closeEvent(QCloseEvent *event) override;
};

// The shared progress dialog; also a small modal input box for an image name and for the choice
// of the USB stick's device node. The link moves its bar GA and writes its line LBL1.
class TWAITform : public CallerClosedDialog, public WaitProgress {
    Q_OBJECT
public:
    explicit TWAITform(QWidget *parent = nullptr);

    QLabel *LBL1;
    // The user types at most ImageNameTypingLimit characters; a longer text set by the program
    // stays whole.
    static constexpr int ImageNameTypingLimit = 16;
    QLineEdit *ImageNameEdit;
    QPushButton *ImageNameOkButton;
    QProgressBar *GA;
    QLabel *GALabel;
    QGroupBox *RGFormatusb;

    // The selected item of RGFormatusb: 0 "disc", 1 "part1".
    int formatChoice() const;
    void setFormatChoice(int index);

    // GA shows the value held within its range; LBL1 shows the text.
    void setBarValue(int value) override;
    void setStatusText(const QString &text) override;

    // Set by a caller whose modal use may be left: Escape then rejects the dialog.
    bool EscapeCancels = false;

protected:
    void showEvent(QShowEvent *event) override; // FormShow: takes the keyboard focus
    bool escapeCancels() const override { return EscapeCancels; }

private:
    QRadioButton *disc_;
    QRadioButton *part1_;
};

// A one-line box that asks the user to wait.
class TSimpleWaitForm : public CallerClosedDialog {
    Q_OBJECT
public:
    TSimpleWaitForm(const LocaleTable &texts, QWidget *parent = nullptr);
    QLabel *LBL_simplewait;
    QFrame *Bevel1;

protected:
    void showEvent(QShowEvent *event) override; // FormShow: caption text 144

private:
    const LocaleTable &texts_;
};

// The restart dialog shown while the flash waits for the box to come back; its button gives up
// the waiting.
class TWND_RIAVVIO : public CallerClosedDialog {
    Q_OBJECT
public:
    TWND_RIAVVIO(const LocaleTable &texts, QWidget *parent = nullptr);
    QPushButton *AbortButton;
    QLabel *StaticText1;

    bool AbortRequested() const { return abortRequested_; }
    void AbortButtonClick() { abortRequested_ = true; }

protected:
    void showEvent(QShowEvent *event) override; // FormShow: texts 186-195, AbortRequested cleared

private:
    const LocaleTable &texts_;
    bool abortRequested_ = false;
};

} // namespace bl
