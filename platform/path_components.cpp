#include "platform/owned_folder.h"

namespace platform {

bool pathComponents(const std::string& rel, std::vector<std::string>& parts) {
    std::string::size_type start = 0;
    while (start <= rel.size()) {
        std::string::size_type end = rel.find('/', start);
        if (end == std::string::npos) end = rel.size();
        if (end > start && rel.compare(start, end - start, ".") != 0) {
            if (rel.compare(start, end - start, "..") == 0) return false;
            parts.push_back(rel.substr(start, end - start));
        }
        start = end + 1;
    }
    return true;
}

}  // namespace platform
