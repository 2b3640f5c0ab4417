#pragma once
// The window's language captions as the tests and the screenshot tool set them: which text
// number goes on which control, and where the control stands.
#include "app/MainWindowUi.h"
#include "core/LocaleTable.h"

#include <QString>
#include <vector>

class QWidget;

namespace bl::uitest {

struct CaptionRow {
    int text;         // language text number (196 stands for the joined texts 196-208)
    const char *name; // object name of the control
    const char *cls;  // its class
    const char *page; // the page (or frame part) it must sit on
};

// Every caption the window takes from the language table (the window's own table, app/Captions.h),
// with the place of each control.
const std::vector<CaptionRow> &captionTable();

// The English language file of the source tree.
QString englishLocalePath();

// The caption a row gets: the text, or for the description the thirteen texts joined by line
// breaks.
QString captionText(const CaptionRow &row, const LocaleTable &texts);

// Sets every caption of the window's table on the window, as the window itself does.
void applyCaptions(QWidget *window, const LocaleTable &texts);

} // namespace bl::uitest
