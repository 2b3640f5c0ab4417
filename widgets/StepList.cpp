#include "widgets/StepList.h"

#include <QLabel>
#include <QVariant>

namespace bl {

void StepList::showOn(std::span<QLabel *const> icons, std::span<QLabel *const> labels,
                      const Painter *paint) {
    // Only views and a pointer are stored: both arrays and the painter must outlive their use
    // here.
    icons_ = icons;
    labels_ = labels;
    paint_ = paint;
}

QLabel *StepList::icon(int n) const {
    return n >= 0 && static_cast<std::size_t>(n) < icons_.size() ? icons_[n] : nullptr;
}

QLabel *StepList::label(int n) const {
    return n >= 0 && static_cast<std::size_t>(n) < labels_.size() ? labels_[n] : nullptr;
}

// The state is stored unchecked, so n must be a valid step even when it has no icon.
void StepList::setIcon(int n, int state) {
    (*this)[n] = state;
    QLabel *image = icon(n);
    if (!image)
        return;
    if (state < 0) {
        image->clear();
        image->setProperty("stepState", QVariant());
        return;
    }
    if (paint_ && *paint_)
        (*paint_)(image, state);
    image->setProperty("stepState", state);
}

void StepList::setBold(int n, bool bold) {
    if (QLabel *l = label(n)) {
        QFont f = l->font();
        f.setBold(bold);
        l->setFont(f);
    }
}

void StepList::start(int n) {
    setBold(n, true);
    setIcon(n, Running);
}

void StepList::end(int n) {
    setBold(n, false);
    setIcon(n, Done);
}

void StepList::fail(int n) {
    setIcon(n, Failed);
}

void StepList::clear() {
    for (int n = 0; n < size(); ++n) {
        setIcon(n, None);
        setBold(n, false);
    }
}

} // namespace bl
