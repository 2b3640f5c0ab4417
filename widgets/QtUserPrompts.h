#pragma once
#include "core/UserPrompts.h"

class QDialog;
class QWidget;

namespace bl {

// A file filter as the sections give it, "description|pattern;pattern" (pairs may follow, each
// with its "|"), in the form of Qt's file dialogs: "description (pattern pattern)", the pairs
// joined by ";;". The description is kept as it stands; the patterns are added after it unless it
// already ends with them in parentheses. A filter without "|" is taken to be in Qt's form.
QString QtFileDialogFilter(const QString &filter);

// The real dialogs: QMessageBox, QFileDialog, QDesktopServices and the system bell. A message box
// or file dialog opened while an operation dialog (TWAITform, TSimpleWaitForm, TWND_RIAVVIO) is
// shown belongs to that dialog and stays on top like it, so it appears above it with the
// keyboard focus; otherwise it belongs to the parent given (the main window).
class QtUserPrompts : public UserPrompts {
public:
    explicit QtUserPrompts(QWidget *parent = nullptr) : parent_(parent) {}
    void setParent(QWidget *parent) { parent_ = parent; }

    MsgResult message(MsgKind kind, const QString &text, MsgButtons buttons,
                      const QString &caption) override;
    void beep(BeepKind kind) override;
    QString openFile(const QString &title, const QString &dir, const QString &filter) override;
    QStringList openFiles(const QString &title, const QString &dir, const QString &filter) override;
    QString saveFile(const QString &title, const QString &proposedPath,
                     const QString &filter) override;
    QString chooseFolder(const QString &title, const QString &dir) override;
    bool openWithShell(const QString &target) override;
    bool runModal(QDialog *dialog) override;
    void reportException(const QString &text) override;

    // The shown operation dialog that new dialogs go above (the active one when several are
    // shown); null when none is shown.
    static QWidget *TopOperationDialog();

private:
    QWidget *ownerFor() const;
    void putInFront(QDialog &dialog) const;
    QStringList fileDialog(const QString &title, const QString &dir, const QString &filter,
                           int fileMode, bool save) const;
    QWidget *parent_;
};

} // namespace bl
