#pragma once
// The first-run dialog: shown once, at start-up, when the settings file gave no valid version
// line; the user picks the language of the program's texts.
#include <QDialog>

class QComboBox;
class QLabel;
class QToolButton;
class QNetworkAccessManager;

namespace bl {

class TForm1;

class TStartForm : public QDialog {
    Q_OBJECT
public:
    explicit TStartForm(TForm1 &form1);

    // Shows the dialog modally when the main window's settings file version is not this
    // program's (and start-up has not asked the program to end).
    void FormCreate();
    void FormShow();
    void LinguaComboBoxChange();
    void SpeedButton1Click();

    QLabel *StaticText1;
    QComboBox *LinguaComboBox;
    QToolButton *SpeedButton1;
    // The HTTP client of the update check.
    QNetworkAccessManager *IdHTTP1;

    // Escape or a close without OK: the language loaded stays, and the main window's list
    // shows it again.
    void reject() override;

protected:
    void showEvent(QShowEvent *event) override;

private:
    TForm1 &form1_;
    // The main window's selection when the dialog opened: the language then loaded.
    int loadedIndex_ = -1;
};

} // namespace bl
