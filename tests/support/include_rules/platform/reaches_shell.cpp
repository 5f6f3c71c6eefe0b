// #include "shell/program.h" in a comment is no include.
#include "shell/program.h"
