// The entry's text on both systems: pure, so that both are tested everywhere.

#include "platform/autostart.h"

namespace quorlin {
namespace {

bool holdsControlCharacter(const std::string& text) {
    for (unsigned char c : text) {
        if (c < 0x20 || c == 0x7f)
            return true;
    }
    return false;
}

// A string value of a desktop entry: the backslash is the one character of the file's own
// escapes that a path can hold (control characters are refused before).
std::string escapedStringValue(const std::string& text) {
    std::string out;
    for (char c : text) {
        if (c == '\\')
            out += '\\';
        out += c;
    }
    return out;
}

// One argument of the Exec key, always in double quotes: inside them `"`, `` ` ``, `$` and `\`
// take a backslash. The string escape then doubles every backslash once more, which is why a
// literal backslash ends up as four. (A `%` cannot be written at all: see desktopEntryText.)
std::string quotedExecArgument(const std::string& argument) {
    std::string quoted = "\"";
    for (char c : argument) {
        if (c == '"' || c == '`' || c == '$' || c == '\\')
            quoted += '\\';
        quoted += c;
    }
    quoted += '"';
    return escapedStringValue(quoted);
}

}  // namespace

Result<std::string> desktopEntryText(const AutostartTarget& target) {
    if (target.executable.empty())
        return Error("the executable's path is unknown");
    if (holdsControlCharacter(target.executable))
        return Error("the program's path holds a control character: " + target.executable);
    // The desktop escapes `%` as `%%`, but GLib looks the program up before it expands field
    // codes, finds no "%%" file and never starts the entry (desktop-file-validate is content).
    if (target.executable.find('%') != std::string::npos)
        return Error("the program's path holds a %, which the desktop cannot start: " +
                     target.executable);
    // Path= takes no field codes: a % there is fine.
    if (holdsControlCharacter(target.workingDirectory))
        return Error("the working folder holds a control character: " + target.workingDirectory);
    std::string text =
        "[Desktop Entry]\n"
        "Type=Application\n"
        "Name=Quorlin\n"
        "Comment=Quorlin 零信任安全客户端\n"
        "Exec=" +
        quotedExecArgument(target.executable) + "\n";
    if (!target.workingDirectory.empty())
        text += "Path=" + escapedStringValue(target.workingDirectory) + "\n";
    text +=
        "Terminal=false\n"
        "X-GNOME-Autostart-enabled=true\n";
    text += std::string(kAutostartMarkerLine) + "\n";
    return text;
}

Result<std::string> runValueData(const std::string& executable) {
    if (executable.empty())
        return Error("the executable's path is unknown");
    // A quote cannot be part of a Windows path; one here would end the quoted path early.
    if (executable.find('"') != std::string::npos || holdsControlCharacter(executable))
        return Error("the path cannot be written as a command line: " + executable);
    return "\"" + executable + "\"";
}

}  // namespace quorlin
