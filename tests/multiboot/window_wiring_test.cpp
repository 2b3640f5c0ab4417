// The Multiboot section inside the whole program: its objects, the window's hooks, the owner
// drawing, a press on a list, and a search that cannot reach the box.
#include "multiboot/ImageLists.h"
#include "multiboot/MultibootMedium.h"
#include "multiboot/MultibootState.h"
#include "multiboot/PluginInstall.h"
#include "tests/app/app_fixture.h"

#include <QStyledItemDelegate>
#include <QTest>

using namespace bl;

namespace {

class MultibootWindow : public test::AppFixture {
protected:
    void SetUp() override {
        AppFixture::SetUp();
        writeLanguage("English", "E");
        writeIni(iniWith(
            {"0", "root", "pw", "127.0.0.1", "", "", "", "", "", "1", "1", "0", "", "## EOF"}));
        ASSERT_TRUE(start());
        state = form().sections.multiboot.get();
        ASSERT_NE(state, nullptr);
    }
    MultibootState *state = nullptr;
};

} // namespace

TEST_F(MultibootWindow, SectionObjectsAndHooks) {
    EXPECT_NE(form().sections.medium.get(), nullptr);
    EXPECT_NE(form().sections.imageLists.get(), nullptr);
    EXPECT_NE(form().sections.plugin.get(), nullptr);
    EXPECT_EQ(state->simpleWaitForm(), form().SimpleWaitForm.get());
    EXPECT_EQ(state->waitForm(), form().WAITform.get());

    // The start-up has forgotten the medium already: the count shows text 73.
    EXPECT_EQ(form().ui.ST_immagini->text(), "E 73");
    BootMenu menu;
    menu.flashName = "Main";
    menu.images = {"Alpha"};
    state->ShowMenu(menu);
    state->MountPoint = "/hdd";
    state->MediumName = "hard disk";
    // The captions pass of a language change forgets the medium, but not its name.
    form().INIT_TEXT_LABELS();
    EXPECT_TRUE(state->MountPoint.isEmpty());
    EXPECT_EQ(form().ui.LB_img->count(), 0);
    EXPECT_EQ(state->MediumName, "hard disk");
}

TEST_F(MultibootWindow, ListsAreOwnerDrawnAndFollowPresses) {
    for (QListWidget *list : {form().ui.LB_inflash, form().ui.LB_img}) {
        auto *delegate = qobject_cast<QStyledItemDelegate *>(list->itemDelegate());
        ASSERT_NE(delegate, nullptr);
        QStyleOptionViewItem option;
        option.rect = QRect(0, 0, 196, 30);
        EXPECT_EQ(delegate->sizeHint(option, QModelIndex()).height(), 16);
    }
    BootMenu menu;
    menu.flashName = "Main";
    state->ShowMenu(menu);
    state->MountPoint = "/hdd";
    form().ui.SBrinomina->setEnabled(true);
    form().ui.LB_inflash->setCurrentRow(0);
    // A press on the empty disk list clears the flash list and disables the entry buttons.
    QTest::mouseClick(form().ui.LB_img->viewport(), Qt::LeftButton, {}, QPoint(20, 40));
    QCoreApplication::processEvents();
    EXPECT_TRUE(form().ui.LB_inflash->selectedItems().isEmpty());
    EXPECT_FALSE(form().ui.SBrinomina->isEnabled());
    // A click on the flash entry sets the buttons for it.
    const QRect r = form().ui.LB_inflash->visualItemRect(form().ui.LB_inflash->item(0));
    QTest::mouseClick(form().ui.LB_inflash->viewport(), Qt::LeftButton, {}, r.center());
    QCoreApplication::processEvents();
    EXPECT_TRUE(form().ui.SBrinomina->isEnabled());
    EXPECT_TRUE(form().ui.TelnetHereSB->isEnabled());
    EXPECT_FALSE(form().ui.SBrimuovi->isEnabled());
    EXPECT_EQ(state->SelectedList, form().ui.LB_inflash);
}

TEST_F(MultibootWindow, SearchWithoutABoxFindsNothing) {
    form().ui.IP->setText("127.0.0.1");
    form().ui.SB_Multiboot->click();
    EXPECT_EQ(form().ui.PageControl1->currentWidget(), form().ui.TabSheet2);
    EXPECT_EQ(form().ui.PageControl2->currentWidget(), form().ui.TabSheet5);
    EXPECT_TRUE(state->MountPoint.isEmpty());
    EXPECT_FALSE(form().sections.medium.get()->MbImagesTimer.isActive());
    EXPECT_FALSE(form().ui.MB_RefreshSB->icon().isNull());
    EXPECT_FALSE(form().ui.IM_usbpen->isVisible());
    EXPECT_FALSE(form().ui.IM_hdd->isVisible());
    EXPECT_FALSE(form().ui.ST_cvautodetect->isVisible());
    EXPECT_TRUE(form().isEnabled());
    // The session's own message (text 33 and the address) was shown.
    ASSERT_FALSE(prompts.messages.empty());
    EXPECT_TRUE(prompts.lastText().contains("E 33")) << prompts.lastText().toStdString();
}
