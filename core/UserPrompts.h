#pragma once
// Everything that waits for a person goes through this interface: message boxes, beeps, file
// dialogs, the shell's "open", modal dialogs and the application's default error handler.
// The window installs the Qt implementation; tests install a scripted one.

#include <QString>
#include <QStringList>

class QDialog;

namespace bl {

enum class MsgKind { Plain, Information, Warning, Error, Question };
// YesNoDefaultNo: Yes and No with No as the default button (Enter and Escape answer No), for a
// question whose Yes removes something of the user's.
enum class MsgButtons { Ok, OkCancel, YesNo, YesNoCancel, YesNoDefaultNo };
enum class MsgResult { Ok, Cancel, Yes, No };
enum class BeepKind { Default, Information, Warning, Error, Question };

class UserPrompts {
public:
    virtual ~UserPrompts() = default;

    // A modal message box; returns the button pressed.
    virtual MsgResult message(MsgKind kind, const QString &text,
                              MsgButtons buttons = MsgButtons::Ok,
                              const QString &caption = QString()) = 0;
    virtual void beep(BeepKind kind) = 0;

    // File dialogs; an empty result (or list) means the user cancelled.
    virtual QString openFile(const QString &title, const QString &dir, const QString &filter) = 0;
    virtual QStringList openFiles(const QString &title, const QString &dir,
                                  const QString &filter) = 0;
    virtual QString saveFile(const QString &title, const QString &proposedPath,
                             const QString &filter) = 0;
    virtual QString chooseFolder(const QString &title, const QString &dir) = 0;

    // Hands a file, folder, web address or mailto: link to the desktop; false when it refused.
    virtual bool openWithShell(const QString &target) = 0;

    // Runs a dialog modally; true when it was accepted.
    virtual bool runModal(QDialog *dialog) = 0;

    // The application's default handler for an unexpected error that ended an operation.
    virtual void reportException(const QString &text) = 0;
};

// Message box of the common kinds, preceded by the matching beep, as most operations report.
void warnWithBeep(UserPrompts &prompts, const QString &text);
void errorWithBeep(UserPrompts &prompts, const QString &text);

} // namespace bl
