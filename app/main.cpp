// Brimmerlode: maintains the firmware of a satellite receiver over the home network.
#include "app/Program.h"
#include "widgets/QtUserPrompts.h"

#include <QApplication>

int main(int argc, char **argv) {
    QApplication app(argc, argv);
    bl::Program::setUpApplication();
    bl::QtUserPrompts prompts;
    bl::Program program(bl::AppEnvironment::forThisProgram(&prompts));
    const bool running = program.start();
    prompts.setParent(program.Form1.get());
    if (!running)
        return 1;
    return program.run();
}
