#pragma once
// The sections' objects that the window keeps alive; a common base so the window can hold them
// together and tests can find one by its type.
namespace bl {
class SectionBase {
public:
    virtual ~SectionBase() = default;
};
} // namespace bl
