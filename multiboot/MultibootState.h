#pragma once
// Placeholder until the section's own sources arrive.
