#pragma once
// Names for the cases of a parameterised table, so that every ctest name is stable and can be
// typed: gtest takes only letters, digits and '_' in a case's name.
#include <gtest/gtest.h>

#include <cctype>
#include <map>
#include <set>
#include <string>
#include <string_view>

namespace bl::test {

// The text with every run of other characters turned into one '_' (none at either end), at most
// 60 characters of it; a text without a letter or digit becomes "empty".
inline std::string caseName(std::string_view text) {
    constexpr std::size_t kLongest = 60;
    std::string name;
    bool gap = false;
    for (unsigned char c : text) {
        if (std::isalnum(c)) {
            if (gap && !name.empty())
                name += '_';
            name += static_cast<char>(c);
            gap = false;
        } else {
            gap = true;
        }
    }
    if (name.size() > kLongest)
        name.resize(kLongest);
    while (!name.empty() && name.back() == '_')
        name.pop_back();
    return name.empty() ? std::string("empty") : name;
}

// A name generator for INSTANTIATE_TEST_SUITE_P: each case is named caseName(describe(param));
// a case whose name an earlier case of the table already took (texts that differ only in blanks
// or signs) gets "_2", "_3" ... after it. gtest builds the generator anew for every case, so the
// names given so far live in the one generator type each table's lambda makes; the cases are
// named in the table's order, so the names stay the same from run to run.
template <class Describe> auto namedBy(Describe describe) {
    return [describe](const auto &info) {
        static std::map<std::size_t, std::string> given;
        static std::set<std::string> taken;
        if (const auto found = given.find(info.index); found != given.end())
            return found->second;
        const std::string base = caseName(describe(info.param));
        std::string name = base;
        for (int n = 2; !taken.insert(name).second; ++n)
            name = base + "_" + std::to_string(n);
        given.emplace(info.index, name);
        return name;
    };
}

} // namespace bl::test
