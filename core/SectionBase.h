#pragma once
// What the sections share about their construction: every hook a section is given must be set,
// so a missing connection shows when the section is built, not when the user clicks.
#include <stdexcept>
#include <string>

namespace bl {

// Throws std::invalid_argument naming the hook when it is empty.
template <class Hook> void requireHook(const Hook &hook, const char *name) {
    if (!hook)
        throw std::invalid_argument(std::string("A section was built without its hook ") + name +
                                    ".");
}
} // namespace bl
