#include "tools/publish/utf8.h"

#include "base/utf8.h"

namespace publish {

bool isValidUtf8(const std::string& text) {
    return core::isValidUtf8(text);
}

}  // namespace publish
