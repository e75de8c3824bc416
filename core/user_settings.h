#pragma once

#include <mutex>
#include <optional>
#include <string>

namespace core {

// The player's preferences as stored in launcher.json.
struct SettingsValues {
    std::string selectedClient = "64-bit OpenGL";
    bool autoPlay = false;
    bool closeOnLaunch = true;
    bool hideToTrayOnClose = true;
    bool newsCollapsed = false;
    std::optional<std::string> language;
};

// Defaults for a missing or broken document and for each key of the wrong type.
SettingsValues parseSettings(const std::string& text);
// Keys in alphabetical order, two-space indentation; "language" only when set.
std::string serialiseSettings(const SettingsValues& values);

// Loaded once at boot; every setter rewrites launcher.json at once, under the lock.
class UserSettings {
  public:
    void load();

    std::string selectedClient() const;
    bool autoPlay() const;
    bool closeOnLaunch() const;
    bool newsCollapsed() const;
    bool hasLanguage() const;
    std::string language() const;
    // Closing the window hides it to the tray: hideToTrayOnClose or autoPlay.
    bool effectiveHideToTray() const;

    void setSelectedClient(const std::string& label);
    void setAutoPlay(bool on);
    void setCloseOnLaunch(bool on);
    void setHideToTrayOnClose(bool on);
    void setNewsCollapsed(bool on);
    void setLanguage(const std::string& code);

  private:
    void save();  // lock held

    mutable std::mutex mutex_;
    SettingsValues values_;
};

}  // namespace core
