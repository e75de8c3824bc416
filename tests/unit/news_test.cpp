/*
 * Runs a real news service against a local HTTPS server and checks what a fetch leaves in two
 * places: the published snapshot and the cache file. A typical test sets the served document,
 * waits for the fetch to end, then reads the state's status and its items by language. In these
 * cases status is 0 before anything was loaded, 1 after a usable document and 2 after a failed
 * fetch. Items that were already published survive a failure, and so does the cache.
 */
#include "core/news.h"

#include <chrono>
#include <string>

#include <gtest/gtest.h>

#include "base/file_util.h"
#include "base/paths.h"
#include "tests/support/fake_update_server.h"
#include "tests/support/wait_for.h"

namespace {

using namespace testsupport;

// Inside the raw string \n stays a backslash and an n, which is the JSON escape, so the parsed
// body holds a real line break. The title is inserted without escaping and also ends the link, so
// it must be free of quotes and backslashes.
std::string item(const std::string& title, const std::string& ts = "2025-03-01T18:30:00") {
    return R"({"type": "Event", "title": ")" + title + R"(", "body": "line 1\nline 2", "ts": ")" +
           ts + R"(", "link": "https://example.test/)" + title + R"("})";
}

// list(2, "en") gives an array of the items en0 and en1; with n = 0 it gives "[]".
std::string list(int n, const std::string& prefix) {
    std::string out = "[";
    for (int i = 0; i < n; ++i)
        out += (i ? ", " : "") + item(prefix + std::to_string(i));
    return out + "]";
}

std::vector<std::string> titles(const std::vector<core::NewsItem>& items) {
    std::vector<std::string> out;
    for (const core::NewsItem& i : items)
        out.push_back(i.title);
    return out;
}

class NewsTest : public HttpsServerTest {
  protected:
    // The fetch runs in the background, so the snapshot is taken only once running() turns false.
    // A timeout is recorded without stopping the test, as ASSERT cannot be used in a function that
    // returns a value.
    std::shared_ptr<const core::NewsState> fetch() {
        news_.startNewsFetch(server_.url());
        EXPECT_TRUE(waitFor(30000, [&] { return !news_.running(); }));
        return news_.snapshot();
    }
    std::string cache() const {
        std::string text;
        core::readTextFile(core::newsCachePath(), text);
        return text;
    }

    // Members are destroyed in reverse order, so news_ goes first, while the server from the base
    // class still exists.
    FakeUpdateServer fake_{server_};
    core::NewsService news_;
};

TEST_F(NewsTest, DocumentIsPublishedAndCachedByteForByte) {
    const std::string body = R"({"en": [)" + item("a") + R"(], "pl": [)" + item("b") + "]}";
    fake_.setNews(body);
    EXPECT_EQ(news_.snapshot()->status, 0);
    const auto state = fetch();
    EXPECT_EQ(state->status, 1);
    ASSERT_EQ(state->items.size(), 2u);
    const core::NewsItem& a = state->items.at("en").at(0);
    EXPECT_EQ(a.type, "Event");
    EXPECT_EQ(a.title, "a");
    EXPECT_EQ(a.body, "line 1\nline 2");
    EXPECT_EQ(a.ts, "2025-03-01T18:30:00");
    EXPECT_EQ(a.link, "https://example.test/a");
    // The comparison includes the spacing of the served text, so a document parsed and written out
    // again would not pass.
    EXPECT_EQ(cache(), body);
    EXPECT_TRUE(server_.requests("/launcher/news").at(0).query.empty());
}

TEST_F(NewsTest, LanguageWithoutItemsFallsBackToPolish) {
    // Two ways of having no items: "en" is not an array and "pt" is an empty one. Both fall back
    // to the Polish items, in their order.
    fake_.setNews(R"({"en": "x", "pt": [], "pl": [)" + item("p1") + ", " + item("p2") + "]}");
    const auto state = fetch();
    EXPECT_EQ(state->status, 1);
    EXPECT_EQ(state->items.count("en"), 0u);
    EXPECT_EQ(titles(state->itemsFor("en")), (std::vector<std::string>{"p1", "p2"}));
    EXPECT_EQ(titles(state->itemsFor("pt")), (std::vector<std::string>{"p1", "p2"}));
    EXPECT_EQ(titles(state->itemsFor("pl")), (std::vector<std::string>{"p1", "p2"}));
}

TEST_F(NewsTest, NoPolishMeansNothingToShow) {
    // Spanish items do not stand in for English ones: the fallback goes to "pl" alone.
    fake_.setNews(R"({"es": [)" + item("e") + "]}");
    EXPECT_TRUE(fetch()->itemsFor("en").empty());
}

