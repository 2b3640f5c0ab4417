#include "widgets/SharedDialogs.h"
#include "core/LocaleTable.h"
#include "core/TextHelpers.h"

#include <QButtonGroup>
#include <QCloseEvent>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QStyle>
#include <algorithm>

namespace bl {

namespace {
// Fixed-size, always on top, no buttons in the title bar.
void makeToolWindow(QDialog *dialog, int width, int height) {
    // CustomizeWindowHint switches off the default title bar hints, so the title remains without a
    // close button.
    dialog->setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                           Qt::WindowStaysOnTopHint);
    dialog->setFixedSize(width, height);
}
// Escape would reject (hide) the dialog behind its caller's back.
bool isEscape(const QKeyEvent *event) {
    // Escape pressed together with a modifier does not count and goes on to QDialog.
    return event->key() == Qt::Key_Escape && event->modifiers() == Qt::NoModifier;
}
// A close request of the window system (title bar, Alt+F4) is ignored; the program's own
// close() goes through.
bool ignoreUserClose(QCloseEvent *event) {
    // spontaneous() is true for events from the window system and false for those raised by
    // close(). Returning true tells the caller that the event is already dealt with.
    if (!event->spontaneous())
        return false;
    event->ignore();
    return true;
}

// Lets the user type no more than the limit, but never cuts a longer text that the program put
// into the edit: such a text can be shortened, not lengthened. (A maximum length of the edit
// would cut the program's text as it is set.)
class TypingLimit : public QObject {
public:
    // As a child of the edit this object is deleted with it, so nobody keeps a pointer. Its record
    // of the text starts empty and follows textChanged, so it must be attached before the edit
    // gets any text.
    TypingLimit(QLineEdit *edit, int limit) : QObject(edit), edit_(edit), limit_(limit) {
        connect(edit, &QLineEdit::textChanged, this, [this](const QString &text) {
            if (reverting_)
                return;
            before_ = now_;
            now_ = text;
        });
        connect(edit, &QLineEdit::textEdited, this, [this](const QString &text) {
            // If textChanged has already recorded this edit, now_ equals the new text and the
            // earlier one is in before_; otherwise now_ still holds the earlier one.
            const QString &previous = now_ == text ? before_ : now_;
            // With a limit of 16, growing from 16 to 17 characters is undone. A program's text of
            // 20 may shrink to 19, but growing back to 20 is undone.
            if (text.size() <= limit_ || text.size() <= previous.size())
                return;
            const int cursor = static_cast<int>(previous.size());
            // previous refers to before_ or now_, so the flag must keep the textChanged raised by
            // setText from overwriting them.
            reverting_ = true;
            edit_->setText(previous);
            edit_->setCursorPosition(std::min(cursor, edit_->cursorPosition()));
            reverting_ = false;
            now_ = previous;
        });
    }

private:
    QLineEdit *edit_;
    int limit_;
    QString before_, now_;
    bool reverting_ = false;
};
} // namespace

void CallerClosedDialog::keyPressEvent(QKeyEvent *event) {
    // QDialog answers Escape with reject(), so returning before it sees the key is what keeps the
    // dialog open. Other keys, Enter included, keep their usual effect.
    if (isEscape(event) && !escapeCancels()) {
        event->accept();
        return;
    }
    QDialog::keyPressEvent(event);
}
void CallerClosedDialog::closeEvent(QCloseEvent *event) {
    if (!ignoreUserClose(event))
        QDialog::closeEvent(event);
}

TWAITform::TWAITform(QWidget *parent) : CallerClosedDialog(parent) {
    setObjectName("WAITform");
    makeToolWindow(this, 317, 77);

    LBL1 = new QLabel(this);
    LBL1->setTextFormat(Qt::PlainText); // box and language texts, never markup
    LBL1->setObjectName("LBL1");
    LBL1->setGeometry(10, 12, 297, 17);
    LBL1->setAlignment(Qt::AlignCenter);

    ImageNameEdit = new QLineEdit(this);
    ImageNameEdit->setObjectName("ImageNameEdit");
    ImageNameEdit->setGeometry(22, 34, 183, 21);
    new TypingLimit(ImageNameEdit, ImageNameTypingLimit);
    QFont f = ImageNameEdit->font();
    f.setPixelSize(13);
    ImageNameEdit->setFont(f);
    ImageNameEdit->hide();

    ImageNameOkButton = new QPushButton(style()->standardIcon(QStyle::SP_DialogOkButton),
                                        QStringLiteral("OK"), this);
    ImageNameOkButton->setObjectName("ImageNameOkButton");
    ImageNameOkButton->setGeometry(222, 34, 75, 25);
    ImageNameOkButton->setDefault(true);
    ImageNameOkButton->hide();
    connect(ImageNameOkButton, &QPushButton::clicked, this, &QDialog::accept);

    GA = new QProgressBar(this);
    GA->setObjectName("GA");
    GA->setGeometry(10, 36, 297, 17);
    GA->setRange(0, 100);
    GA->setTextVisible(false);
    GA->hide();

    GALabel = new QLabel(this);
    GALabel->setTextFormat(Qt::PlainText); // box and language texts, never markup
    GALabel->setObjectName("GALabel");
    GALabel->move(144, 58);
    GALabel->resize(60, 15);
    GALabel->hide();

    RGFormatusb = new QGroupBox(this);
    RGFormatusb->setObjectName("RGFormatusb");
    RGFormatusb->setGeometry(35, 28, 132, 33);
    auto *layout = new QHBoxLayout(RGFormatusb);
    layout->setContentsMargins(6, 2, 6, 2);
    disc_ = new QRadioButton(QStringLiteral("disc"), RGFormatusb);
    part1_ = new QRadioButton(QStringLiteral("part1"), RGFormatusb);
    disc_->setObjectName("RGFormatusb_disc");
    part1_->setObjectName("RGFormatusb_part1");
    layout->addWidget(disc_);
    layout->addWidget(part1_);
    disc_->setChecked(true);
    RGFormatusb->hide();

    setTabOrder(ImageNameEdit, ImageNameOkButton);
}

