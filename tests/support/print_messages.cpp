// Prints every console message of the tool, one a line, as the manual shows
// it; scripts/check-release.sh checks that the manual names each.
#include <cstdio>
#include <string>

#include "messages/messages.h"

int main() {
    for (const std::string& message : message_forms())
        std::printf("%s\n", message.c_str());
    return 0;
}
