#pragma once
// The step list of a long operation (the Flash page's and the install sheet's): per step an icon
// that shows nothing, running, done or failed, and a label that is bold while its step runs. The
// list keeps each step's state; the icon carries it as its property "stepState" too (absent for
// none).
#include <functional>
#include <span>
#include <vector>

class QLabel;

namespace bl {

class StepList {
public:
    enum State { None = -1, Running = 0, Done = 1, Failed = 2 };
    // Paints an icon for a state from Running on.
    using Painter = std::function<void(QLabel *icon, int state)>;

    explicit StepList(int count) : states_(static_cast<std::size_t>(count), None) {}

    // The controls the list shows on (as many as it has steps; null ones are left out) and the
    // painter, which may be empty: then icons are only cleared, never painted.
    void showOn(std::span<QLabel *const> icons, std::span<QLabel *const> labels,
                const Painter *paint);

    // Running with a bold label; done with a plain label; failed, the label as it is.
    void start(int n);
    void end(int n);
    void fail(int n);
    // The icon alone: None clears it.
    void setIcon(int n, int state);
    void setBold(int n, bool bold);
    // Every icon to None, every label plain: how a new run starts.
    void clear();

    int state(int n) const { return states_[static_cast<std::size_t>(n)]; }
    int &operator[](int n) { return states_[static_cast<std::size_t>(n)]; }
    int operator[](int n) const { return state(n); }
    int size() const { return static_cast<int>(states_.size()); }
    int *begin() { return states_.data(); }
    int *end() { return states_.data() + states_.size(); }
    const int *begin() const { return states_.data(); }
    const int *end() const { return states_.data() + states_.size(); }

private:
    QLabel *icon(int n) const;
    QLabel *label(int n) const;

    std::vector<int> states_;
    std::span<QLabel *const> icons_;
    std::span<QLabel *const> labels_;
    const Painter *paint_ = nullptr;
};

} // namespace bl
