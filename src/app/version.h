// vexo's version, as the build names it.
#pragma once

#include <string_view>

namespace app {

// "0.1.0": the project's version in CMakeLists.txt.
std::string_view VersionText();

}  // namespace app