TEST_F(NewsTest, TenItemsPerLanguageAndOddElementsSkipped) {
    // substr(1) drops the opening bracket of list(), so its 15 items continue the array begun with
    // 1 and "text". The two odd elements do not use up places: en0 to en9 are kept and en10 to
    // en14 are cut.
    fake_.setNews(R"({"en": [1, "text", )" + list(15, "en").substr(1) +
                  R"(, "pl": [{"title": 5}]})");
    const auto state = fetch();
    const auto& en = state->items.at("en");
    ASSERT_EQ(en.size(), 10u);
    EXPECT_EQ(en.front().title, "en0");
    EXPECT_EQ(en.back().title, "en9");
    ASSERT_EQ(state->items.at("pl").size(), 1u);
    // An object whose title is not a string still counts as an item, with an empty title.
    EXPECT_EQ(state->items.at("pl")[0].title, "");
}

TEST_F(NewsTest, EmptyDocumentMeansNoNews) {
    fake_.setNews("{}");
    const auto state = fetch();
    EXPECT_EQ(state->status, 1);
    EXPECT_TRUE(state->items.empty());
}

TEST_F(NewsTest, UnparseableTimestampIsWarnedAboutAndTheItemKept) {
    fake_.setNews(R"({"pl": [)" + item("y", "yesterday") + "]}");
    LogTail log;
    const auto state = fetch();
    EXPECT_EQ(state->items.at("pl").size(), 1u);
    EXPECT_EQ(log.count("WARN] news: unparseable ts 'yesterday' (lang pl)"), 1u);
}

TEST_F(NewsTest, CachedNewsShowAtOnceAndStayWhenTheFetchFails) {
    const std::string cached = R"({"en": [)" + item("cached") + "]}";
    core::writeFileAtomic(core::newsCachePath(), cached);
    news_.loadNewsCache();
    EXPECT_EQ(news_.snapshot()->status, 1);
    EXPECT_EQ(titles(news_.snapshot()->itemsFor("en")), std::vector<std::string>{"cached"});

    // Nothing served: the request fails.
    const auto state = fetch();
    // The failure changes the status from 1 to 2 but leaves the cached items on show.
    EXPECT_EQ(state->status, 2);
    EXPECT_EQ(titles(state->itemsFor("en")), std::vector<std::string>{"cached"});
    EXPECT_EQ(cache(), cached);
}

TEST_F(NewsTest, FirstFetchFailingWithoutCacheShowsTheFailure) {
    news_.loadNewsCache();
    EXPECT_EQ(news_.snapshot()->status, 0);
    const auto state = fetch();
    EXPECT_EQ(state->status, 2);
    EXPECT_TRUE(state->items.empty());
}

TEST_F(NewsTest, ResponseThatIsNotAnObjectIsRefusedAndTheCacheKept) {
    const std::string good = R"({"en": [)" + item("good") + "]}";
    fake_.setNews(good);
    ASSERT_EQ(fetch()->status, 1);
    // Two of these are valid JSON of the wrong kind and one does not parse; all end in the same
    // warning.
    for (const char* bad : {"[]", "not json", "\"text\""}) {
        fake_.setNews(bad);
        LogTail log;
        const auto state = fetch();
        EXPECT_EQ(state->status, 2) << bad;
        EXPECT_EQ(titles(state->itemsFor("en")), std::vector<std::string>{"good"}) << bad;
        EXPECT_EQ(log.count("WARN] news: response is not a JSON object"), 1u) << bad;
        EXPECT_EQ(cache(), good) << bad;
    }
    // A later good document brings the status back.
    fake_.setNews(R"({"en": [)" + item("again") + "]}");
    EXPECT_EQ(fetch()->status, 1);
}

TEST_F(NewsTest, UnreadableCacheChangesNothing) {
    // Valid JSON, but not an object. The status stays 0 rather than 2, so a bad cache is not
    // reported as a failed fetch.
    core::writeFileAtomic(core::newsCachePath(), "[1, 2]");
    news_.loadNewsCache();
    EXPECT_EQ(news_.snapshot()->status, 0);
}

TEST_F(NewsTest, DestroyingTheServiceEndsAStalledFetch) {
    Fault stall;
    stall.stallAfter = 0;
    fake_.setNews("{}");
    server_.setFault("/launcher/news", stall);
    auto news = std::make_unique<core::NewsService>();
    news->startNewsFetch(server_.url());
    // Without this wait the service could be destroyed before its request reached the server, and
    // the test would miss the stalled case.
    ASSERT_TRUE(waitFor(10000, [&] { return server_.requestCount("/launcher/news") == 1; }));
    const auto before = std::chrono::steady_clock::now();
    news.reset();
    EXPECT_LT(std::chrono::steady_clock::now() - before, std::chrono::seconds(5));
}

}  // namespace
