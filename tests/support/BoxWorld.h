#pragma once
// The world a section's test against the simulated box runs in: the language table (every text
// "T<n>"), scripted prompts that also keep the file dialogs they were asked for, a temporary
// folder, the connection settings, a recording window view, the wait dialog, the simulated box
// with a session on it, and a record of every line the box's shell sent back (the echo of each
// command among them). A section's fixture derives from it and builds its controls and objects
// on top:
//
//   class MyBox : public BoxWorld {
//       void SetUp() override {
//           BoxWorld::SetUp();
//           if (IsSkipped() || HasFatalFailure())
//               return;
//           ...the section's controls...
//       }
//       void startBox() { startSession(); ...the section's objects on *session... }
//   };
#include "core/ConnectionSettings.h"
#include "core/LocaleTable.h"
#include "core/TempFolder.h"
#include "link/Session.h"
#include "tests/box/SimBox.h"
#include "tests/link/support/LinkFakes.h"
#include "tests/support/ScriptedPrompts.h"
#include "widgets/SharedDialogs.h"

#include <QStringList>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace bl::test {

inline std::string str(const QString &s) {
    return s.toStdString();
}
inline QString qs(const std::string &s) {
    return QString::fromStdString(s);
}

// Scripted prompts that also keep the titles, folders and filters of the file dialogs.
class DialogPrompts : public ScriptedPrompts {
public:
    struct FileDialog {
        QString title, dir, filter;
    };
    std::vector<FileDialog> fileDialogs;
    QString openFile(const QString &title, const QString &dir, const QString &filter) override {
        fileDialogs.push_back({title, dir, filter});
        return ScriptedPrompts::openFile(title, dir, filter);
    }
};

class BoxWorld : public ::testing::Test {
protected:
    // Skips the test where the simulated box cannot run (it needs root), gives every text its
    // number ("T<n>") and prepares the temporary folder below `work`.
    void SetUp() override;

    // Starts the box and opens a session on it, with `view` as its window and `wait` as its wait
    // dialog. Every line the box sends back is kept in `lines` and handed to `onLine`
    // (and printed to standard error when BL_TRACE_LINES is set).
    void startSession(const SimBox::Options &options);

    // Runs an operation as a click handler does: an exception goes to the default handler.
    template <class F> void click(F &&operation) {
        try {
            operation();
        } catch (const PlatformError &e) {
            prompts.reportException(e.text());
        }
    }

    // Whether the box's shell sent back a line holding the text (the echo of a command).
    bool sentLineHolding(const QString &text) const;

    LocaleTable texts;
    DialogPrompts prompts;
    QTemporaryDir work;
    TempFolder temp{texts, prompts};
    FixedConnection connection{"", "", ""};
    RecordingView view;
    TWAITform wait;
    std::unique_ptr<SimBox> box;
    std::unique_ptr<Session> session;
    QStringList lines;
    std::function<void(const QString &)> onLine;
};

} // namespace bl::test
