#include "platform/tray.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>
#include <set>
#include <vector>

#include <systemd/sd-bus.h>

#include "base/log.h"
#include "platform/linux/dbus_menu.h"
#include "platform/linux/tray_icon.h"

namespace platform {

std::atomic<bool> trayPlayRequested{false};
std::atomic<bool> trayOpenRequested{false};
std::atomic<bool> trayQuitRequested{false};
std::atomic<bool> balloonClicked{false};

namespace {

constexpr const char* kBus = "org.freedesktop.DBus";
constexpr const char* kBusPath = "/org/freedesktop/DBus";
constexpr const char* kWatcher = "org.kde.StatusNotifierWatcher";
constexpr const char* kWatcherPath = "/StatusNotifierWatcher";
constexpr const char* kItemPath = "/StatusNotifierItem";
constexpr const char* kItemInterface = "org.kde.StatusNotifierItem";
constexpr const char* kMenuPath = "/MenuBar";
constexpr const char* kNotifications = "org.freedesktop.Notifications";
constexpr const char* kNotificationsPath = "/org/freedesktop/Notifications";
constexpr const char* kFallbackIconName = "application-x-executable";
// Dispatch rounds per serviceTray call, so a flood of messages cannot hold the frame loop.
constexpr int kMaxDispatch = 256;
// How long the watcher has to say whether a host shows the icon; until it has, the icon counts
// as shown (a silent start in the tray stays silent), and without an answer in time as not.
constexpr std::uint64_t kHostAnswerUsec = 2000000;
constexpr int kHostQueryRetries = 2;
// The one call made while the frame loop waits: whether a watcher is there at all, answered by
// the bus itself, never by another program that might hang.
constexpr std::uint64_t kBusAnswerUsec = 1000000;
// Well-known names that tray hosts own. A host whose name goes away shows nothing any more,
// whatever a watcher that never noticed still says.
constexpr const char* kHostNamePrefixes[] = {"org.kde.StatusNotifierHost-",
                                             "org.freedesktop.StatusNotifierHost-"};

struct Tray {
    sd_bus* bus = nullptr;  // owns every object, match and pending call made on it
    std::string service;
    std::string tooltip;
    std::vector<trayicon::Image> icons;
    dbusmenu::Menu menu;
    std::uint32_t balloonId = 0;
    // The connection that owns the notification service now; only its clicks count.
    std::string notifier;
    // A tray host shows the icon: without one the icon is on the bus but nowhere on screen.
    bool hostRegistered = true;
    bool hostAnswered = false;  // the watcher said (or failed to say in time) whether it knows one
    bool watcherKnowsHost = false;
    int hostQueriesUnanswered = 0;  // in a row, each timed out
    // Hosts' names on the bus now, and whether the last look at the bus found any: once it did,
    // the last of them going away means no host, even from a watcher that never says so.
    std::set<std::string> hostNames;
    bool hostsNamed = false;

