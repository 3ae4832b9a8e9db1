// Names from outside (command-line arguments, file names in a train file) put
// into a message: a control character in one (a line feed, say) would start
// a line of its own and forge a message, so it is written as an escape.
#pragma once

#include <string>

// name with every control byte (below 0x20, and 0x7f) written as \n, \r, \t
// or \xHH; every other byte, UTF-8 included, as it is.
std::string printableName(const std::string& name);
