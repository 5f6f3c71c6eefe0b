// quorlin.exe: the client in its window, a GUI-subsystem program. Takes no command-line
// arguments.

#include <windows.h>

#include "platform/work_folder.h"
#include "shell/program.h"
#include "shell/windows_shell.h"

int WINAPI wWinMain(HINSTANCE /*instance*/, HINSTANCE /*previous*/, PWSTR /*commandLine*/,
                    int /*show*/) {
    // Before anything reads or writes the settings.
    quorlin::settleWorkFolder();
    quorlin::WindowsShell shell(quorlin::embeddedPageAssets());
    return quorlin::runProgram(shell, quorlin::systemAppServices());
}