    ~Tray() {
        if (bus) sd_bus_flush_close_unref(bus);
    }
};

std::unique_ptr<Tray>& current() {
    static std::unique_ptr<Tray> tray;
    return tray;
}

std::string errText(int r) {
    return " (err=" + std::to_string(r < 0 ? -r : r) + ")";
}

int appendPixmaps(sd_bus_message* m, const std::vector<trayicon::Image>& icons) {
    int r = sd_bus_message_open_container(m, 'a', "(iiay)");
    for (const trayicon::Image& icon : icons) {
        if (r < 0) break;
        const std::vector<std::uint8_t> argb = trayicon::toArgbNetworkOrder(icon.rgba);
        r = sd_bus_message_open_container(m, 'r', "iiay");
        if (r >= 0) r = sd_bus_message_append(m, "ii", icon.width, icon.height);
        if (r >= 0) r = sd_bus_message_append_array(m, 'y', argb.data(), argb.size());
        if (r >= 0) r = sd_bus_message_close_container(m);
    }
    if (r < 0) return r;
    return sd_bus_message_close_container(m);
}

int getItemProperty(sd_bus* /*bus*/, const char* /*path*/, const char* /*interface*/,
                    const char* property, sd_bus_message* reply, void* userdata,
                    sd_bus_error* error) {
    const Tray& t = *static_cast<const Tray*>(userdata);
    const std::string p = property;
    if (p == "Category") return sd_bus_message_append(reply, "s", "ApplicationStatus");
    if (p == "Id") return sd_bus_message_append(reply, "s", "brevane-launcher");
    if (p == "Title") return sd_bus_message_append(reply, "s", t.tooltip.c_str());
    if (p == "Status") return sd_bus_message_append(reply, "s", "Active");
    if (p == "WindowId") return sd_bus_message_append(reply, "i", 0);
    if (p == "IconName") {
        return sd_bus_message_append(reply, "s", t.icons.empty() ? kFallbackIconName : "");
    }
    if (p == "IconPixmap") return appendPixmaps(reply, t.icons);
    if (p == "OverlayIconPixmap" || p == "AttentionIconPixmap") return appendPixmaps(reply, {});
    if (p == "IconThemePath" || p == "OverlayIconName" || p == "AttentionIconName" ||
        p == "AttentionMovieName") {
        return sd_bus_message_append(reply, "s", "");
    }
    if (p == "ToolTip") {
        int r = sd_bus_message_open_container(reply, 'r', "sa(iiay)ss");
        if (r >= 0) r = sd_bus_message_append(reply, "s", "");
        if (r >= 0) r = appendPixmaps(reply, {});
        if (r >= 0) r = sd_bus_message_append(reply, "ss", t.tooltip.c_str(), "");
        if (r >= 0) r = sd_bus_message_close_container(reply);
        return r;
    }
    if (p == "ItemIsMenu") return sd_bus_message_append(reply, "b", 0);
    if (p == "Menu") return sd_bus_message_append(reply, "o", kMenuPath);
    return sd_bus_error_setf(error, SD_BUS_ERROR_UNKNOWN_PROPERTY, "no property %s", property);
}

// A click on the icon (or its keyboard selection) opens the window.
int onActivate(sd_bus_message* m, void* /*userdata*/, sd_bus_error* /*error*/) {
    trayOpenRequested.exchange(true);
    return sd_bus_reply_method_return(m, "");
}

// Middle click, scrolling, and a context menu without dbusmenu support do nothing.
int onIgnored(sd_bus_message* m, void* /*userdata*/, sd_bus_error* /*error*/) {
    return sd_bus_reply_method_return(m, "");
}

constexpr uint64_t kMethod = SD_BUS_VTABLE_UNPRIVILEGED;
constexpr uint64_t kConst = SD_BUS_VTABLE_PROPERTY_CONST;

const sd_bus_vtable kItemVtable[] = {
    SD_BUS_VTABLE_START(0),
    SD_BUS_METHOD("Activate", "ii", "", onActivate, kMethod),
    SD_BUS_METHOD("SecondaryActivate", "ii", "", onIgnored, kMethod),
    SD_BUS_METHOD("ContextMenu", "ii", "", onIgnored, kMethod),
    SD_BUS_METHOD("Scroll", "is", "", onIgnored, kMethod),
    SD_BUS_PROPERTY("Category", "s", getItemProperty, 0, kConst),
    SD_BUS_PROPERTY("Id", "s", getItemProperty, 0, kConst),
    SD_BUS_PROPERTY("Title", "s", getItemProperty, 0, kConst),
    SD_BUS_PROPERTY("Status", "s", getItemProperty, 0, kConst),
    SD_BUS_PROPERTY("WindowId", "i", getItemProperty, 0, kConst),
    SD_BUS_PROPERTY("IconThemePath", "s", getItemProperty, 0, kConst),
    SD_BUS_PROPERTY("IconName", "s", getItemProperty, 0, kConst),
    SD_BUS_PROPERTY("IconPixmap", "a(iiay)", getItemProperty, 0, kConst),
    SD_BUS_PROPERTY("OverlayIconName", "s", getItemProperty, 0, kConst),
    SD_BUS_PROPERTY("OverlayIconPixmap", "a(iiay)", getItemProperty, 0, kConst),
    SD_BUS_PROPERTY("AttentionIconName", "s", getItemProperty, 0, kConst),
    SD_BUS_PROPERTY("AttentionIconPixmap", "a(iiay)", getItemProperty, 0, kConst),
    SD_BUS_PROPERTY("AttentionMovieName", "s", getItemProperty, 0, kConst),
    SD_BUS_PROPERTY("ToolTip", "(sa(iiay)ss)", getItemProperty, 0, kConst),
    SD_BUS_PROPERTY("ItemIsMenu", "b", getItemProperty, 0, kConst),
    SD_BUS_PROPERTY("Menu", "o", getItemProperty, 0, kConst),
    SD_BUS_SIGNAL("NewTitle", "", 0),
    SD_BUS_SIGNAL("NewIcon", "", 0),
    SD_BUS_SIGNAL("NewAttentionIcon", "", 0),
    SD_BUS_SIGNAL("NewOverlayIcon", "", 0),
    SD_BUS_SIGNAL("NewToolTip", "", 0),
    SD_BUS_SIGNAL("NewStatus", "s", 0),
    SD_BUS_VTABLE_END,
};

int onRegistered(sd_bus_message* m, void* /*userdata*/, sd_bus_error* /*error*/) {
    if (const sd_bus_error* e = sd_bus_message_get_error(m)) {
        core::logWarn(std::string("tray: the tray host refused the icon: ") +
                      (e->message ? e->message
                       : e->name  ? e->name
                                  : "unknown error"));
    }
    return 0;
}

void registerItem(Tray& t) {
    int r = sd_bus_call_method_async(t.bus, nullptr, kWatcher, kWatcherPath, kWatcher,
                                     "RegisterStatusNotifierItem", onRegistered, &t, "s",
                                     t.service.c_str());
    if (r < 0) core::logWarn("tray: cannot register the icon" + errText(r));
}

void updateHost(Tray& t) {
    const bool registered =
        !t.hostAnswered || (t.watcherKnowsHost && !(t.hostsNamed && t.hostNames.empty()));
    if (registered == t.hostRegistered) return;
    t.hostRegistered = registered;
    core::logInfo(registered ? "tray: a tray host shows the icon"
                             : "tray: no tray host shows the icon");
}

void queryHost(Tray& t);

int onHostAnswer(sd_bus_message* m, void* userdata, sd_bus_error* /*error*/) {
    Tray& t = *static_cast<Tray*>(userdata);
    // A timeout may only mean that our own loop was too busy to read the answer (a slow start):
    // ask again a few times before taking the silence for "no host".
    const bool timedOut = sd_bus_message_is_method_error(m, SD_BUS_ERROR_NO_REPLY) ||
                          sd_bus_message_is_method_error(m, SD_BUS_ERROR_TIMEOUT);
    if (timedOut && t.hostQueriesUnanswered < kHostQueryRetries) {
        ++t.hostQueriesUnanswered;
        queryHost(t);
        return 0;
    }
    t.hostQueriesUnanswered = 0;
    int registered = 0;
    const bool ok = !sd_bus_message_is_method_error(m, nullptr) &&
                    sd_bus_message_read(m, "v", "b", &registered) >= 0;
    t.hostAnswered = true;
    t.watcherKnowsHost = ok && registered;
    updateHost(t);
    return 0;
}

// Asks the watcher itself, so that a signal from anyone else can at most cause a question. The
// answer comes later, through serviceTray: nothing waits for it.
void queryHost(Tray& t) {
    sd_bus_message* call = nullptr;
    int r = sd_bus_message_new_method_call(t.bus, &call, kWatcher, kWatcherPath,
                                           "org.freedesktop.DBus.Properties", "Get");
    if (r >= 0) r = sd_bus_message_append(call, "ss", kWatcher, "IsStatusNotifierHostRegistered");
    if (r >= 0) r = sd_bus_call_async(t.bus, nullptr, call, onHostAnswer, &t, kHostAnswerUsec);
    sd_bus_message_unref(call);
    if (r < 0) {
        t.hostAnswered = true;
        t.watcherKnowsHost = false;
        updateHost(t);
    }
}

bool isHostName(const char* name) {
    for (const char* prefix : kHostNamePrefixes) {
        if (name && std::strncmp(name, prefix, std::strlen(prefix)) == 0) return true;
    }
    return false;
}

int onNames(sd_bus_message* m, void* userdata, sd_bus_error* /*error*/) {
    Tray& t = *static_cast<Tray*>(userdata);
    if (sd_bus_message_is_method_error(m, nullptr)) return 0;
    std::set<std::string> names;
    int r = sd_bus_message_enter_container(m, 'a', "s");
    const char* name = nullptr;
    while (r > 0 && (r = sd_bus_message_read(m, "s", &name)) > 0) {
        if (isHostName(name)) names.insert(name);
    }
    if (r < 0) return 0;
    t.hostNames = std::move(names);
    t.hostsNamed = !t.hostNames.empty();
    updateHost(t);
    return 0;
}

void listHostNames(Tray& t) {
    sd_bus_call_method_async(t.bus, nullptr, kBus, kBusPath, kBus, "ListNames", onNames, &t, "");
}

// What the watcher says and which hosts are on the bus, asked again.
void refreshHost(Tray& t) {
    queryHost(t);
    listHostNames(t);
}

int onHostChanged(sd_bus_message* /*m*/, void* userdata, sd_bus_error* /*error*/) {
    refreshHost(*static_cast<Tray*>(userdata));
    return 0;
}

// NameOwnerChanged of a name, when it really comes from the bus: a sender name cannot be forged.
bool readOwnerChange(sd_bus_message* m, const char** newOwner) {
    const char* sender = sd_bus_message_get_sender(m);
    const char* name = nullptr;
    const char* oldOwner = nullptr;
    return sender != nullptr && std::strcmp(sender, kBus) == 0 &&
           sd_bus_message_read(m, "sss", &name, &oldOwner, newOwner) >= 0;
}

// A tray host that starts again (the panel restarted) has forgotten the item.
int onWatcherOwnerChanged(sd_bus_message* m, void* userdata, sd_bus_error* /*error*/) {
    Tray& t = *static_cast<Tray*>(userdata);
    const char* newOwner = nullptr;
    if (!readOwnerChange(m, &newOwner)) return 0;
    if (newOwner && *newOwner) {
        registerItem(t);
        refreshHost(t);
    } else {
        t.hostAnswered = true;
        t.watcherKnowsHost = false;
        updateHost(t);
    }
    return 0;
}

// A tray host's name that comes or goes.
int onHostOwnerChanged(sd_bus_message* m, void* userdata, sd_bus_error* /*error*/) {
    Tray& t = *static_cast<Tray*>(userdata);
    const char* sender = sd_bus_message_get_sender(m);
    const char* name = nullptr;
    const char* oldOwner = nullptr;
    const char* newOwner = nullptr;
    if (sender == nullptr || std::strcmp(sender, kBus) != 0 ||
        sd_bus_message_read(m, "sss", &name, &oldOwner, &newOwner) < 0 || !isHostName(name)) {
        return 0;
    }
    if (newOwner && *newOwner) {
        t.hostNames.insert(name);
        t.hostsNamed = true;
        queryHost(t);  // a new host registers with the watcher
    } else {
        t.hostNames.erase(name);
    }
    updateHost(t);
    return 0;
}

int onNotifierOwnerChanged(sd_bus_message* m, void* userdata, sd_bus_error* /*error*/) {
    const char* newOwner = nullptr;
    if (readOwnerChange(m, &newOwner)) static_cast<Tray*>(userdata)->notifier = newOwner;
    return 0;
}

// The answer to GetNameOwner for the notification service, unless an owner change came first.
int onNotifierOwner(sd_bus_message* m, void* userdata, sd_bus_error* /*error*/) {
    Tray& t = *static_cast<Tray*>(userdata);
    const char* owner = nullptr;
    if (t.notifier.empty() && !sd_bus_message_is_method_error(m, nullptr) &&
        sd_bus_message_read(m, "s", &owner) >= 0 && owner) {
        t.notifier = owner;
    }
    return 0;
}

// A click on the balloon: taken only from the notification service's owner, whether it was sent
// to everyone or to this connection alone.
int onActionInvoked(sd_bus_message* m, void* userdata, sd_bus_error* /*error*/) {
    const Tray& t = *static_cast<const Tray*>(userdata);
    const char* sender = sd_bus_message_get_sender(m);
    if (sender == nullptr || t.notifier.empty() || t.notifier != sender) return 0;
    std::uint32_t id = 0;
    const char* action = nullptr;
    if (sd_bus_message_read(m, "us", &id, &action) < 0) return 0;
    if (id != 0 && id == t.balloonId) balloonClicked.exchange(true);
    return 0;
}

int onNotified(sd_bus_message* m, void* userdata, sd_bus_error* /*error*/) {
    Tray& t = *static_cast<Tray*>(userdata);
    if (sd_bus_message_is_method_error(m, nullptr)) return 0;  // no notification server
    std::uint32_t id = 0;
    if (sd_bus_message_read(m, "u", &id) >= 0) t.balloonId = id;
    return 0;
}

bool watcherPresent(sd_bus* bus) {
    sd_bus_message* call = nullptr;
    sd_bus_message* reply = nullptr;
    sd_bus_error error = SD_BUS_ERROR_NULL;
    int present = 0;
    int r = sd_bus_message_new_method_call(bus, &call, kBus, kBusPath, kBus, "NameHasOwner");
    if (r >= 0) r = sd_bus_message_append(call, "s", kWatcher);
    if (r >= 0) r = sd_bus_call(bus, call, kBusAnswerUsec, &error, &reply);
    if (r >= 0) r = sd_bus_message_read(reply, "b", &present);
    sd_bus_message_unref(reply);
    sd_bus_message_unref(call);
    sd_bus_error_free(&error);
    return r >= 0 && present;
}

std::string signalMatch(const char* sender, const char* path, const char* interface,
                        const char* member, const char* arg0 = nullptr) {
    std::string rule = std::string("type='signal',sender='") + sender + "',path='" + path +
                       "',interface='" + interface + "',member='" + member + "'";
    if (arg0) rule += std::string(",arg0='") + arg0 + "'";
    return rule;
}

int publish(Tray& t) {
    const std::string wanted = "org.kde.StatusNotifierItem-" + std::to_string(getpid()) + "-1";
    if (sd_bus_request_name(t.bus, wanted.c_str(), 0) >= 0) {
        t.service = wanted;
    } else {
        const char* unique = nullptr;
        int r = sd_bus_get_unique_name(t.bus, &unique);
        if (r < 0) return r;
        t.service = unique;
    }
    int r = sd_bus_add_object_vtable(t.bus, nullptr, kItemPath, kItemInterface, kItemVtable, &t);
    if (r < 0) return r;
    t.menu.bus = t.bus;
    t.menu.path = kMenuPath;
    r = dbusmenu::publish(t.menu);
    if (r < 0) return r;
    r = sd_bus_add_match(t.bus, nullptr,
                         signalMatch(kBus, kBusPath, kBus, "NameOwnerChanged", kWatcher).c_str(),
                         onWatcherOwnerChanged, &t);
    if (r < 0) return r;
    r = sd_bus_add_match(
        t.bus, nullptr,
        signalMatch(kBus, kBusPath, kBus, "NameOwnerChanged", kNotifications).c_str(),
        onNotifierOwnerChanged, &t);
    if (r < 0) return r;
    // Hosts' names lie in these namespaces; the rest of the bus's traffic never wakes the tray.
    for (const char* space : {"org.kde", "org.freedesktop"}) {
        const std::string rule = signalMatch(kBus, kBusPath, kBus, "NameOwnerChanged") +
                                 ",arg0namespace='" + space + "'";
        r = sd_bus_add_match(t.bus, nullptr, rule.c_str(), onHostOwnerChanged, &t);
        if (r < 0) return r;
    }
    for (const char* member : {"StatusNotifierHostRegistered", "StatusNotifierHostUnregistered"}) {
        r = sd_bus_add_match(t.bus, nullptr,
                             signalMatch(kWatcher, kWatcherPath, kWatcher, member).c_str(),
                             onHostChanged, &t);
        if (r < 0) return r;
    }
    return sd_bus_add_match(
        t.bus, nullptr,
        signalMatch(kNotifications, kNotificationsPath, kNotifications, "ActionInvoked").c_str(),
        onActionInvoked, &t);
}

void closeBalloon(Tray& t) {
    if (!t.bus || t.balloonId == 0) return;
    sd_bus_message* m = nullptr;
    int r = sd_bus_message_new_method_call(t.bus, &m, kNotifications, kNotificationsPath,
                                           kNotifications, "CloseNotification");
    if (r >= 0) r = sd_bus_message_append(m, "u", t.balloonId);
    if (r >= 0) r = sd_bus_message_set_expect_reply(m, 0);
    if (r >= 0) r = sd_bus_message_set_auto_start(m, 0);
    if (r >= 0) sd_bus_send(t.bus, m, nullptr);
    sd_bus_message_unref(m);
}

}  // namespace

bool createTray(const std::string& tooltip, const TrayTexts& texts, const std::uint8_t* rgba,
                int width, int height) {
    std::unique_ptr<Tray>& slot = current();
    if (slot) return true;
    auto t = std::make_unique<Tray>();
    int r = sd_bus_open_user_with_description(&t->bus, "brevane-tray");
    if (r < 0) {
        t->bus = nullptr;
        core::logInfo("tray: no session bus" + errText(r));
        return false;
    }
    if (!watcherPresent(t->bus)) {
        core::logInfo("tray: no StatusNotifierWatcher on the session bus");
        return false;
    }
    t->tooltip = tooltip;
    t->menu.texts = texts;
    t->icons = trayicon::iconSizes(rgba, width, height);
    r = publish(*t);
    if (r < 0) {
        core::logWarn("tray: cannot publish the icon" + errText(r));
        return false;
    }
    // Asked after the matches are in place, so that no later change is missed; the answers come
    // through serviceTray, and the frame loop never waits for another program.
    sd_bus_call_method_async(t->bus, nullptr, kBus, kBusPath, kBus, "GetNameOwner", onNotifierOwner,
                             t.get(), "s", kNotifications);
    refreshHost(*t);
    registerItem(*t);
    slot = std::move(t);
    return true;
}

void setTrayTexts(const TrayTexts& texts) {
    if (Tray* t = current().get()) dbusmenu::setTexts(t->menu, texts);
}

bool trayAvailable() {
    const Tray* t = current().get();
    return t && t->bus && t->hostRegistered;
}

void showBalloon(const std::string& title, const std::string& text) {
    Tray* t = current().get();
    if (!t || !t->bus) return;
    sd_bus_message* m = nullptr;
    int r = sd_bus_message_new_method_call(t->bus, &m, kNotifications, kNotificationsPath,
                                           kNotifications, "Notify");
    if (r >= 0) {
        // Replacing the previous one keeps a single balloon, whose click is the one that counts.
        r = sd_bus_message_append(m, "susss", "Brevane Launcher", t->balloonId, "", title.c_str(),
                                  text.c_str());
    }
    if (r >= 0) r = sd_bus_message_append(m, "as", 2, "default", t->menu.texts.open.c_str());
    if (r >= 0) r = sd_bus_message_open_container(m, 'a', "{sv}");
    if (r >= 0) r = sd_bus_message_append(m, "{sv}", "urgency", "y", 1);
    if (r >= 0 && !t->icons.empty()) {
        // The tray icon goes with the text; a copy of at most 64 pixels keeps the message small.
        const trayicon::Image* icon = &t->icons.front();
        for (const trayicon::Image& candidate : t->icons) {
            if (std::max(candidate.width, candidate.height) <= 64) {
                icon = &candidate;
                break;
            }
        }
        r = sd_bus_message_open_container(m, 'e', "sv");
        if (r >= 0) r = sd_bus_message_append(m, "s", "image-data");
        if (r >= 0) r = sd_bus_message_open_container(m, 'v', "(iiibiiay)");
        if (r >= 0) r = sd_bus_message_open_container(m, 'r', "iiibiiay");
        if (r >= 0) {
            r = sd_bus_message_append(m, "iiibii", icon->width, icon->height, icon->width * 4, 1, 8,
                                      4);
        }
        if (r >= 0) r = sd_bus_message_append_array(m, 'y', icon->rgba.data(), icon->rgba.size());
        for (int i = 0; i < 3 && r >= 0; ++i)
            r = sd_bus_message_close_container(m);
    }
    if (r >= 0) r = sd_bus_message_close_container(m);
    if (r >= 0) r = sd_bus_message_append(m, "i", -1);
    if (r >= 0) r = sd_bus_call_async(t->bus, nullptr, m, onNotified, t, 0);
    if (r < 0) core::logWarn("tray: cannot show a notification" + errText(r));
    sd_bus_message_unref(m);
}

void serviceTray() {
    Tray* t = current().get();
    if (!t || !t->bus) return;
    for (int i = 0; i < kMaxDispatch; ++i) {
        int r = sd_bus_process(t->bus, nullptr);
        if (r == 0) break;
        if (r < 0) {
            // The session bus went away; the icon with it. What was already set stays set.
            core::logWarn("tray: session bus connection lost" + errText(r));
            sd_bus_close_unref(t->bus);
            t->bus = nullptr;
            t->menu.bus = nullptr;
            break;
        }
    }
}

void destroyTray() {
    std::unique_ptr<Tray>& slot = current();
    if (!slot) return;
    closeBalloon(*slot);
    slot.reset();
}

}  // namespace platform
