// parseNews on arbitrary bytes, then what the news panel does with every item: never crashes,
// keeps at most ten items per language, and each language's list is what itemsFor shows.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "core/news.h"
#include "core/relative_time.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    // Keep millions of WARN lines out of a real log: the log gives up on a path it cannot open.
    setenv("APPDATA", "/dev/null/brevane-fuzz", 1);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    const auto parsed = core::parseNews(text);
    if (!parsed) return 0;
    core::NewsState state;
    state.status = 1;
    state.items = *parsed;
    for (const auto& [language, items] : state.items) {
        if (items.size() > core::kMaxNewsPerLanguage) std::abort();
        if (!items.empty() && &state.itemsFor(language) != &items) std::abort();
        for (const core::NewsItem& item : items)
            (void)core::relativeTime(item.ts);
    }
    return 0;
}
