#include "widgets/QtUserPrompts.h"
#include "widgets/SharedDialogs.h"

#include <QApplication>
#include <QDesktopServices>
#include <QDialog>
#include <QFileDialog>
#include <QFileInfo>
#include <QMessageBox>
#include <QPointer>
#include <QTimer>
#include <QUrl>

namespace bl {

QWidget *QtUserPrompts::TopOperationDialog() {
    QWidget *found = nullptr;
    for (QWidget *w : QApplication::topLevelWidgets()) {
        if (!w->isVisible() || !dynamic_cast<CallerClosedDialog *>(w))
            continue;
        if (w == QApplication::activeWindow())
            return w;
        found = w;
    }
    return found;
}

QWidget *QtUserPrompts::ownerFor() const {
    // A modal dialog that asks (a question inside a modal use of the wait dialog) comes first:
    // what it opens belongs to it.
    if (QWidget *modal = QApplication::activeModalWidget(); modal && modal->isVisible())
        return modal;
    if (QWidget *dialog = TopOperationDialog())
        return dialog;
    return parent_;
}

void QtUserPrompts::putInFront(QDialog &dialog) const {
    // The operation dialogs stay on top of the other windows: a dialog opened while one is shown
    // stays on top too, owned by it, so the window system puts it above.
    if (TopOperationDialog())
        dialog.setWindowFlag(Qt::WindowStaysOnTopHint, true);
    // Once shown, the dialog is raised and takes the keyboard focus.
    QTimer::singleShot(0, &dialog, [d = QPointer<QDialog>(&dialog)] {
        if (d && d->isVisible()) {
            d->raise();
            d->activateWindow();
        }
    });
}

MsgResult QtUserPrompts::message(MsgKind kind, const QString &text, MsgButtons buttons,
                                 const QString &caption) {
    QMessageBox box(ownerFor());
    putInFront(box);
    box.setWindowTitle(caption.isEmpty() ? QApplication::applicationDisplayName() : caption);
    // The texts hold names from the box and from files, and language texts: shown as they are,
    // never as markup.
    box.setTextFormat(Qt::PlainText);
    box.setText(text);
    switch (kind) {
    case MsgKind::Plain:
        box.setIcon(QMessageBox::NoIcon);
        break;
    case MsgKind::Information:
        box.setIcon(QMessageBox::Information);
        break;
    case MsgKind::Warning:
        box.setIcon(QMessageBox::Warning);
        break;
    case MsgKind::Error:
        box.setIcon(QMessageBox::Critical);
        break;
    case MsgKind::Question:
        box.setIcon(QMessageBox::Question);
        break;
    }
    switch (buttons) {
    case MsgButtons::Ok:
        box.setStandardButtons(QMessageBox::Ok);
        break;
    case MsgButtons::OkCancel:
        box.setStandardButtons(QMessageBox::Ok | QMessageBox::Cancel);
        break;
    case MsgButtons::YesNo:
        box.setStandardButtons(QMessageBox::Yes | QMessageBox::No);
        break;
    case MsgButtons::YesNoCancel:
        box.setStandardButtons(QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel);
        break;
    case MsgButtons::YesNoDefaultNo:
        box.setStandardButtons(QMessageBox::Yes | QMessageBox::No);
        box.setDefaultButton(QMessageBox::No);
        box.setEscapeButton(QMessageBox::No);
        break;
    }
    switch (box.exec()) {
    case QMessageBox::Ok:
        return MsgResult::Ok;
    case QMessageBox::Yes:
        return MsgResult::Yes;
    case QMessageBox::No:
        return MsgResult::No;
    default:
        return MsgResult::Cancel;
    }
}

// The kind makes no difference: Qt has just one bell.
void QtUserPrompts::beep(BeepKind) {
    QApplication::beep();
}

QString QtFileDialogFilter(const QString &filter) {
    if (!filter.contains(QLatin1Char('|')))
        return filter;
    const QStringList parts = filter.split(QLatin1Char('|'));
    QStringList entries;
    // Takes the parts two at a time: "Plugins|*.so|All files|*" has four, so i is 0 and then 2,
    // giving "Plugins (*.so);;All files (*)". The test on i + 1 keeps an unpaired last part out of
    // the loop.
    for (qsizetype i = 0; i + 1 < parts.size(); i += 2) {
        const QString description = parts[i].trimmed();
        // Empty patterns are dropped, so "*.so;" gives just "*.so".
        const QString patterns =
            parts[i + 1].split(QLatin1Char(';'), Qt::SkipEmptyParts).join(QLatin1Char(' '));
        const QString group = QStringLiteral("(") + patterns + QStringLiteral(")");
        // The end must match exactly, or the patterns would not be the ones Qt reads from the last
        // parentheses.
        entries << (description.endsWith(group) ? description
                                                : description + QLatin1Char(' ') + group);
    }
    // Three parts such as "A|*.a|B" leave "B" over, which is added as it stands; the empty rest
    // after a closing "|" is dropped.
    if (parts.size() % 2 == 1 && !parts.last().trimmed().isEmpty())
        entries << parts.last().trimmed(); // a description without patterns
    return entries.join(QStringLiteral(";;"));
}

QStringList QtUserPrompts::fileDialog(const QString &title, const QString &dir,
                                      const QString &filter, int fileMode, bool save) const {
    QFileDialog dialog(ownerFor(), title, dir, filter);
    dialog.setFileMode(static_cast<QFileDialog::FileMode>(fileMode));
    dialog.setAcceptMode(save ? QFileDialog::AcceptSave : QFileDialog::AcceptOpen);
    if (fileMode == QFileDialog::Directory)
        dialog.setOption(QFileDialog::ShowDirsOnly, true);
    putInFront(dialog);
    if (dialog.exec() != QDialog::Accepted)
        return {};
    return dialog.selectedFiles();
}

QString QtUserPrompts::openFile(const QString &title, const QString &dir, const QString &filter) {
    return fileDialog(title, dir, QtFileDialogFilter(filter), QFileDialog::ExistingFile, false)
        .value(0);
}

QStringList QtUserPrompts::openFiles(const QString &title, const QString &dir,
                                     const QString &filter) {
    return fileDialog(title, dir, QtFileDialogFilter(filter), QFileDialog::ExistingFiles, false);
}

QString QtUserPrompts::saveFile(const QString &title, const QString &proposedPath,
                                const QString &filter) {
    return fileDialog(title, proposedPath, QtFileDialogFilter(filter), QFileDialog::AnyFile, true)
        .value(0);
}

QString QtUserPrompts::chooseFolder(const QString &title, const QString &dir) {
    return fileDialog(title, dir, QString(), QFileDialog::Directory, false).value(0);
}

bool QtUserPrompts::openWithShell(const QString &target) {
    QUrl url(target);
    // "/home/x" has no scheme and "C:/x" has the scheme "c", so both become file URLs, relative
    // paths being taken from the working folder. A target starting with "https:" keeps its URL.
    if (url.scheme().size() <= 1) // a local path (a one-letter "scheme" would be a drive)
        url = QUrl::fromLocalFile(QFileInfo(target).absoluteFilePath());
    return QDesktopServices::openUrl(url);
}

// Blocks in the dialog's own event loop; a result other than Accepted counts as false.
bool QtUserPrompts::runModal(QDialog *dialog) {
    return dialog->exec() == QDialog::Accepted;
}

void QtUserPrompts::reportException(const QString &text) {
    message(MsgKind::Error, text, MsgButtons::Ok, QString());
}

} // namespace bl
