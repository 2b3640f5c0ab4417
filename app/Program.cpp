#include "app/Program.h"

#include <QApplication>
#include <QScreen>

namespace bl {

Program::Program(const AppEnvironment &env) : env_(env) {}

Program::~Program() {
    // The dialogs are children of the main window's lifetime; destroy them first.
    TelnetForm.reset();
    WND_RIAVVIO.reset();
    SimpleWaitForm.reset();
    WAITform.reset();
    StartForm.reset();
    Form1.reset();
}

bool Program::start() {
    Form1 = std::make_unique<TForm1>(env_);
    // The main window is visible from its creation, centred on the desktop.
    if (QScreen *screen = QGuiApplication::primaryScreen())
        Form1->move(screen->availableGeometry().center() - Form1->rect().center());
    Form1->show();
    Form1->FormShow();

    StartForm = std::make_unique<TStartForm>(*Form1);
    Form1->StartForm = StartForm.get();
    StartForm->FormCreate();
    WAITform = std::make_unique<TWAITform>(Form1.get());
    SimpleWaitForm = std::make_unique<TSimpleWaitForm>(Form1->LocaleStrings, Form1.get());
    WND_RIAVVIO = std::make_unique<TWND_RIAVVIO>(Form1->LocaleStrings, Form1.get());
    Form1->WAITform = WAITform.get();
    Form1->SimpleWaitForm = SimpleWaitForm.get();
    Form1->WND_RIAVVIO = WND_RIAVVIO.get();
    Form1->Link->setWaitProgress(WAITform.get());
    TelnetForm = std::make_unique<TTelnetForm>(*Form1);
    Form1->TelnetForm = TelnetForm.get();
    return !Form1->TerminateRequested;
}

int Program::run() {
    return QApplication::exec();
}

} // namespace bl
