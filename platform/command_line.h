#pragma once
// The Windows command line for an argument vector. Windows hands a child one string; the
// child's runtime (CommandLineToArgvW and the C runtime's own parser) splits it back into
// arguments, so each argument is quoted by exactly the rules that reading applies.

#include <string>
#include <vector>

#include "platform/result.h"

namespace quorlin {

// One argument after the program name, quoted only when it must be: an empty argument or one
// holding white space or a double quote is enclosed in double quotes, with the backslashes
// before each quote and before the closing quote doubled.
std::string quoteWindowsArgument(const std::string& argument);

// The whole command line. The program name is read back by simpler rules (no escapes), so
// one that holds a double quote cannot be passed; neither can any argument holding a NUL.
Result<std::string> windowsCommandLine(const std::vector<std::string>& argv);

}  // namespace quorlin
