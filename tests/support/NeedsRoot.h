#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>

namespace bl::test {

// True when the run asked that every test which needs root (and the peers only root can start)
// really runs: scripts/test sets BL_REQUIRE_ROOT_TESTS=1 unless it was given --no-box.
inline bool rootTestsRequired() {
    const char *value = std::getenv("BL_REQUIRE_ROOT_TESTS");
    return value && std::strcmp(value, "1") == 0;
}

} // namespace bl::test

// Skips the test when `ok` is false (not root, no loop devices, no peers), with `why` as the
// reason; in a run that requires such tests it fails instead, so that such a run cannot pass
// with its box tests silently left out.
#define BL_SKIP_UNLESS(ok, why)                                                                    \
    do {                                                                                           \
        if (!(ok)) {                                                                               \
            if (::bl::test::rootTestsRequired())                                                   \
                FAIL() << (why) << " (run the tests as root, or scripts/test --no-box)";           \
            GTEST_SKIP() << (why);                                                                 \
        }                                                                                          \
    } while (0)
