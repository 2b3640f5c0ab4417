#include "app/Program.h"

#include <QApplication>
#include <QScreen>

namespace bl {

void Program::setUpApplication() {
    QApplication::setApplicationName(QStringLiteral("Brimmerlode"));
}

Program::Program(const AppEnvironment &env) : env_(env) {}

Program::~Program() {
    // The start form is a child of the main window; destroy it first.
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
    Form1->Update->StartForm = StartForm.get();
    StartForm->FormCreate();
    return !Form1->TerminateRequested;
}

int Program::run() {
    return QApplication::exec();
}

} // namespace bl
