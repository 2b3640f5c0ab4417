/*
 * Cuts paths into folder, base and extension, and compares names with wildcards on either side.
 * MatchFileName cuts both names first and runs WildMatch on base and extension separately, while
 * MaskMatches compares the name whole. Each WildMatch builds its own matcher, whose match and
 * compute call each other over pairs of suffixes and share one memo table. ExpandFileName stands
 * apart and resolves a path purely as text.
 */
#include "archive/NameRoutines.h"

#include <algorithm>
#include <filesystem>
#include <vector>

namespace bl::archive {

namespace {

// Lower-case national letters of Windows-1250 and their capitals, searched in this order.
constexpr unsigned char kNationalPairs[][2] = {
    {0xFC, 0xDC}, {0xE9, 0xC9}, {0xEF, 0xCF}, {0xE4, 0xC4}, {0xE8, 0xC8}, {0xEC, 0xCC},
    {0xE5, 0xC5}, {0xBE, 0xBC}, {0x9E, 0x8E}, {0xF4, 0xD4}, {0xF6, 0xD6}, {0xF9, 0xD9},
    {0xFD, 0xDD}, {0x9D, 0x8D}, {0xE1, 0xC1}, {0xED, 0xCD}, {0xF3, 0xD3}, {0xFA, 0xDA},
    {0xF2, 0xD2}, {0x9A, 0x8A}, {0xF8, 0xD8}, {0xE0, 0xC0},
};

// Position of the last separator: the last "/", or when there is none the last ":".
std::string_view::size_type lastSeparator(std::string_view path) {
    // A "/" wins over a ":" wherever they stand: "a/b:c" has the name "b:c".
    auto p = path.rfind('/');
    if (p == std::string_view::npos)
        p = path.rfind(':');
    return p;
}

// WildMatch over suffixes of a and b. The match of two suffixes depends on nothing else, so the
// results are remembered per (i, j): names read from an archive may hold many "*", and without
// the memo the retries grow exponentially with their number.
class WildMatcher {
public:
    // One more than each size, because the empty suffix is a position too. The table never grows
    // afterwards, so match can hold a reference into it while it recurses.
    WildMatcher(std::string_view a, std::string_view b)
        : a_(a), b_(b), memo_((a.size() + 1) * (b.size() + 1), 0) {}

    bool match(std::size_t i0, std::size_t j0) {
        std::uint8_t &m = memo_[i0 * (b_.size() + 1) + j0];
        if (m)
            return m == 2;
        // compute steps past a "*" before it calls back, so a nested pair has a larger i or j and
        // never meets this still unknown cell.
        bool r = compute(i0, j0);
        m = r ? 2 : 1;
        return r;
    }

private:
    bool compute(std::size_t i0, std::size_t j0) {
        const std::size_t la = a_.size(), lb = b_.size();
        bool r = true;
        // When one side is used up, the other must start with "*". The checks after the loop look
        // at the rest: "" against "*a" passes here and fails there.
        if (i0 == la && j0 == lb)
            r = true;
        else if (i0 == la)
            r = b_[j0] == '*';
        else if (j0 == lb)
            r = a_[i0] == '*';
        std::size_t i = i0, j = j0;
        while (r && i < la && j < lb) {
            // A "?" needs a character opposite it: "ab?" does not match "ab".
            if (a_[i] == '?' || b_[j] == '?') {
                ++i;
                ++j;
            } else if (a_[i] == '*') {
                ++i;
                if (i == la) {
                    j = lb;
                } else {
                    bool hit = false;
                    // The "*" stands for an empty run first, then for longer ones. For "*.txt"
                    // against "a.txt", k = 0 fails on "." against "a" and k = 1 matches.
                    for (std::size_t k = j; k < lb && !hit; ++k)
                        hit = match(i, k);
                    if (hit) {
                        // The nested match has compared both tails to their ends, so jumping there
                        // ends the loop and passes the checks below.
                        i = la;
                        j = lb;
                    } else {
                        r = false;
                    }
                }
            } else if (b_[j] == '*') {
                ++j;
                if (j == lb) {
                    i = la;
                } else {
                    bool hit = false;
                    for (std::size_t k = i; k < la && !hit; ++k)
                        hit = match(k, j);
                    if (hit) {
                        i = la;
                        j = lb;
                    } else {
                        r = false;
                    }
                }
            } else if (NationalUpCase(a_[i]) == NationalUpCase(b_[j])) {
                ++i;
                ++j;
            } else {
                r = false;
            }
        }
        // The loop stops when one side runs out, and the other may then hold only "*": "ab"
        // matches "ab**". These checks can only clear r, so a mismatch found in the loop stands.
        if (i >= la) {
            while (j < lb && b_[j] == '*')
                ++j;
            if (j < lb)
                r = false;
        }
        if (j >= lb) {
            while (i < la && a_[i] == '*')
                ++i;
            if (i < la)
                r = false;
        }
        return r;
    }

