#pragma once

#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "core/worker.h"

namespace core {

struct NewsItem {
    std::string type;
    std::string title;
    std::string body;
    std::string ts;
    std::string link;
};

using NewsByLanguage = std::map<std::string, std::vector<NewsItem>>;

// One published view of the news; never changes once shared.
struct NewsState {
    int status = 0;  // 0 nothing known yet, 1 ok, 2 the last fetch failed
    NewsByLanguage items;

    // The language's own items, else the Polish ones, else none.
    const std::vector<NewsItem>& itemsFor(const std::string& languageCode) const;
};

inline constexpr std::size_t kMaxNewsPerLanguage = 10;

// Items of a news document (at most 10 per language), or nothing when it is not a JSON object.
std::optional<NewsByLanguage> parseNews(const std::string& text);

// Fetches the news on its own thread and caches the last good document.
class NewsService {
  public:
    NewsService() : worker_("news") {}
    ~NewsService() { worker_.stop(); }

    // Publishes the cached document, when there is a readable one.
    void loadNewsCache();
    void startNewsFetch(const std::string& updaterUrl);
    std::shared_ptr<const NewsState> snapshot() const;
    bool running() const { return worker_.running(); }
    void stop() { worker_.stop(); }

  private:
    void fetch(const std::string& updaterUrl);
    void publish(std::shared_ptr<const NewsState> state);

    mutable std::mutex mutex_;
    std::shared_ptr<const NewsState> state_ = std::make_shared<NewsState>();
    Worker worker_;
};

}  // namespace core
