#include "app/GuardedClick.h"
#include "app/TForm1.h"
#include "app/terminal/TTelnetForm.h"
#include "core/Errors.h"

#include <QAbstractButton>
#include <QEvent>
#include <QListWidget>
#include <QMetaObject>
#include <QMouseEvent>

namespace bl {

namespace {

// A press on one of the image lists: the list's own handling (its selection) comes first, the
// section's handler right after it.
class ListPressFilter : public QObject {
public:
    ListPressFilter(QObject *parent, std::function<void(QListWidget *)> onPress)
        : QObject(parent), onPress_(std::move(onPress)) {}
    // The viewport is what receives the presses, so the filter sits there; the map leads from it
    // back to the list the handler expects.
    void watch(QListWidget *list) {
        lists_.insert(list->viewport(), list);
        list->viewport()->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override {
        if (event->type() == QEvent::MouseButtonPress) {
            if (auto it = lists_.find(watched); it != lists_.end()) {
                QListWidget *list = it.value();
                // A filter sees the press before the list does. With row 2 selected and a press on
                // row 5, a direct call would still find row 2; the queued call runs after the list
                // has moved to row 5. Using this as context drops the call if the filter is
                // destroyed first.
                QMetaObject::invokeMethod(
                    this, [this, list] { onPress_(list); }, Qt::QueuedConnection);
            }
        }
        // The press is passed on, not swallowed, or the list would never change its selection.
        return QObject::eventFilter(watched, event);
    }

private:
    std::function<void(QListWidget *)> onPress_;
    QHash<QObject *, QListWidget *> lists_;
};

} // namespace

void TForm1::wireMultiboot() {
    MultibootStateControls sc;
    sc.LB_inflash = ui.LB_inflash;
    sc.LB_img = ui.LB_img;
    sc.ST_immagini = ui.ST_immagini;
    sc.ST_MBfreeSpace = ui.ST_MBfreeSpace;
    sc.SBrimuovi = ui.SBrimuovi;
    sc.SBbackup = ui.SBbackup;
    sc.SB_imageSize = ui.SB_imageSize;
    sc.SBboot = ui.SBboot;
    sc.TelnetHereSB = ui.TelnetHereSB;
    sc.SBrinomina = ui.SBrinomina;
    sc.ST_cvautodetect = ui.ST_cvautodetect;
    sc.IM_usbpen = ui.IM_usbpen;
    sc.IM_hdd = ui.IM_hdd;
    sections.multiboot = std::make_unique<MultibootState>(*Link, *this, LocaleStrings, prompts_, sc,
                                                          SimpleWaitForm.get(), WAITform.get());
    MultibootState *s = sections.multiboot.get();

    MultibootMediumControls mc;
    mc.PageControl1 = ui.PageControl1;
    mc.TabSheet2 = ui.TabSheet2;
    mc.PageControl2 = ui.PageControl2;
    mc.TabSheet5 = ui.TabSheet5;
    QLabel *steps[6] = {ui.MB_step0, ui.MB_step0b, ui.MB_step1,
                        ui.MB_step2, ui.MB_step3,  ui.MB_step4};
    std::copy(std::begin(steps), std::end(steps), mc.MB_step);
    mc.ST_cvautodetect = ui.ST_cvautodetect;
    mc.IM_usbpen = ui.IM_usbpen;
    mc.IM_hdd = ui.IM_hdd;
    mc.MB_RefreshSB = ui.MB_RefreshSB;
    mc.Refresh = ui.Refresh;
    sections.plugin = std::make_unique<PluginInstall>(*s, Payloads, Ini.LastPluginDir);
    PluginInstall *p = sections.plugin.get();
    sections.medium =
        std::make_unique<MultibootMedium>(*s, mc, [p] { p->InstallCorvantineClick(); });
    sections.imageLists = std::make_unique<ImageLists>(*s, ui.Image3->pixmap(), ui.Image4->pixmap(),
                                                       [r = Reboot.get()] { r->RIAVVIASOFT(); });
    MultibootMedium *m = sections.medium.get();
    ImageLists *l = sections.imageLists.get();

    // The section button: the page, then the section prepares it.
    onClick(ui.SB_Multiboot, prompts_, [this, m] {
        ui.PageControl1->setCurrentWidget(ui.TabSheet2);
        m->SB_MultibootClick();
    });

    // The two owner-drawn lists, their presses and clicks.
    l->installDrawing();
    auto *filter = new ListPressFilter(this, [this, l](QListWidget *list) {
        runGuarded(prompts_, [l, list] { l->LB_imgMouseDown(list); });
    });
    for (QListWidget *list : {ui.LB_inflash, ui.LB_img}) {
        filter->watch(list);
        connect(list, &QListWidget::itemClicked, this, [this, l, list](QListWidgetItem *) {
            runGuarded(prompts_, [l, list] { l->LB_imgClick(list); });
        });
        // A selection moved with the keyboard counts as a click too.
        connect(list, &QListWidget::currentRowChanged, this, [this, l, list](int row) {
            if (row >= 0 && list->hasFocus())
                runGuarded(prompts_, [l, list] { l->LB_imgClick(list); });
        });
    }

    onClick(ui.MB_RefreshSB, prompts_, [m] { m->MB_RefreshSBClick(); });
    onClick(ui.SBrimuovi, prompts_, [l] { l->SBrimuoviClick(); });
    onClick(ui.SBrinomina, prompts_, [l] { l->SBrinominaClick(); });
    onClick(ui.SBboot, prompts_, [l] { l->SBbootClick(); });
    onClick(ui.SB_imageSize, prompts_, [l] { l->SB_imageSizeClick(); });
    onClick(ui.TelnetHereSB, prompts_, [this, l] {
        const QString startDir = l->TelnetHereStartDir();
        if (!startDir.isEmpty())
            TelnetHereSBClick(*TelnetForm, *this, startDir);
    });
    onClick(ui.InstallCorvantine, prompts_, [p] { p->InstallCorvantineClick(); });
    onClick(ui.RemoveCorvantine, prompts_, [p] { p->RemoveCorvantineClick(); });
}

} // namespace bl
