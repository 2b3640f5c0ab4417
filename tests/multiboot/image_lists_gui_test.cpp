// The image lists' drawing, the entry buttons that follow the selection, the medium being
// forgotten, and the search's blinking.
#include "tests/multiboot/gui_fixture.h"

#include <QImage>
#include <QPainter>

using namespace bl;
using bl::test::MultibootControls;

namespace {

// One plain color, so a single pixel is enough to tell whether a mark was drawn.
QPixmap solid(QColor color) {
    QPixmap p(13, 13);
    p.fill(color);
    return p;
}

class ImageListsTest : public MultibootControls {
protected:
    // The soft reboots the lists asked for.
    int softReboots = 0;
    ImageLists lists{*state, solid(Qt::red), solid(Qt::green), [this] { ++softReboots; }};

    // Draws item index of a list into a 196 x 16 image on white; what stands where the running
    // mark (left) and the default mark (right) go.
    std::pair<QColor, QColor> marks(QListWidget *list, int index) {
        QImage image(196, 16, QImage::Format_RGB32);
        image.fill(Qt::white);
        QPainter painter(&image);
        lists.LB_imgDrawItem(list, painter, index, QRect(0, 0, 196, 16));
        painter.end();
        // The middle of a 13-pixel mark at either edge: 0 to 12 on the left has its center at 6,
        // 183 to 195 on the right at 189. The painter has been ended by now, so the drawing is
        // complete.
        return {image.pixelColor(6, 8), image.pixelColor(196 - 7, 8)};
    }
    // Calls the handlers in the order of a real click: the press, which clears the other list,
    // then the new row, then the click that sets the buttons.
    void click(QListWidget *list, int row) {
        lists.LB_imgMouseDown(list);
        list->setCurrentRow(row);
        lists.LB_imgClick(list);
    }
};

} // namespace

// The flash item is entry 0 and disk row i is entry i + 1, so running 2 and default 3 mark Beta
// (row 1) and Gamma (row 2). With -1 the entry is XFree86, which has no item in either list, so no
// mark may appear; the same holds for an unknown running entry.
TEST_F(ImageListsTest, MarksOfTheRunningAndTheDefaultEntry) {
    struct Case {
        int running, def;
        // flash item, then disk items 0..2: running mark, default mark
        std::vector<std::pair<bool, bool>> expected;
    };
    const Case cases[] = {
        {0, 0, {{true, true}, {false, false}, {false, false}, {false, false}}},
        {2, 3, {{false, false}, {false, false}, {true, false}, {false, true}}},
        {-1, -1, {{false, false}, {false, false}, {false, false}, {false, false}}},
        {MultibootState::RunningUnknown,
         1,
         {{false, false}, {false, true}, {false, false}, {false, false}}},
    };
    for (const Case &c : cases) {
        load("Main", {"Alpha", "Beta", "Gamma"}, c.running, c.def, c.def == -1);
        for (int i = 0; i < 4; ++i) {
            const auto [left, right] = i == 0 ? marks(LB_inflash, 0) : marks(LB_img, i - 1);
            EXPECT_EQ(left == QColor(Qt::red), c.expected[i].first)
                << "running " << c.running << " item " << i;
            EXPECT_EQ(right == QColor(Qt::green), c.expected[i].second)
                << "default " << c.def << " item " << i;
        }
    }
}

// Remove, backup and size need a disk image. Boot is off for the entry that is already the
// default: with default 2 it is off for disk row 1 and on for row 0. The terminal is open to disk
// images in any case, but to the flash image only while that is the one running. Renaming works
// for any selected entry.
TEST_F(ImageListsTest, ButtonTableOfTheTwoLists) {
    // Buttons: SBrimuovi, SBbackup, SB_imageSize, SBboot, TelnetHereSB, SBrinomina.
    struct Case {
        int running, def;
        bool flashList;
        int row;
        std::vector<bool> expected;
    };
    const Case cases[] = {
        {0, 0, true, 0, {false, false, false, false, true, true}},
        {0, 2, true, 0, {false, false, false, true, true, true}},
        {2, 2, true, 0, {false, false, false, true, false, true}},
        {MultibootState::RunningUnknown, 0, true, 0, {false, false, false, false, false, true}},
        {0, 2, false, 1, {true, true, true, false, true, true}},
        {0, 2, false, 0, {true, true, true, true, true, true}},
        {2, 0, false, 1, {true, true, true, true, true, true}},
    };
    for (const Case &c : cases) {
        load("Main", {"Alpha", "Beta"}, c.running, c.def);
        QListWidget *list = c.flashList ? LB_inflash : LB_img;
        click(list, c.row);
        EXPECT_EQ(buttons(), c.expected) << c.running << " " << c.def << " " << c.row;
        EXPECT_EQ(state->SelectedList, list);
    }
}

// Only the press is sent, with no click after it. On an empty list no row can follow, so the
// buttons must go off with the press already, or they would still act for the flash item no longer
// selected.
TEST_F(ImageListsTest, APressOnAListClearsTheOtherAndAnEmptyListDisablesEverything) {
    load("Main", {}, 0, 0);
    click(LB_inflash, 0);
    ASSERT_TRUE(SBrinomina->isEnabled());
    lists.LB_imgMouseDown(LB_img);
    EXPECT_TRUE(LB_inflash->selectedItems().isEmpty());
    EXPECT_EQ(buttons(), std::vector<bool>(6, false));
}

