#include "core/news.h"

#include <nlohmann/json.hpp>

#include "base/file_util.h"
#include "base/log.h"
#include "base/paths.h"
#include "core/document_trust.h"
#include "core/http_client.h"
#include "core/json_document.h"
#include "core/relative_time.h"
#include "core/safe_text.h"
#include "core/update_server.h"

namespace core {

using nlohmann::json;

const std::vector<NewsItem>& NewsState::itemsFor(const std::string& languageCode) const {
    static const std::vector<NewsItem> none;
    for (const std::string& code : {languageCode, std::string("pl")}) {
        auto it = items.find(code);
        if (it != items.end() && !it->second.empty()) return it->second;
    }
    return none;
}

std::optional<NewsByLanguage> parseNews(const std::string& text) {
    json doc = parseJsonDocument(text);
    if (!doc.is_object()) return std::nullopt;
    NewsByLanguage out;
    for (const auto& [lang, list] : doc.items()) {
        if (!list.is_array()) continue;
        std::vector<NewsItem>& items = out[lang];
        for (const json& element : list) {
            if (items.size() >= kMaxNewsPerLanguage) break;
            if (!element.is_object()) continue;
            auto str = [&](const char* key) {
                auto it = element.find(key);
                return it != element.end() && it->is_string() ? it->get<std::string>()
                                                              : std::string();
            };
            NewsItem item{str("type"), str("title"), str("body"), str("ts"), str("link")};
            if (!item.ts.empty() && relativeTime(item.ts).empty()) {
                logWarn("news: unparseable ts '" + logText(item.ts) + "' (lang " + logText(lang) +
                        ")");
            }
            items.push_back(std::move(item));
        }
    }
    return out;
}

void NewsService::loadNewsCache() {
    std::string text;
    // The cache holds a body as the server sent it, so it is bounded as one.
    if (!readTextFile(newsCachePath(), text, kMaxBodyBytes)) return;
    std::optional<NewsByLanguage> items = parseNews(text);
    if (!items) return;
    auto state = std::make_shared<NewsState>();
    state->status = 1;
    state->items = std::move(*items);
    publish(std::move(state));
}

void NewsService::startNewsFetch(const std::string& updaterUrl) {
    worker_.start([this, updaterUrl] { fetch(updaterUrl); });
}

std::shared_ptr<const NewsState> NewsService::snapshot() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return state_;
}

void NewsService::publish(std::shared_ptr<const NewsState> state) {
    std::lock_guard<std::mutex> lock(mutex_);
    state_ = std::move(state);
}

void NewsService::fetch(const std::string& updaterUrl) {
    const std::atomic<bool>& stop = worker_.cancelFlag();
    std::optional<std::string> body =
        fetchServerDocument(newsUrl(updaterUrl), kNewsTimeout, [&stop] { return stop.load(); });
    std::optional<NewsByLanguage> items;
    if (body) {
        items = parseNews(*body);
        if (items) {
            writeFileAtomic(newsCachePath(), *body);
        } else {
            logWarn("news: response is not a JSON object");
        }
    }
    auto state = std::make_shared<NewsState>();
    if (items) {
        state->status = 1;
        state->items = std::move(*items);
    } else {
        state->status = 2;
        state->items = snapshot()->items;  // earlier news stay visible
    }
    publish(std::move(state));
}

}  // namespace core
