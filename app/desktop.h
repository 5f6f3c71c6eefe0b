#pragma once
// What App asks of the desktop shell at run time. The shell hands App one Desktop (its context
// handle) in `startup`; every call may come from any thread, and the shell moves the work to
// its UI thread itself.

#include <string>
#include <vector>

#include "platform/result.h"

namespace quorlin {

struct ScreenInfo {
    int width = 0;  // physical pixels, the whole screen (not its work area)
    int height = 0;
    double dpiX = 96;  // dots per inch; 96 means one logical pixel per physical pixel
    double dpiY = 96;
    bool isCurrent = false;  // the screen that holds the window
    bool isPrimary = false;
    // Physical pixels of the work area's height (the screen without task bars and docks);
    // 0 when the system does not say.
    int workHeight = 0;
};

struct FileFilter {
    std::string displayName;  // for example "Quorlin 证书文件 (*.quorlin)"
    std::string pattern;      // for example "*.quorlin"
};

class Desktop {
  public:
    virtual ~Desktop() = default;

    // Delivers a named event with one text argument to the page.
    virtual void emitEvent(const std::string& name, const std::string& arg) = 0;

    // Shows an open-file dialog for one existing file and waits for the user. Gives the chosen
    // path, or an empty text when the user chose nothing; an error when no dialog could be shown.
    virtual Result<std::string> openFileDialog(const std::string& title,
                                               const std::vector<FileFilter>& filters) = 0;

    // Shows a save dialog proposing `suggestedName` and waits for the user. Gives the chosen
    // path (an existing file there is to be replaced), or an empty text when the user chose
    // nothing; an error when no dialog could be shown. A desktop without one says so.
    virtual Result<std::string> saveFileDialog(const std::string& /*title*/,
                                               const std::string& /*suggestedName*/,
                                               const std::vector<FileFilter>& /*filters*/) {
        return Error("no save dialog on this desktop");
    }

    virtual Result<void> setClipboardText(const std::string& text) = 0;

    virtual Result<std::vector<ScreenInfo>> screens() = 0;

    // Window size in logical pixels.
    virtual void setWindowSize(int width, int height) = 0;
    // The least size the user may drag the window to, in logical pixels (at first the
    // window options' minimum).
    virtual void setMinimumWindowSize(int width, int height) = 0;
    virtual void centreWindow() = 0;
};

}  // namespace quorlin
