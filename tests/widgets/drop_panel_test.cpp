/*
 * Sends made-up drag and drop events to a TDragDropPanel and checks what reaches its OnFileDropped
 * and OnHandlerError callbacks. Each test builds its own panel, sets it active where needed, hangs
 * lambdas on the callbacks and then calls dropFiles. Delivery is synchronous, so the collected
 * values can be checked as soon as dropFiles returns.
 */
#include "widgets/TDragDropPanel.h"

#include <QApplication>
#include <QDropEvent>
#include <QMimeData>
#include <QUrl>
#include <gtest/gtest.h>
#include <stdexcept>

using bl::TDragDropPanel;

namespace {

struct Drop {
    int x, y;
    QString name;
};

// Whether the panel took the drag as it entered and the drop itself.
struct DropOutcome {
    bool enterAccepted;
    bool dropAccepted;
};

// Drops desktop files on the panel the way the window system does.
DropOutcome dropFiles(TDragDropPanel &panel, const QPoint &at, const QStringList &files) {
    // The events keep only a pointer to this object, so it has to live until both have been
    // delivered.
    QMimeData mime;
    QList<QUrl> urls;
    for (const QString &f : files)
        urls << QUrl::fromLocalFile(f);
    mime.setUrls(urls);
    // The enter event goes first, as in a real drag. The drop is sent whatever the answer was, so
    // an inactive panel is tried with both events.
    QDragEnterEvent enter(at, Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(&panel, &enter);
    QDropEvent drop(QPointF(at), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(&panel, &drop);
    return {enter.isAccepted(), drop.isAccepted()};
}

TEST(DropPanel, ThreeFilesThreeEventsSamePointInOrder) {
    TDragDropPanel panel;
    panel.setActive(true);
    std::vector<Drop> got;
    panel.OnFileDropped = [&](QObject *sender, int x, int y, const QString &name) {
        EXPECT_EQ(sender, &panel);
        got.push_back({x, y, name});
    };
    dropFiles(panel, {17, 9}, {"/tmp/a.img", "/tmp/b.img", "/tmp/c.blz"});
    ASSERT_EQ(got.size(), 3u);
    EXPECT_EQ(got[0].name, "/tmp/a.img");
    EXPECT_EQ(got[1].name, "/tmp/b.img");
    EXPECT_EQ(got[2].name, "/tmp/c.blz");
    // All files of one drop carry the point of that drop.
    for (const auto &d : got) {
        EXPECT_EQ(d.x, 17);
        EXPECT_EQ(d.y, 9);
    }
}

TEST(DropPanel, LongPathArrivesCutTo255) {
    TDragDropPanel panel;
    panel.setActive(true);
    QString name;
    panel.OnFileDropped = [&](QObject *, int, int, const QString &n) { name = n; };
    // One slash and 300 letters make 301 characters; the handler must get the slash and the first
    // 254 letters.
    const QString longPath = "/" + QString(300, 'x');
    dropFiles(panel, {1, 1}, {longPath});
    EXPECT_EQ(name, longPath.left(255));
}

// A new panel starts inactive. Nothing is dropped while it is active, so the count must still be 0
// at the end, which shows that switching off works as well as never having been on.
TEST(DropPanel, InactivePanelGivesNoEvent) {
    TDragDropPanel panel;
    int events = 0;
    panel.OnFileDropped = [&](QObject *, int, int, const QString &) { ++events; };
    EXPECT_FALSE(panel.acceptDrops());
    dropFiles(panel, {1, 1}, {"/tmp/a"});
    EXPECT_EQ(events, 0);
    panel.setActive(true);
    EXPECT_TRUE(panel.acceptDrops());
    panel.setActive(false);
    dropFiles(panel, {1, 1}, {"/tmp/a"});
    EXPECT_EQ(events, 0);
}

// The exception for "/b" must not leave the panel: its text goes to OnHandlerError once, "/c" is
// never handed over, and "/a", already handled, stays as it was.
TEST(DropPanel, ThrowingHandlerStopsTheDropAndReachesTheDefaultHandler) {
    TDragDropPanel panel;
    panel.setActive(true);
    QStringList seen, errors;
    panel.OnFileDropped = [&](QObject *, int, int, const QString &n) {
        seen << n;
        if (n.endsWith("b"))
            throw std::runtime_error("file error on b");
    };
    panel.OnHandlerError = [&](const QString &text) { errors << text; };
    dropFiles(panel, {1, 1}, {"/a", "/b", "/c"});
    EXPECT_EQ(seen, (QStringList{"/a", "/b"}));
    EXPECT_EQ(errors, QStringList{"file error on b"});
}

TEST(DropPanel, NoHandlerAcceptsAndIgnores) {
    TDragDropPanel panel;
    panel.setActive(true);
    // Without a file handler the panel still takes the drag and the drop (the desktop shows no
    // refusal) and nothing else happens; an inactive panel refuses both.
    const DropOutcome taken = dropFiles(panel, {1, 1}, {"/a"});
    EXPECT_TRUE(taken.enterAccepted);
    EXPECT_TRUE(taken.dropAccepted);
    panel.setActive(false);
    const DropOutcome refused = dropFiles(panel, {1, 1}, {"/a"});
    EXPECT_FALSE(refused.enterAccepted);
    EXPECT_FALSE(refused.dropAccepted);
}

} // namespace