// Disk folders are numbered by row from 0, one less than the entry number: Gamma is entry 3 but
// lies in image/2. The flash image is at / only while it runs; with image 1 running there is no
// folder to give, hence the empty string.
TEST_F(ImageListsTest, TerminalFolder) {
    load("Main", {"Alpha", "Beta", "Gamma"}, 0, 0);
    click(LB_inflash, 0);
    EXPECT_EQ(lists.TelnetHereStartDir(), "/");
    click(LB_img, 2);
    EXPECT_EQ(lists.TelnetHereStartDir(), "/hdd/image/2");
    state->RunningEntry = 1;
    click(LB_inflash, 0);
    EXPECT_EQ(lists.TelnetHereStartDir(), "");
}

// The mount point, both lists and the free space go, while the name, the counts and the entry
// numbers stay. EntryCount 3 is the flash image plus Alpha and Beta.
TEST_F(ImageListsTest, ForgettingTheMediumKeepsItsNameAndNumbers) {
    load("Main", {"Alpha", "Beta"}, 2, 1);
    state->MediumName = "hard disk";
    ST_MBfreeSpace->setText("T75 100 Kb");
    click(LB_img, 0);
    ASSERT_TRUE(SBrimuovi->isEnabled());
    state->ResetMOUNTPOINT();
    EXPECT_TRUE(state->MountPoint.isEmpty());
    EXPECT_EQ(state->MediumName, "hard disk");
    EXPECT_EQ(state->EntryCount, 3);
    EXPECT_EQ(state->DefaultEntry, 1);
    EXPECT_EQ(state->RunningEntry, 2);
    EXPECT_EQ(LB_img->count(), 0);
    EXPECT_EQ(LB_inflash->count(), 0);
    EXPECT_FALSE(state->BootMenuLoaded);
    EXPECT_EQ(ST_immagini->text(), "T73");
    EXPECT_TRUE(ST_MBfreeSpace->text().isEmpty());
    EXPECT_EQ(buttons(), std::vector<bool>(6, false));
}

// The number leaves XFree86 out and the text names it behind: Main, Alpha and Beta make 3, not 4.
TEST_F(ImageListsTest, EntryCountText) {
    load("Main", {"Alpha", "Beta"}, 0, 0, true);
    state->ShowEntryCount();
    EXPECT_EQ(ST_immagini->text(), "T74 3 (XFree86)");
    load("Main", {"Alpha"}, 0, 0, false);
    state->ShowEntryCount();
    EXPECT_EQ(ST_immagini->text(), "T74 2");
}

// The first argument is the default entry, the second the number of entries the caller believes
// in. With Main and Alpha loaded that number has to be 2 and the default 0 or 1; -1 would need an
// XFree86 entry.
TEST_F(ImageListsTest, NoBootMenuIsWrittenThatTheListsDoNotDescribe) {
    // None of these reach the box: the session is never opened.
    state->MountPoint = "/hdd";
    EXPECT_THROW(state->PrepareAndWriteLcdmenuConf(0, 1, 0, 0), PlatformError); // not read
    load("Main", {"Alpha"}, 0, 0);
    EXPECT_THROW(state->PrepareAndWriteLcdmenuConf(0, 3, 0, 0), PlatformError);  // wrong count
    EXPECT_THROW(state->PrepareAndWriteLcdmenuConf(2, 2, 0, 0), PlatformError);  // no entry 2
    EXPECT_THROW(state->PrepareAndWriteLcdmenuConf(-1, 2, 0, 0), PlatformError); // no XFree86
    // Now there are three entries, so the count of 3 below is right and the comma alone is left to
    // cause the refusal. Written out, it would split the name into two entries.
    state->AddImage("a,b");
    EXPECT_THROW(state->PrepareAndWriteLcdmenuConf(0, 3, 0, 0), PlatformError); // comma
}

TEST_F(MultibootControls, SearchBlinks) {
    QLabel usb(&page), hdd(&page), text(&page);
    MultibootMediumControls c;
    c.IM_usbpen = &usb;
    c.IM_hdd = &hdd;
    c.ST_cvautodetect = &text;
    MultibootMedium medium(*state, c, [] { ADD_FAILURE() << "plug-in install offered"; });
    // Needed because isVisible() is false for every child of a page that is not shown itself.
    page.show();
    usb.show();
    hdd.hide();
    text.show();
    EXPECT_EQ(medium.MbImagesTimer.interval(), 250);
    EXPECT_FALSE(medium.MbImagesTimer.isActive());
    // The handler is called directly, so the test does not wait for the timer. The pen and the
    // text change together and the disk the opposite way; a second call brings back the first
    // picture.
    medium.MbImagesTimerTimer();
    EXPECT_FALSE(usb.isVisible());
    EXPECT_TRUE(hdd.isVisible());
    EXPECT_FALSE(text.isVisible());
    medium.MbImagesTimerTimer();
    EXPECT_TRUE(usb.isVisible());
    EXPECT_FALSE(hdd.isVisible());
    EXPECT_TRUE(text.isVisible());
}
