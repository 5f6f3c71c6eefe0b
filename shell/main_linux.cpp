// quorlin: the client in its window. Takes no command-line arguments.

#include "shell/gtk_shell.h"
#include "shell/program.h"

int main() {
    quorlin::GtkShell shell(quorlin::embeddedPageAssets());
    return quorlin::runProgram(shell, quorlin::systemAppServices());
}
