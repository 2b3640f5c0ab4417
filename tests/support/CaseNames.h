#pragma once
// Names for the cases of a parameterised table, so that every ctest name is stable and can be
// typed: gtest takes only letters, digits and '_' in a case's name.
#include <gtest/gtest.h>

#include <cctype>
#include <string>
#include <string_view>

namespace bl::test {

// The text with every run of other characters turned into one '_' (none at either end); a text
// without a letter or digit becomes "empty".
inline std::string caseName(std::string_view text) {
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
    return name.empty() ? std::string("empty") : name;
}

// A name generator for INSTANTIATE_TEST_SUITE_P: each case is named caseName(describe(param)).
// The names of one table must differ (gtest refuses a table with two cases of one name).
template <class Describe> auto namedBy(Describe describe) {
    return [describe](const auto &info) { return caseName(describe(info.param)); };
}

} // namespace bl::test
