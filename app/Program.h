#pragma once
// The program's forms, created in their fixed order, and its run.
#include "app/TForm1.h"
#include "app/TStartForm.h"
#include "app/terminal/TTelnetForm.h"
#include "widgets/SharedDialogs.h"

#include <memory>

namespace bl {

class Program {
public:
    explicit Program(const AppEnvironment &env);
    ~Program();

    // Creates the forms and runs the start-up sequence; false when start-up asked the program
    // to end (the message loop must not run then).
    bool start();
    // Runs the message loop until the main window closes.
    int run();

    std::unique_ptr<TForm1> Form1;
    std::unique_ptr<TStartForm> StartForm;
    std::unique_ptr<TWAITform> WAITform;
    std::unique_ptr<TSimpleWaitForm> SimpleWaitForm;
    std::unique_ptr<TWND_RIAVVIO> WND_RIAVVIO;
    std::unique_ptr<TTelnetForm> TelnetForm;

private:
    AppEnvironment env_;
};

} // namespace bl