    std::string_view a_, b_;
    std::vector<std::uint8_t> memo_; // 0 unknown, 1 false, 2 true
};

} // namespace

char NationalUpCase(char c) {
    // Compared as unsigned, because char may be signed and 0xFC would then be negative and equal
    // no table entry.
    const auto u = static_cast<unsigned char>(c);
    for (const auto &pair : kNationalPairs)
        if (pair[0] == u)
            return static_cast<char>(pair[1]);
    if (u >= 'a' && u <= 'z')
        return static_cast<char>(u - 'a' + 'A');
    return c;
}

std::string CharString(char c, int count) {
    // The test comes before the cast, which would turn a negative count into a huge size.
    return count > 0 ? std::string(static_cast<std::size_t>(count), c) : std::string();
}

std::string Spaces(int count) {
    return CharString(' ', count);
}

std::string ReverseString(std::string_view s) {
    return std::string(s.rbegin(), s.rend());
}

bool HasExtension(std::string_view path, int &pos) {
    const auto dot = path.rfind('.');
    if (dot == std::string_view::npos) {
        pos = 0;
        return false;
    }
    // The 1-based position of the "." is also the 0-based index of the character after it: "a.blz"
    // gives 2, where ExtensionOf starts its cut.
    pos = static_cast<int>(dot) + 1;
    const auto tail = path.substr(dot + 1, 64);
    return tail.find('/') == std::string_view::npos;
}

std::string ExtensionOf(std::string_view path) {
    int pos = 0;
    if (!HasExtension(path, pos))
        return {};
    return std::string(path.substr(static_cast<std::size_t>(pos), 3));
}

std::string NameOf(std::string_view path) {
    const auto p = lastSeparator(path);
    return std::string(p == std::string_view::npos ? path : path.substr(p + 1));
}

std::string DirOf(std::string_view path) {
    // A file in the root gives an empty folder, the same as a name without a separator.
    const auto p = lastSeparator(path);
    return std::string(p == std::string_view::npos ? std::string_view() : path.substr(0, p));
}

std::string BaseNameOf(std::string_view path) {
    // Cut at the first "." of the name itself: a "." in a folder ("/home/john.doe/x") must not
    // make every name in that folder look alike.
    std::string name = NameOf(path);
    // A name that starts with "." has an empty base: ".profile" gives "", and its extension is
    // "pro".
    const auto dot = name.find('.');
    if (dot != std::string::npos)
        name.resize(dot);
    return name;
}

std::string NumToStr(std::int32_t n) {
    return std::to_string(n);
}

bool WildMatch(std::string_view a, std::string_view b) {
    WildMatcher m(a, b);
    return m.match(0, 0);
}

bool MatchFileName(std::string_view x, std::string_view y) {
    return WildMatch(BaseNameOf(x), BaseNameOf(y)) && WildMatch(ExtensionOf(x), ExtensionOf(y)) &&
           DirOf(x) == DirOf(y);
}

bool MaskMatches(std::string_view mask, std::string_view name) {
    // WildMatch alone would demand a "." for this mask and turn away a name such as "README".
    return mask == "*.*" || WildMatch(mask, name);
}

std::string ExpandFileName(std::string_view path) {
    std::string full;
    if (!path.empty() && path.front() == '/') {
        full = std::string(path);
    } else {
        std::error_code ec;
        // This overload does not throw; on failure it returns an empty path, and the result is
        // then built from "/". An empty argument gives the current folder with a trailing "/".
        full = std::filesystem::current_path(ec).string();
        full += '/';
        full += path;
    }
    // The parts are views into full, which must stay unchanged until out is built.
    std::vector<std::string_view> parts;
    std::string_view rest(full);
    while (!rest.empty()) {
        const auto slash = rest.find('/');
        const auto part = rest.substr(0, slash);
        rest = slash == std::string_view::npos ? std::string_view() : rest.substr(slash + 1);
        if (part.empty() || part == ".")
            continue;
        if (part == "..") {
            // A ".." at the root is dropped: "/../a" becomes "/a".
            if (!parts.empty())
                parts.pop_back();
            continue;
        }
        parts.push_back(part);
    }
    std::string out;
    for (const auto &p : parts) {
        out += '/';
        out += p;
    }
    // A trailing "/" (a folder written with its separator) is kept, as the caller wrote it.
    if (full.size() > 1 && full.back() == '/')
        out += '/';
    // "/a/./b//../c/" ends up as "/a/c/"; a path whose parts all cancel out becomes "/".
    return out.empty() ? std::string("/") : out;
}

} // namespace bl::archive
