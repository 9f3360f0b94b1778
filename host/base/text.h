// Text helpers every layer uses for messages and for names matched without
// regard to case.
#pragma once

#include <string>
#include <string_view>

// Text from outside (an argument, a file) made safe for a one-line message:
// control characters and bytes that are not printable ASCII as \xNN.
std::string printable(std::string_view text);

// ASCII letters in lower case: panel.cfg's names, gauge names, font names and
// Windows file names match without regard to case.
std::string lowercase(std::string_view text);
