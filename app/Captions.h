#pragma once
// The window's captions in the language of the loaded table: which text number each control
// shows, and the composed text of the about page.
class QLabel;
class QWidget;

namespace bl {

class LocaleTable;

// Sets the caption of each control of the table (found by object name below window) and the
// about page's description DescLabel.
void setCaptions(QWidget &window, const LocaleTable &texts, QLabel *DescLabel);

} // namespace bl
