// Linux form of platform/entry_name.h; the Windows form is platform/windows/entry_name.cpp.
#include "platform/entry_name.h"

namespace platform {

bool sameEntryName(const std::string& a, const std::string& b) {
    return a == b;
}

}  // namespace platform
