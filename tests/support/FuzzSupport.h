#pragma once
// Shared by the libFuzzer targets: a failed property ends the run with a message (libFuzzer then
// keeps the input), and the targets that need Qt's widgets get one QApplication for the process.
#include <QApplication>
#include <QByteArray>
#include <QString>
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

namespace bl::fuzz {

[[noreturn]] inline void fail(const char *target, const QString &what) {
    std::fprintf(stderr, "%s: %s\n", target, what.toUtf8().constData());
    std::abort();
}

inline void check(bool holds, const char *target, const QString &what) {
    if (!holds)
        fail(target, what);
}

// The QApplication of the process, on the offscreen platform. It lives until the process ends:
// torn down at exit, Qt would leave its font caches to the leak check.
inline void ensureApplication() {
    if (QCoreApplication::instance())
        return;
    qputenv("QT_QPA_PLATFORM", "offscreen");
    static int argc = 1;
    static char name[] = "fuzz";
    static char *argv[] = {name, nullptr};
    static QApplication *app = new QApplication(argc, argv);
    (void)app;
}

// Reads the fuzzer's input front to back: small numbers for choices, then byte strings.
class InputReader {
public:
    InputReader(const std::uint8_t *data, std::size_t size) : data_(data), size_(size) {}
    bool atEnd() const { return pos_ >= size_; }
    std::uint8_t byte() { return pos_ < size_ ? data_[pos_++] : 0; }
    // A string of up to maxLength bytes, its length taken from the input first.
    QByteArray bytes(std::size_t maxLength) {
        const std::size_t n = std::min<std::size_t>(byte() % (maxLength + 1), size_ - pos_);
        QByteArray out(reinterpret_cast<const char *>(data_ + pos_), static_cast<qsizetype>(n));
        pos_ += n;
        return out;
    }
    // Everything not read yet.
    QByteArray rest() {
        QByteArray out(reinterpret_cast<const char *>(data_ + pos_),
                       static_cast<qsizetype>(size_ - pos_));
        pos_ = size_;
        return out;
    }

private:
    const std::uint8_t *data_;
    std::size_t size_;
    std::size_t pos_ = 0;
};

} // namespace bl::fuzz
