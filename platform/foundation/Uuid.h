#pragma once
#include <string>

namespace brimlark {
// A random (version 4) UUID as 36 upper-case characters: 8-4-4-4-12 hex digits.
std::string makeUUIDString();
}
