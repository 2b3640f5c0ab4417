#pragma once
// The program's window against a simulated box: a test language, a settings file whose private
// address is replaced by the box's before any page connects, and the box itself.
#include "app_fixture.h"
#include "tests/box/SimBox.h"
#include "tests/support/NeedsRoot.h"

#include <QString>
#include <memory>
#include <string>

namespace bl::test {

class BoxAppFixture : public AppFixture {
protected:
    // Writes the language (its texts "<tag> <number>") and the settings file, and starts the box.
    // Check SimBox::canRun() first.
    void prepareBoxAndFiles(const QString &languageTag,
                            const SimBox::Options &options = SimBox::Options()) {
        writeLanguage("english", languageTag);
        writeIni(iniWith(
            {"0", "root", "pw", "10.0.0.1", "", "", "", "", "", "1", "1", "0", "", "## EOF"}));
        box = SimBox::start(options);
    }
    // The Configure page's address, login and password set to the box's.
    void pointAtTheBox() {
        form().ui.IP->setText(QString::fromStdString(box->ip()));
        form().ui.Login->setText(QString::fromStdString(box->user()));
        form().ui.Password->setText(QString::fromStdString(box->password()));
    }

    static std::string str(const QString &s) { return s.toStdString(); }

    std::unique_ptr<SimBox> box;
};

} // namespace bl::test
