// What the POSIX start does with a terminal, by descriptor, for its tests.
#pragma once

#include <string_view>

namespace vexo {

// Sends the terminal title escape for `title` to `fd` when `fd` is a
// terminal; whether it was sent whole.
bool TitleToTerminal(int fd, std::string_view title);

}  // namespace vexo
