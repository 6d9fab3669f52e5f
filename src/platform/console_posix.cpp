// A POSIX console takes the bytes as they are.
#include "platform/console.h"

void use_utf8_console() {}
