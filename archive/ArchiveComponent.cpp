/*
 * Delivers error messages, translates system error numbers into user text and works out when a
 * progress percentage next changes. ProgressCounter calls findNext() to get the next byte count
 * worth evaluating, so step() only compares two integers for the bytes between.
 */
#include "archive/ArchiveComponent.h"

#include <cerrno>
#include <iostream>
#include <limits>

namespace bl::archive {

void TArchiveComponent::ReportError(const std::string &message) {
    messages_.push_back(message);
    if (OnError)
        OnError(*this, message);
    else
        std::cerr << message << '\n';
}

std::string IoErrorMessage(int error) {
    switch (error) {
    case ENOENT:
        return "Soubor nebyl nalezen";
    case ENOTDIR:
    case ENAMETOOLONG:
    case ELOOP:
        return "Cesta není platná/nebyla nalezana";
    case EACCES:
    case EPERM:
    case EROFS:
    case EISDIR:
    case EEXIST:
        return "Chyba souboru/cesty/syntaxe";
    case ENOSPC:
    case EDQUOT:
    case EFBIG:
        return "Disk je plný";
    default:
        return "Vstupně/výstupní chyba " + std::to_string(error);
    }
}

namespace {
// round(num / den) with halves to the even neighbour; den > 0.
std::uint64_t roundHalfEven(std::uint64_t num, std::uint64_t den) {
    // An exact half goes up only when the quotient is odd: 5/2 stays 2, while 7/2 becomes 4.
    std::uint64_t q = num / den, r = num % den;
    if (2 * r > den || (2 * r == den && (q & 1)))
        ++q;
    return q;
}
} // namespace

std::int16_t ProgressCounter::written(std::uint64_t k, std::uint64_t total) {
    return static_cast<std::int16_t>(roundHalfEven(100 * k, total));
}

std::int16_t ProgressCounter::taken(std::uint64_t k, std::uint64_t total) {
    // With 200 bytes, the first gives 100 - 100 = 0 and the last gives 100 - round(0.5) = 100,
    // since the half goes to the even 0.
    return static_cast<std::int16_t>(100 - roundHalfEven(100 * (total - k + 1), total));
}

void ProgressCounter::findNext(std::uint64_t from) {
    constexpr auto kNever = std::numeric_limits<std::uint64_t>::max();
    if (total_ == 0 || from >= total_) {
        next_ = kNever;
        return;
    }
    // The first byte is a stop of its own, so its value is evaluated even when it is 0.
    if (from == 0) {
        next_ = 1;
        return;
    }
    // The percentage never decreases, so an equal final value rules out further changes, and
    // otherwise a binary search finds the first one. With written(), 1000 bytes and from = 1 the
    // value is 0; byte 5 (0.5) still rounds to 0, so next_ becomes 6.
    const std::int16_t now = f_(from, total_);
    if (f_(total_, total_) == now) {
        next_ = kNever;
        return;
    }
    std::uint64_t lo = from + 1, hi = total_; // the first change lies in [lo, hi]
    while (lo < hi) {
        const std::uint64_t mid = lo + (hi - lo) / 2;
        if (f_(mid, total_) != now)
            hi = mid;
        else
            lo = mid + 1;
    }
    next_ = lo;
}

} // namespace bl::archive