int TWAITform::formatChoice() const {
    return part1_->isChecked() ? 1 : 0;
}

// Every index other than 1 selects disc_, so after setFormatChoice(5) formatChoice() returns 0.
void TWAITform::setFormatChoice(int index) {
    (index == 1 ? part1_ : disc_)->setChecked(true);
}

void TWAITform::setBarValue(int value) {
    // QProgressBar ignores a value outside its range and would keep its old position. Clamped to
    // 0..100, 130 shows as a full bar and -5 as an empty one.
    GA->setValue(std::clamp(value, GA->minimum(), GA->maximum()));
}

void TWAITform::setStatusText(const QString &text) {
    LBL1->setText(text);
}

void TWAITform::showEvent(QShowEvent *event) {
    QDialog::showEvent(event);
    activateWindow();
    setFocus();
    // The edit gets the focus only if it was shown before the dialog; otherwise the focus stays on
    // the dialog itself.
    if (ImageNameEdit->isVisible())
        ImageNameEdit->setFocus();
}

TSimpleWaitForm::TSimpleWaitForm(const LocaleTable &texts, QWidget *parent)
    : CallerClosedDialog(parent), texts_(texts) {
    setObjectName("SimpleWaitForm");
    makeToolWindow(this, 279, 45);
    Bevel1 = new QFrame(this);
    Bevel1->setObjectName("Bevel1");
    Bevel1->setFrameStyle(QFrame::Panel | QFrame::Raised);
    Bevel1->setGeometry(0, 0, 279, 45);
    LBL_simplewait = new QLabel(this);
    LBL_simplewait->setTextFormat(Qt::PlainText); // box and language texts, never markup
    LBL_simplewait->setObjectName("LBL_simplewait");
    LBL_simplewait->setGeometry(0, 14, 279, 17);
    LBL_simplewait->setAlignment(Qt::AlignCenter);
    QFont f = LBL_simplewait->font();
    f.setBold(true);
    f.setPixelSize(13);
    LBL_simplewait->setFont(f);
}

void TSimpleWaitForm::showEvent(QShowEvent *event) {
    // Looked up at each show rather than once, so texts_ is held by reference and must outlive the
    // dialog.
    setWindowTitle(texts_.GetStr(144));
    QDialog::showEvent(event);
}

TWND_RIAVVIO::TWND_RIAVVIO(const LocaleTable &texts, QWidget *parent)
    : CallerClosedDialog(parent), texts_(texts) {
    setObjectName("WND_RIAVVIO");
    makeToolWindow(this, 483, 235);
    StaticText1 = new QLabel(this);
    StaticText1->setTextFormat(Qt::PlainText); // box and language texts, never markup
    StaticText1->setObjectName("StaticText1");
    StaticText1->setGeometry(0, 0, 483, 235);
    StaticText1->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
    StaticText1->setWordWrap(true);
    QFont f = StaticText1->font();
    f.setBold(true);
    StaticText1->setFont(f);
    AbortButton = new QPushButton(style()->standardIcon(QStyle::SP_DialogCancelButton),
                                  QStringLiteral("Esci ora"), this);
    AbortButton->setObjectName("AbortButton");
    AbortButton->setGeometry(194, 197, 94, 27);
    AbortButton->raise();
    connect(AbortButton, &QPushButton::clicked, this, [this] { AbortButtonClick(); });
}

void TWND_RIAVVIO::showEvent(QShowEvent *event) {
    setWindowTitle(texts_.GetStr(186));
    const auto t = [this](int n) { return texts_.GetStr(n); };
    // CR starts a new line; the label shows it as a line break.
    const QString text = CR + t(187) + CR + CR + t(188) + CR + CR + t(189) + CR + t(190) + CR + CR +
                         t(191) + CR + CR + t(192) + CR + t(193) + CR + CR + t(194);
    // replace() changes its string in place, so it works on a copy; the CR form is kept in the
    // property below.
    StaticText1->setText(QString(text).replace(CR, QStringLiteral("\n")));
    StaticText1->setProperty("composedText", text);
    AbortButton->setText(t(195));
    // The dialog is reused, and an abort left from an earlier wait would end the next one at once.
    abortRequested_ = false;
    QDialog::showEvent(event);
}

} // namespace bl
