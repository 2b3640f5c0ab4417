/*
 * Fills the text table and prepares the temporary folder before a test, then on request starts the
 * box, opens a session and records its lines for searching.
 */
#include "tests/support/BoxWorld.h"
#include "tests/support/NeedsRoot.h"

#include <cstdio>

namespace bl::test {

void BoxWorld::SetUp() {
    BL_SKIP_UNLESS(SimBox::canRun(), "the simulated box needs root");
    for (int n = 0; n < LocaleTable::Count; ++n)
        texts.setText(n, QStringLiteral("T%1").arg(n));
    ASSERT_TRUE(temp.Prepare(work.path())) << temp.problem().toStdString();
}

void BoxWorld::startSession(const SimBox::Options &options) {
    box = SimBox::start(options);
    // The address and login come from the started box, so this cannot move above the start.
    connection.set(qs(box->ip()), qs(box->user()), qs(box->password()));
    session = std::make_unique<Session>(connection, temp, prompts, texts, view);
    session->setWaitProgress(&wait);
    // Each line is stored before onLine runs, so a callback using sentLineHolding already finds
    // it.
    session->Channel.setLineObserver([this](const QString &l) {
        lines << l;
        if (qEnvironmentVariableIsSet("BL_TRACE_LINES"))
            std::fprintf(stderr, "box| %s\n", qPrintable(l));
        if (onLine)
            onLine(l);
    });
}

// Case-sensitive and per line: text split across two lines is not found.
bool BoxWorld::sentLineHolding(const QString &text) const {
    for (const QString &l : lines)
        if (l.contains(text))
            return true;
    return false;
}

} // namespace bl::test
