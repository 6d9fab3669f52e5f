/*
 * Switches the console's output code page to UTF-8 for the tool's names.
 */
#include "platform/console.h"

#include <windows.h>

void use_utf8_console() {
    SetConsoleOutputCP(CP_UTF8);
}
