#pragma once
// The status line's hints: a control's hint shows while the mouse moves over it; a move over the
// background of the window or of a page clears the line.
#include "app/MainWindowUi.h"

#include <QHash>
#include <QObject>
#include <QSet>
#include <functional>

namespace bl {

class LocaleTable;

class StatusHints : public QObject {
public:
    // mediumName: the Multiboot medium's name for the image list's hint.
    StatusHints(QWidget &window, MainWindowUi &ui, const LocaleTable &texts,
                std::function<QString()> mediumName);

    // The line as a mouse move would leave it now: the hint of the control under the mouse, or
    // empty (after an operation, whose window took no mouse moves while it ran).
    void showHintUnderMouse();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    QString GetStr(int number) const;
    void install(QWidget &window);
    MainWindowUi &ui;
    const LocaleTable &texts_;
    std::function<QString()> MediumName;
    QHash<QObject *, std::function<QString()>> hints_;
    QSet<QObject *> hintClearers_;
};

} // namespace bl
