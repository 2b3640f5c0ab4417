#pragma once
// Where the link shows the progress of a long operation: a bar and a status line. The shared
// wait dialog implements it; tests may install a recording one.
#include <QString>

namespace bl {

class WaitProgress {
public:
    virtual ~WaitProgress() = default;

    // Moves the bar; a value outside the bar's range shows as the nearer end.
    virtual void setBarValue(int value) = 0;
    // The status line (the name of the file the box is handling).
    virtual void setStatusText(const QString &text) = 0;
};

} // namespace bl
