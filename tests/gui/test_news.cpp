#include "tests/gui/test_news.h"

#include <ctime>

#include <nlohmann/json.hpp>

namespace testsupport {

std::string newsTimeAgo(long seconds) {
    const std::time_t t = std::time(nullptr) - static_cast<std::time_t>(seconds);
    std::tm local{};
    localtime_r(&t, &local);
    char text[32];
    std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%S", &local);
    return text;
}

std::string welcomeNews() {
    const nlohmann::json news = {{"en",
                                  {{{"type", "Update"},
                                    {"title", "Welcome"},
                                    {"body", "The server is open."},
                                    {"ts", newsTimeAgo(2 * 3600)}}}}};
    return news.dump();
}

}  // namespace testsupport
