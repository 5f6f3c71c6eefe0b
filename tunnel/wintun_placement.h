#pragma once
// Puts the driver library wintun.dll where the loader looks for it (beside the executable and
// in the working directory) from the copy built into the program, when it is missing there.

#include <optional>
#include <string>
#include <string_view>

#include "platform/result.h"

namespace quorlin::tunnel {

// The whole file of wintun.dll as built into the program; empty unless the build was given
// one (CMake option QUORLIN_WINTUN_DLL). Then nothing is ever written.
extern const std::string_view wintunImage;

// Never fails: a library that could not be written shows up later as an adapter failure.
Result<void> ensureWintunDLL();

// The steps of ensureWintunDLL over explicit places; `executableDir` is empty when the
// executable's path could not be found. Files are written with mode 0755.
void placeWintunImage(std::string_view image, const std::string& workingDir,
                      const std::optional<std::string>& executableDir);

}  // namespace quorlin::tunnel
