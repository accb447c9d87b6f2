// The program's version, as the build sets it.
#pragma once

#include <string_view>

namespace base {

// "0.1.0": the project's version in CMakeLists.txt, the same the Windows
// executable's version resource carries.
std::string_view Version();

}  // namespace base
