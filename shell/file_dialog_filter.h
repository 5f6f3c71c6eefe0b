#pragma once
// The filter list of the Windows open-file dialog, built from the page's file types. Kept free
// of Win32 so that it is tested on every system.

#include <string>
#include <vector>

#include "app/desktop.h"

namespace quorlin {

// "name\0pattern\0name\0pattern\0\0" in UTF-8, the shape GetOpenFileNameW reads as
// lpstrFilter once widened; empty when there is nothing to filter by (the dialog then lists
// every file). A filter without a pattern is left out, and a filter without a name shows its
// pattern: an empty field would end the list early. Text after a NUL in a field is dropped
// for the same reason.
std::string openFileFilterList(const std::vector<FileFilter>& filters);

}  // namespace quorlin
