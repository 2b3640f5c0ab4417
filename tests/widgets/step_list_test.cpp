/*
 * Drives a StepList of three steps over real labels and checks the three places where a step's
 * state shows: the list itself, the icon's "stepState" property and the weight of the label's
 * font. The fixture's painter writes down each call, so the tests can also check which icon was
 * painted, with which state and in what order.
 */
#include "widgets/StepList.h"

#include <QLabel>
#include <QPixmap>
#include <QVariant>
#include <gtest/gtest.h>
#include <utility>
#include <vector>

namespace bl {
namespace {

struct StepListTest : ::testing::Test {
    QLabel icons[3];
    QLabel labels[3];
    QLabel *iconPtrs[3] = {&icons[0], &icons[1], &icons[2]};
    QLabel *labelPtrs[3] = {&labels[0], &labels[1], &labels[2]};
    std::vector<std::pair<QLabel *, int>> painted;
    // The small picture is really set, so the clear test has something to find removed.
    StepList::Painter paint = [this](QLabel *icon, int state) {
        painted.push_back({icon, state});
        icon->setPixmap(QPixmap(4, 4));
    };
    StepList list{3};

    // The painter goes in by address, so it is a member and lives as long as the list.
    void SetUp() override { list.showOn(iconPtrs, labelPtrs, &paint); }
    QVariant property(int n) const { return icons[n].property("stepState"); }
};

TEST_F(StepListTest, StartEndFailSetStateIconAndWeight) {
    // An untouched step is -1 in the list, while its icon has no property at all.
    EXPECT_EQ(std::vector<int>(list.begin(), list.end()), (std::vector<int>{-1, -1, -1}));
    EXPECT_FALSE(property(0).isValid());

    list.start(0);
    EXPECT_EQ(list.state(0), StepList::Running);
    EXPECT_EQ(property(0).toInt(), 0);
    EXPECT_TRUE(labels[0].font().bold());

    list.end(0);
    EXPECT_EQ(list.state(0), StepList::Done);
    EXPECT_EQ(property(0).toInt(), 1);
    EXPECT_FALSE(labels[0].font().bold());

    list.start(1);
    list.fail(1);
    EXPECT_EQ(list.state(1), StepList::Failed);
    EXPECT_EQ(property(1).toInt(), 2);
    EXPECT_TRUE(labels[1].font().bold()) << "a failed step keeps its label as it was";

    const std::vector<std::pair<QLabel *, int>> expected{
        {&icons[0], 0}, {&icons[0], 1}, {&icons[1], 0}, {&icons[1], 2}};
    EXPECT_EQ(painted, expected);
    // Step 0 is done (1), step 1 failed (2) and step 2 was never started (-1).
    EXPECT_EQ(std::vector<int>(list.begin(), list.end()), (std::vector<int>{1, 2, -1}));
}

TEST_F(StepListTest, ClearEmptiesEveryIconAndForgetsTheStates) {
    list.start(0);
    // Ended without a start, so clearing is tried on a step that skipped the running state.
    list.end(2);
    list.clear();
    for (int n = 0; n < 3; ++n) {
        EXPECT_EQ(list.state(n), StepList::None) << n;
        EXPECT_FALSE(property(n).isValid()) << n;
        EXPECT_TRUE(icons[n].pixmap().isNull()) << n;
    }
}

// First an empty painter with real controls: the property is still written, but nothing is
// painted. Then null controls with a real painter: the state changes and the painter is not
// called.
TEST_F(StepListTest, WithoutPainterOrControlsOnlyTheStateChanges) {
    StepList::Painter none;
    list.showOn(iconPtrs, labelPtrs, &none);
    list.start(2);
    EXPECT_TRUE(painted.empty());
    EXPECT_EQ(property(2).toInt(), 0);

    QLabel *missing[3] = {nullptr, nullptr, nullptr};
    list.showOn(missing, missing, &paint);
    list.end(1);
    EXPECT_EQ(list.state(1), StepList::Done);
    EXPECT_TRUE(painted.empty());
    EXPECT_FALSE(property(1).isValid());
}

} // namespace
} // namespace bl
