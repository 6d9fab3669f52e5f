// Windows reads the input rather than mapping it.
#include "platform/input_file.h"

bool InputFile::map_whole(std::size_t) {
    return false;
}

void InputFile::unmap_whole() {}
