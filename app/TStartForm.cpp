#include "app/TStartForm.h"
#include "app/TForm1.h"
#include "core/Errors.h"

#include <QComboBox>
#include <QFrame>
#include <QLabel>
#include <QNetworkAccessManager>
#include <QSignalBlocker>
#include <QToolButton>

namespace bl {

TStartForm::TStartForm(TForm1 &form1) : QDialog(&form1), form1_(form1) {
    setObjectName("StartForm");
    setWindowFlags(Qt::Dialog | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint);
    setFixedSize(333, 100);
    setAutoFillBackground(true);
    QPalette pal = palette();
    pal.setColor(QPalette::Window, pal.color(QPalette::Active, QPalette::Highlight));
    setPalette(pal);

    auto *bevel = new QFrame(this);
    bevel->setObjectName("Bevel1");
    bevel->setFrameStyle(QFrame::Panel | QFrame::Raised);
    bevel->setGeometry(0, 0, 333, 100);

    StaticText1 = new QLabel(this);
    StaticText1->setTextFormat(Qt::PlainText);
    StaticText1->setObjectName("StaticText1");
    StaticText1->setGeometry(8, 10, 317, 28);
    StaticText1->setAlignment(Qt::AlignCenter);
    QFont title = StaticText1->font();
    title.setFamily(QStringLiteral("Arial"));
    title.setPixelSize(20);
    title.setBold(true);
    StaticText1->setFont(title);
    StaticText1->setStyleSheet(QStringLiteral("color: white;"));

    LinguaComboBox = new QComboBox(this);
    LinguaComboBox->setObjectName("LinguaComboBox");
    LinguaComboBox->setGeometry(40, 56, 181, 24);

    SpeedButton1 = new QToolButton(this);
    SpeedButton1->setObjectName("SpeedButton1");
    SpeedButton1->setText(QStringLiteral("OK"));
    SpeedButton1->setAutoRaise(true);
    SpeedButton1->setGeometry(236, 54, 57, 28);
    QFont ok = SpeedButton1->font();
    ok.setBold(true);
    SpeedButton1->setFont(ok);
    SpeedButton1->setStyleSheet(QStringLiteral("color: white;"));

    IdHTTP1 = new QNetworkAccessManager(this);

    connect(LinguaComboBox, &QComboBox::activated, this, [this] { LinguaComboBoxChange(); });
    connect(SpeedButton1, &QToolButton::clicked, this,
            [this] { runGuarded(form1_.prompts(), [this] { SpeedButton1Click(); }); });
}

void TStartForm::FormCreate() {
    // IniVersion must already have been read here. A matching version, or a start-up that is
    // ending, returns without opening the dialog.
    if (form1_.Ini.IniVersion == TForm1::Version || form1_.TerminateRequested)
        return;
    form1_.prompts().runModal(this);
}

void TStartForm::showEvent(QShowEvent *event) {
    FormShow();
    QDialog::showEvent(event);
    // centred over the main window
    move(form1_.geometry().center() - rect().center());
}

void TStartForm::FormShow() {
    StaticText1->setText(QStringLiteral("Brimmerlode - ") + TForm1::Version);
    loadedIndex_ = form1_.ui.LinguaComboBox->currentIndex();
    LinguaComboBox->clear();
    for (int i = 0; i < form1_.ui.LinguaComboBox->count(); ++i)
        LinguaComboBox->addItem(form1_.ui.LinguaComboBox->itemText(i));
    LinguaComboBox->setCurrentIndex(LinguaComboBox->count() > 0 ? 0 : -1);
}

void TStartForm::LinguaComboBoxChange() {
    // Only the selection moves; nothing is loaded before OK.
    const QSignalBlocker block(form1_.ui.LinguaComboBox);
    // The blocker above keeps this call from emitting the main box's change signals.
    form1_.ui.LinguaComboBox->setCurrentIndex(LinguaComboBox->currentIndex());
}

void TStartForm::reject() {
    {
        const QSignalBlocker block(form1_.ui.LinguaComboBox);
        form1_.ui.LinguaComboBox->setCurrentIndex(loadedIndex_);
    }
    QDialog::reject();
}

void TStartForm::SpeedButton1Click() {
    // The table is loaded before the labels are set from it; accept() comes last and ends the
    // modal loop begun in FormCreate.
    form1_.LoadLocale();
    form1_.INIT_TEXT_LABELS();
    accept();
}

} // namespace bl
