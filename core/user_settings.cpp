/*
 * Keeps the player's preferences in memory and mirrors them to a JSON file. load() fills values_
 * through parseSettings(); after that, getters answer from memory, while setters change one field
 * and write the whole document again through serialiseSettings(). The public methods all take
 * mutex_, so a reader never sees a half-changed value and two saves by one object cannot overlap.
 * A setter called before load() would write the defaults over what the file holds.
 */
#include "core/user_settings.h"

#include <nlohmann/json.hpp>

#include "base/file_util.h"
#include "base/paths.h"
#include "core/json_document.h"

namespace core {

using nlohmann::json;

namespace {
// A few hundred bytes in practice; anything beyond this is not a settings file of ours.
constexpr std::uint64_t kMaxSettingsBytes = 1048576;
}  // namespace

SettingsValues parseSettings(const std::string& text) {
    SettingsValues v;
    json doc = parseJsonDocument(text);
    // The lookups below need an object; a document such as [1, 2] ends here with the defaults.
    if (!doc.is_object()) return v;
    auto takeString = [&](const char* key, std::string& out) {
        auto it = doc.find(key);
        if (it != doc.end() && it->is_string()) out = it->get<std::string>();
    };
    // Leaves out untouched, and so at its default, unless the type fits: "autoPlay": 1 is a number
    // and keeps false.
    auto takeBool = [&](const char* key, bool& out) {
        auto it = doc.find(key);
        if (it != doc.end() && it->is_boolean()) out = it->get<bool>();
    };
    takeString("selectedClient", v.selectedClient);
    takeBool("autoPlay", v.autoPlay);
    takeBool("closeOnLaunch", v.closeOnLaunch);
    takeBool("hideToTrayOnClose", v.hideToTrayOnClose);
    takeBool("newsCollapsed", v.newsCollapsed);
    // Handled apart because takeString fills a plain string, while an absent language must stay
    // without a value.
    if (auto it = doc.find("language"); it != doc.end() && it->is_string()) {
        v.language = it->get<std::string>();
    }
    return v;
}

std::string serialiseSettings(const SettingsValues& v) {
    json doc = json::object();
    doc["selectedClient"] = v.selectedClient;
    doc["autoPlay"] = v.autoPlay;
    doc["closeOnLaunch"] = v.closeOnLaunch;
    doc["hideToTrayOnClose"] = v.hideToTrayOnClose;
    doc["newsCollapsed"] = v.newsCollapsed;
    if (v.language) doc["language"] = *v.language;
    // With the replace handler, bytes that are not valid UTF-8 become U+FFFD; the default handler
    // would throw here.
    return doc.dump(2, ' ', false, json::error_handler_t::replace);
}

void UserSettings::load() {
    std::lock_guard<std::mutex> lock(mutex_);
    std::string text;
    values_ = readTextFile(settingsPath(), text, kMaxSettingsBytes) ? parseSettings(text)
                                                                    : SettingsValues{};
}

std::string UserSettings::selectedClient() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return values_.selectedClient;
}

bool UserSettings::autoPlay() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return values_.autoPlay;
}

bool UserSettings::closeOnLaunch() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return values_.closeOnLaunch;
}

bool UserSettings::newsCollapsed() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return values_.newsCollapsed;
}

bool UserSettings::hasLanguage() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return values_.language.has_value();
}

std::string UserSettings::language() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return values_.language.value_or(std::string());
}

bool UserSettings::effectiveHideToTray() const {
    std::lock_guard<std::mutex> lock(mutex_);
    // The stored flag is left alone: with autoPlay on and hideToTrayOnClose off this is true, and
    // turning autoPlay off makes it false again.
    return values_.hideToTrayOnClose || values_.autoPlay;
}

void UserSettings::setSelectedClient(const std::string& label) {
    std::lock_guard<std::mutex> lock(mutex_);
    values_.selectedClient = label;
    save();
}

void UserSettings::setAutoPlay(bool on) {
    std::lock_guard<std::mutex> lock(mutex_);
    values_.autoPlay = on;
    save();
}

void UserSettings::setCloseOnLaunch(bool on) {
    std::lock_guard<std::mutex> lock(mutex_);
    values_.closeOnLaunch = on;
    save();
}

void UserSettings::setHideToTrayOnClose(bool on) {
    std::lock_guard<std::mutex> lock(mutex_);
    values_.hideToTrayOnClose = on;
    save();
}

void UserSettings::setNewsCollapsed(bool on) {
    std::lock_guard<std::mutex> lock(mutex_);
    values_.newsCollapsed = on;
    save();
}

void UserSettings::setLanguage(const std::string& code) {
    std::lock_guard<std::mutex> lock(mutex_);
    values_.language = code;
    save();
}

// mutex_ is not recursive and the setters already hold it, so locking here, or calling a getter,
// would deadlock.
void UserSettings::save() {
    writeFileAtomic(settingsPath(), serialiseSettings(values_));
}

}  // namespace core
