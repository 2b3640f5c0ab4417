#pragma once
// The main window and the start form, created in their fixed order, and the program's run.
#include "app/TForm1.h"
#include "app/TStartForm.h"

#include <memory>

namespace bl {

class Program {
public:
    // The application's own settings, made once the QApplication exists: its name, which the
    // dialogs without a caption of their own show. No display name is set: the window system
    // would add it to every caption, and the main window's caption names the program already.
    static void setUpApplication();

    explicit Program(const AppEnvironment &env);
    ~Program();

    // Creates the forms and runs the start-up sequence; false when start-up asked the program
    // to end (the message loop must not run then).
    bool start();
    // Runs the message loop until the main window closes.
    int run();

    std::unique_ptr<TForm1> Form1;
    std::unique_ptr<TStartForm> StartForm;

private:
    AppEnvironment env_;
};

} // namespace bl
