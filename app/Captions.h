#pragma once
// The window's captions in the language of the loaded table: which text number each control
// shows, and the composed text of the about page.
#include <vector>

class QLabel;
class QString;
class QWidget;

namespace bl {

class LocaleTable;

// One control's caption: the language text number and the control's object name.
struct Caption {
    int text;
    const char *name;
};

// Every caption the window takes from the language table, but the about page's description
// (texts 196 to 208 joined, on DescLabel).
const std::vector<Caption> &captionTable();

// Puts a caption on a control of any kind the window uses (label, button, check box, drop panel,
// tab sheet; any other control takes it as its window title). Does nothing for no control.
void setCaption(QWidget *control, const QString &text);

// Sets the caption of each control of the table (found by object name below window) and the
// about page's description DescLabel.
void setCaptions(QWidget &window, const LocaleTable &texts, QLabel *DescLabel);

} // namespace bl
