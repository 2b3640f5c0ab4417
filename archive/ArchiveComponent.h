#pragma once
// What TZip and TUnZip share: their two events, the message channel and the status of the last
// call.
//
// Events (both run synchronously on the caller's thread, from inside Compress / Extract):
//   OnProgress(Sender, AProgress)  TZipProgress: percentage 0..100 of the current entry. The
//       components compute it for every byte, as PKZIP tools do, but raise the event only when
//       the value differs from the last one raised for the same entry (the first byte of an
//       entry always raises it). A handler therefore sees every distinct value in order and may
//       let the message loop run each time; a backup of 8 MB calls it about 100 times per entry,
//       not 8 million times.
//   OnError(Sender, ErrorMsg)      TZipError: every message of the component (UTF-8 text). When
//       it is not assigned the message is written to standard error; the program assigns it to
//       show a warning box.
//
// Status: every message counts as an error of the running call. ErrorCount() and Messages()
// describe the last Compress / Extract call; both start empty at each call.

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace bl::archive {

class TArchiveComponent;
using TZipProgress = std::function<void(TArchiveComponent &Sender, std::int16_t AProgress)>;
using TZipError = std::function<void(TArchiveComponent &Sender, const std::string &ErrorMsg)>;

class TArchiveComponent {
public:
    virtual ~TArchiveComponent() = default;

    TZipProgress OnProgress;
    TZipError OnError;

    // Number of messages reported during the last call, and their texts in order.
    int ErrorCount() const { return static_cast<int>(messages_.size()); }
    const std::vector<std::string> &Messages() const { return messages_; }

    // Sends one message out through OnError (or standard error) and counts it.
    void ReportError(const std::string &message);

protected:
    void beginCall() { messages_.clear(); }
    void raiseProgress(std::int16_t percent) {
        if (OnProgress)
            OnProgress(*this, percent);
    }

private:
    std::vector<std::string> messages_;
};

// The reader's message for a failed file operation, by the operating system's error number:
// not found, path not valid, access denied, disk full, or the generic text with the number.
std::string IoErrorMessage(int error);

// Percentages that change only now and then, computed without a division per byte. `f(k)` is the
// percentage after (or while taking) the k-th byte of `total`; it never decreases with k.
// step() counts one byte and calls `fire` with the value whenever it differs from the previous
// one; advance(n) counts n bytes at once and fires every value they pass through, in order.
class ProgressCounter {
public:
    using Function = std::int16_t (*)(std::uint64_t k, std::uint64_t total);

    ProgressCounter(Function f, std::uint64_t total) : f_(f), total_(total) { findNext(0); }

    template <class Fire> void step(Fire &&fire) {
        if (++count_ >= next_)
            fireAt(fire);
    }
    template <class Fire> void advance(std::uint64_t n, Fire &&fire) {
        const std::uint64_t end = count_ + n;
        while (next_ <= end) {
            count_ = next_;
            fireAt(fire);
        }
        count_ = end;
    }
    std::uint64_t count() const { return count_; }

    // round(100 * k / total), halves to the even neighbour (the writer's percentage).
    static std::int16_t written(std::uint64_t k, std::uint64_t total);
    // 100 - round(100 * (total - k + 1) / total), the reader's percentage of the k-th
    // compressed byte taken (the bytes left still count the byte being taken).
    static std::int16_t taken(std::uint64_t k, std::uint64_t total);

private:
    template <class Fire> void fireAt(Fire &fire) {
        const std::int16_t value = f_(count_, total_);
        findNext(count_);
        if (value != last_) {
            last_ = value;
            fire(value);
        }
    }
    void findNext(std::uint64_t from);

    Function f_;
    std::uint64_t total_;
    std::uint64_t count_ = 0;
    std::uint64_t next_ = 1;
    int last_ = -1000;
};

} // namespace bl::archive
