#include "app/TForm1.h"
#include "app/terminal/TTelnetForm.h"
#include "core/Errors.h"
#include "multiboot/ImageLists.h"
#include "multiboot/MultibootMedium.h"
#include "multiboot/MultibootState.h"
#include "multiboot/PluginInstall.h"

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
    void watch(QListWidget *list) {
        lists_.insert(list->viewport(), list);
        list->viewport()->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override {
        if (event->type() == QEvent::MouseButtonPress) {
            if (auto it = lists_.find(watched); it != lists_.end()) {
                QListWidget *list = it.value();
                QMetaObject::invokeMethod(
                    this, [this, list] { onPress_(list); }, Qt::QueuedConnection);
            }
        }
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
    auto state = std::make_shared<MultibootState>(*Link, *this, LocaleStrings, prompts_, sc);
    state->SimpleWaitFormSource = [this] { return SimpleWaitForm; };
    state->WAITformSource = [this] { return WAITform; };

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
    auto medium = std::make_shared<MultibootMedium>(*state, mc);

    auto lists = std::make_shared<ImageLists>(*state, ui.Image3->pixmap(), ui.Image4->pixmap());
    auto plugin = std::make_shared<PluginInstall>(*state, Payloads, LastPluginDir);

    SectionObjects.push_back(state);
    SectionObjects.push_back(medium);
    SectionObjects.push_back(lists);
    SectionObjects.push_back(plugin);

    MultibootState *s = state.get();
    MultibootMedium *m = medium.get();
    ImageLists *l = lists.get();
    PluginInstall *p = plugin.get();

    // The window's hooks.
    ResetMOUNTPOINT = [s] { s->ResetMOUNTPOINT(); };
    SB_MultibootClick = [m] { m->SB_MultibootClick(); };
    MediumName = [s] { return s->MediumName; };
    m->InstallCorvantineClick = [p] { p->InstallCorvantineClick(); };
    l->RIAVVIASOFT = [this] { Reboot->RIAVVIASOFT(); };

    const auto guarded = [this](std::function<void()> fn) {
        return [this, fn] { runGuarded(prompts_, fn); };
    };
    const auto onClick = [&](QAbstractButton *button, std::function<void()> fn) {
        connect(button, &QAbstractButton::clicked, this, guarded(std::move(fn)));
    };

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

    onClick(ui.MB_RefreshSB, [m] { m->MB_RefreshSBClick(); });
    onClick(ui.SBrimuovi, [l] { l->SBrimuoviClick(); });
    onClick(ui.SBrinomina, [l] { l->SBrinominaClick(); });
    onClick(ui.SBboot, [l] { l->SBbootClick(); });
    onClick(ui.SB_imageSize, [l] { l->SB_imageSizeClick(); });
    onClick(ui.TelnetHereSB, [this, l] {
        const QString startDir = l->TelnetHereStartDir();
        if (TelnetForm && !startDir.isEmpty())
            TelnetHereSBClick(*TelnetForm, *this, startDir);
    });
    onClick(ui.InstallCorvantine, [p] { p->InstallCorvantineClick(); });
    onClick(ui.RemoveCorvantine, [p] { p->RemoveCorvantineClick(); });
}

} // namespace bl
