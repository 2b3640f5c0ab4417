/*
 * Builds the page's lists, labels and buttons as children of a bare widget and hands them to a
 * MultibootState, so that a test can set the state and look at the widgets without any box. load()
 * puts a menu and its entry numbers straight into that state, and buttons() then shows which
 * actions it allows.
 */
#pragma once
// The Multiboot page's controls on their own, with the section's objects on them, a session that
// is never opened, and scripted prompts.
#include "core/ConnectionSettings.h"
#include "core/LocaleTable.h"
#include "core/TempFolder.h"
#include "link/Session.h"
#include "multiboot/ImageLists.h"
#include "multiboot/MultibootMedium.h"
#include "multiboot/MultibootState.h"
#include "tests/link/support/LinkFakes.h"
#include "tests/support/ScriptedPrompts.h"

#include <QLabel>
#include <QListWidget>
#include <QToolButton>
#include <gtest/gtest.h>
#include <memory>

namespace bl::test {

class MultibootControls : public ::testing::Test {
protected:
    MultibootControls() {
        // Every text is its own number, so a test can check "T152" whatever the language.
        for (int n = 0; n < LocaleTable::Count; ++n)
            texts.setText(n, QStringLiteral("T%1").arg(n));
        // The six pointers have no value until this loop runs, so it must come before they are
        // copied into c.
        for (auto **b : {&SBrimuovi, &SBbackup, &SB_imageSize, &SBboot, &TelnetHereSB, &SBrinomina})
            *b = new QToolButton(&page);
        MultibootStateControls c;
        c.LB_inflash = LB_inflash;
        c.LB_img = LB_img;
        c.ST_immagini = ST_immagini;
        c.ST_MBfreeSpace = ST_MBfreeSpace;
        c.SBrimuovi = SBrimuovi;
        c.SBbackup = SBbackup;
        c.SB_imageSize = SB_imageSize;
        c.SBboot = SBboot;
        c.TelnetHereSB = TelnetHereSB;
        c.SBrinomina = SBrinomina;
        state =
            std::make_unique<MultibootState>(session, view, texts, prompts, c, nullptr, nullptr);
    }

    // Lists as a read boot menu leaves them.
    void load(const QString &flash, const QStringList &images, int running, int def,
              bool xfree = false) {
        BootMenu m;
        m.flashName = flash;
        m.images = images;
        m.defaultEntry = def;
        m.hasXFree86 = xfree;
        state->ShowMenu(m);
        // Set after ShowMenu, so that these values stand whatever it does to them.
        state->MountPoint = "/hdd";
        state->ListsBox = session.ConfiguredBox(); // as the search leaves it
        state->RunningEntry = running;
    }

    // The flags come in the order in which the constructor makes the buttons.
    std::vector<bool> buttons() const {
        return {SBrimuovi->isEnabled(), SBbackup->isEnabled(),     SB_imageSize->isEnabled(),
                SBboot->isEnabled(),    TelnetHereSB->isEnabled(), SBrinomina->isEnabled()};
    }

    // The order of these members matters: temp is built from texts and prompts, and session from
    // all those above it. state comes last, so it is destroyed before the session it was given and
    // the page that owns its widgets.
    LocaleTable texts;
    ScriptedPrompts prompts;
    TempFolder temp{texts, prompts};
    FixedConnection settings{"127.0.0.1", "root", "x"};
    RecordingView view;
    Session session{settings, temp, prompts, texts, view};
    QWidget page;
    QListWidget *LB_inflash = new QListWidget(&page);
    QListWidget *LB_img = new QListWidget(&page);
    QLabel *ST_immagini = new QLabel(&page);
    QLabel *ST_MBfreeSpace = new QLabel(&page);
    QToolButton *SBrimuovi, *SBbackup, *SB_imageSize, *SBboot, *TelnetHereSB, *SBrinomina;
    std::unique_ptr<MultibootState> state;
};

} // namespace bl::test
