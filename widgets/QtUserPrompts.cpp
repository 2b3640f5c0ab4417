#include "widgets/QtUserPrompts.h"

#include <QApplication>
#include <QDesktopServices>
#include <QDialog>
#include <QFileDialog>
#include <QFileInfo>
#include <QMessageBox>
#include <QUrl>

namespace bl {

MsgResult QtUserPrompts::message(MsgKind kind, const QString &text, MsgButtons buttons,
                                 const QString &caption) {
    QMessageBox box(parent_);
    box.setWindowTitle(caption.isEmpty() ? QApplication::applicationDisplayName() : caption);
    // Messages carry names and answers from the box and from files: never taken as markup.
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

void QtUserPrompts::beep(BeepKind) {
    QApplication::beep();
}

QString QtFileDialogFilter(const QString &filter) {
    if (!filter.contains(QLatin1Char('|')))
        return filter;
    const QStringList parts = filter.split(QLatin1Char('|'));
    QStringList entries;
    for (qsizetype i = 0; i + 1 < parts.size(); i += 2) {
        const QString description = parts[i].trimmed();
        const QString patterns =
            parts[i + 1].split(QLatin1Char(';'), Qt::SkipEmptyParts).join(QLatin1Char(' '));
        const QString group = QStringLiteral("(") + patterns + QStringLiteral(")");
        entries << (description.endsWith(group) ? description
                                                : description + QLatin1Char(' ') + group);
    }
    if (parts.size() % 2 == 1 && !parts.last().trimmed().isEmpty())
        entries << parts.last().trimmed(); // a description without patterns
    return entries.join(QStringLiteral(";;"));
}

QString QtUserPrompts::openFile(const QString &title, const QString &dir, const QString &filter) {
    return QFileDialog::getOpenFileName(parent_, title, dir, QtFileDialogFilter(filter));
}

QStringList QtUserPrompts::openFiles(const QString &title, const QString &dir,
                                     const QString &filter) {
    return QFileDialog::getOpenFileNames(parent_, title, dir, QtFileDialogFilter(filter));
}

QString QtUserPrompts::saveFile(const QString &title, const QString &proposedPath,
                                const QString &filter) {
    return QFileDialog::getSaveFileName(parent_, title, proposedPath, QtFileDialogFilter(filter));
}

QString QtUserPrompts::chooseFolder(const QString &title, const QString &dir) {
    return QFileDialog::getExistingDirectory(parent_, title, dir);
}

bool QtUserPrompts::openWithShell(const QString &target) {
    QUrl url(target);
    if (url.scheme().size() <= 1) // a local path (a one-letter "scheme" would be a drive)
        url = QUrl::fromLocalFile(QFileInfo(target).absoluteFilePath());
    return QDesktopServices::openUrl(url);
}

bool QtUserPrompts::runModal(QDialog *dialog) {
    return dialog->exec() == QDialog::Accepted;
}

void QtUserPrompts::reportException(const QString &text) {
    QMessageBox box(QMessageBox::Critical, QApplication::applicationDisplayName(), QString(),
                    QMessageBox::Ok, parent_);
    box.setTextFormat(Qt::PlainText);
    box.setText(text);
    box.exec();
}

} // namespace bl
