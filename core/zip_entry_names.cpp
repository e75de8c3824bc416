/*
 * Walks the entries once and returns the names whose insertion into the seen set fails, each
 * listed once; null names are skipped.
 */
#include "core/zip_entry_names.h"

namespace core {

std::unordered_set<std::string> repeatedEntryNames(zip_t* archive) {
    std::unordered_set<std::string> seen, repeated;
    const zip_int64_t count = zip_get_num_entries(archive, 0);
    for (zip_int64_t i = 0; i < count; ++i) {
        const char* name = zip_get_name(archive, static_cast<zip_uint64_t>(i), 0);
        if (name && !seen.insert(name).second) repeated.insert(name);
    }
    return repeated;
}

}  // namespace core
