#pragma once
// A UserPrompts for tests: records every message and beep, answers from a queue.
#include "core/UserPrompts.h"

#include <QDialog>
#include <QStringList>
#include <deque>
#include <functional>
#include <gtest/gtest.h>
#include <vector>

namespace bl::test {

class ScriptedPrompts : public UserPrompts {
public:
    struct Shown {
        MsgKind kind;
        QString text;
        MsgButtons buttons;
        QString caption;
    };

    std::vector<Shown> messages;
    std::vector<BeepKind> beeps;
    QStringList exceptions;
    QStringList shellOpened;
    int dialogsShown = 0;

    // Answers for message boxes with more than an OK button, in order. An empty queue fails
    // the test: every question a test meets must be answered on purpose.
    std::deque<MsgResult> answers;
    // Answers for file dialogs, in order; an empty queue means "cancelled".
    std::deque<QString> fileAnswers;
    std::deque<QStringList> filesAnswers;
    // Actions for modal dialogs: each may fill the dialog and returns whether it was accepted.
    std::deque<std::function<bool(QDialog *)>> modalActions;
    bool shellResult = true;
    // Called with every message as it is shown (the user reading it), before it is answered.
    std::function<void(const Shown &)> onMessage;

    MsgResult message(MsgKind kind, const QString &text, MsgButtons buttons,
                      const QString &caption) override {
        messages.push_back({kind, text, buttons, caption});
        if (onMessage)
            onMessage(messages.back());
        if (buttons == MsgButtons::Ok)
            return MsgResult::Ok;
        if (answers.empty()) {
            ADD_FAILURE() << "unanswered question: " << text.toStdString();
            return MsgResult::Cancel;
        }
        MsgResult r = answers.front();
        answers.pop_front();
        return r;
    }
    void beep(BeepKind kind) override { beeps.push_back(kind); }
    QString openFile(const QString &, const QString &, const QString &) override {
        return take(fileAnswers);
    }
    QStringList openFiles(const QString &, const QString &, const QString &) override {
        if (filesAnswers.empty())
            return {};
        QStringList r = filesAnswers.front();
        filesAnswers.pop_front();
        return r;
    }
    QString saveFile(const QString &, const QString &, const QString &) override {
        return take(fileAnswers);
    }
    QString chooseFolder(const QString &, const QString &) override { return take(fileAnswers); }
    bool openWithShell(const QString &target) override {
        shellOpened << target;
        return shellResult;
    }
    bool runModal(QDialog *dialog) override {
        ++dialogsShown;
        if (modalActions.empty()) {
            ADD_FAILURE() << "unexpected modal dialog " << dialog->objectName().toStdString();
            return false;
        }
        auto action = modalActions.front();
        modalActions.pop_front();
        return action(dialog);
    }
    void reportException(const QString &text) override { exceptions << text; }

    // The texts of all messages shown so far.
    QStringList texts() const {
        QStringList r;
        for (const auto &m : messages)
            r << m.text;
        return r;
    }
    QString lastText() const { return messages.empty() ? QString() : messages.back().text; }
    void clear() {
        messages.clear();
        beeps.clear();
        exceptions.clear();
        shellOpened.clear();
    }

private:
    static QString take(std::deque<QString> &q) {
        if (q.empty())
            return {};
        QString r = q.front();
        q.pop_front();
        return r;
    }
};

} // namespace bl::test
