#include "tests/support/tray_host.h"

namespace testsupport {

namespace {

constexpr const char* kWatcher = "org.kde.StatusNotifierWatcher";
constexpr const char* kNotifications = "org.freedesktop.Notifications";
constexpr const char* kNotificationsPath = "/org/freedesktop/Notifications";

int onRegisterHost(sd_bus_message* m, void* /*userdata*/, sd_bus_error* /*error*/) {
    return sd_bus_reply_method_return(m, "");
}

}  // namespace

BusPtr connectBus(const std::string& address) {
    sd_bus* bus = nullptr;
    if (sd_bus_new(&bus) < 0) return nullptr;
    BusPtr owned(bus);
    if (sd_bus_set_address(bus, address.c_str()) < 0 || sd_bus_set_bus_client(bus, 1) < 0 ||
        sd_bus_start(bus) < 0) {
        return nullptr;
    }
    return owned;
}

void processBus(sd_bus* bus) {
    if (!bus) return;
    while (sd_bus_process(bus, nullptr) > 0) {
    }
}

int TestWatcher::getProperty(sd_bus* /*bus*/, const char* /*path*/, const char* /*interface*/,
                             const char* property, sd_bus_message* reply, void* userdata,
                             sd_bus_error* /*error*/) {
    const auto* self = static_cast<const TestWatcher*>(userdata);
    const std::string p = property;
    if (p == "IsStatusNotifierHostRegistered") {
        return sd_bus_message_append(reply, "b", self->hostRegistered_ ? 1 : 0);
    }
    if (p == "ProtocolVersion") return sd_bus_message_append(reply, "i", 0);
    int r = sd_bus_message_open_container(reply, 'a', "s");
    for (const auto& reg : self->registrations_) {
        if (r >= 0) r = sd_bus_message_append(reply, "s", reg.service.c_str());
    }
    if (r < 0) return r;
    return sd_bus_message_close_container(reply);
}

void TestWatcher::setHostRegistered(bool registered) {
    hostRegistered_ = registered;
    if (!bus_) return;
    sd_bus_emit_signal(
        bus_.get(), "/StatusNotifierWatcher", kWatcher,
        registered ? "StatusNotifierHostRegistered" : "StatusNotifierHostUnregistered", "");
}

int TestWatcher::onRegisterItem(sd_bus_message* m, void* userdata, sd_bus_error* /*error*/) {
    auto* self = static_cast<TestWatcher*>(userdata);
    const char* service = nullptr;
    int r = sd_bus_message_read(m, "s", &service);
    if (r < 0) return r;
    const char* sender = sd_bus_message_get_sender(m);
    self->registrations_.push_back({service, sender ? sender : ""});
    sd_bus_emit_signal(self->bus(), "/StatusNotifierWatcher", kWatcher,
                       "StatusNotifierItemRegistered", "s", service);
    return sd_bus_reply_method_return(m, "");
}

bool TestWatcher::start() {
    registrations_.clear();
    static const sd_bus_vtable vtable[] = {
        SD_BUS_VTABLE_START(0),
        SD_BUS_METHOD("RegisterStatusNotifierItem", "s", "", TestWatcher::onRegisterItem,
                      SD_BUS_VTABLE_UNPRIVILEGED),
        SD_BUS_METHOD("RegisterStatusNotifierHost", "s", "", onRegisterHost,
                      SD_BUS_VTABLE_UNPRIVILEGED),
        SD_BUS_PROPERTY("RegisteredStatusNotifierItems", "as", TestWatcher::getProperty, 0, 0),
        SD_BUS_PROPERTY("IsStatusNotifierHostRegistered", "b", TestWatcher::getProperty, 0, 0),
        SD_BUS_PROPERTY("ProtocolVersion", "i", TestWatcher::getProperty, 0, 0),
        SD_BUS_SIGNAL("StatusNotifierItemRegistered", "s", 0),
        SD_BUS_SIGNAL("StatusNotifierItemUnregistered", "s", 0),
        SD_BUS_SIGNAL("StatusNotifierHostRegistered", "", 0),
        SD_BUS_SIGNAL("StatusNotifierHostUnregistered", "", 0),
        SD_BUS_VTABLE_END,
    };
    bus_ = connectBus(address_);
    if (!bus_) return false;
    if (sd_bus_add_object_vtable(bus_.get(), nullptr, "/StatusNotifierWatcher", kWatcher, vtable,
                                 this) < 0) {
        return false;
    }
    return sd_bus_request_name(bus_.get(), kWatcher, 0) >= 0;
}

int TestNotificationServer::onNotify(sd_bus_message* m, void* userdata, sd_bus_error* /*error*/) {
    auto* self = static_cast<TestNotificationServer*>(userdata);
    Notification n;
    const char* appName = nullptr;
    const char* icon = nullptr;
    const char* summary = nullptr;
    const char* body = nullptr;
    int r = sd_bus_message_read(m, "susss", &appName, &n.replacesId, &icon, &summary, &body);
    if (r < 0) return r;
    n.appName = appName;
    n.summary = summary;
    n.body = body;
    char** actions = nullptr;
    r = sd_bus_message_read_strv(m, &actions);
    if (r < 0) return r;
    for (char** p = actions; p && *p; ++p) {
        n.actions.emplace_back(*p);
        free(*p);
    }
    free(actions);
    r = sd_bus_message_enter_container(m, 'a', "{sv}");
    while (r >= 0) {
        r = sd_bus_message_enter_container(m, 'e', "sv");
        if (r <= 0) break;
        const char* key = nullptr;
        r = sd_bus_message_read(m, "s", &key);
        if (r < 0) return r;
        n.hints.emplace_back(key);
        if (n.hints.back() == "image-data") {
            r = sd_bus_message_enter_container(m, 'v', "(iiibiiay)");
            if (r >= 0) r = sd_bus_message_enter_container(m, 'r', "iiibiiay");
            int rowstride = 0, alpha = 0, bits = 0, channels = 0;
            if (r >= 0) {
                r = sd_bus_message_read(m, "iiibii", &n.imageWidth, &n.imageHeight, &rowstride,
                                        &alpha, &bits, &channels);
            }
            const void* data = nullptr;
            if (r >= 0) r = sd_bus_message_read_array(m, 'y', &data, &n.imageBytes);
            if (r >= 0) r = sd_bus_message_exit_container(m);
            if (r >= 0) r = sd_bus_message_exit_container(m);
        } else {
            r = sd_bus_message_skip(m, "v");
        }
        if (r >= 0) r = sd_bus_message_exit_container(m);
    }
    if (r < 0) return r;
    n.id = n.replacesId != 0 ? n.replacesId : self->nextId_++;
    self->received_.push_back(n);
    return sd_bus_reply_method_return(m, "u", n.id);
}

int TestNotificationServer::onClose(sd_bus_message* m, void* userdata, sd_bus_error* /*error*/) {
    auto* self = static_cast<TestNotificationServer*>(userdata);
    std::uint32_t id = 0;
    int r = sd_bus_message_read(m, "u", &id);
    if (r < 0) return r;
    self->closed_.push_back(id);
    return sd_bus_reply_method_return(m, "");
}

int TestNotificationServer::onCapabilities(sd_bus_message* m, void* /*userdata*/,
                                           sd_bus_error* /*error*/) {
    return sd_bus_reply_method_return(m, "as", 2, "actions", "body");
}

int TestNotificationServer::onServerInformation(sd_bus_message* m, void* /*userdata*/,
                                                sd_bus_error* /*error*/) {
    return sd_bus_reply_method_return(m, "ssss", "test", "brevane", "1", "1.2");
}

bool TestNotificationServer::start() {
    static const sd_bus_vtable vtable[] = {
        SD_BUS_VTABLE_START(0),
        SD_BUS_METHOD("Notify", "susssasa{sv}i", "u", TestNotificationServer::onNotify,
                      SD_BUS_VTABLE_UNPRIVILEGED),
        SD_BUS_METHOD("CloseNotification", "u", "", TestNotificationServer::onClose,
                      SD_BUS_VTABLE_UNPRIVILEGED),
        SD_BUS_METHOD("GetCapabilities", "", "as", TestNotificationServer::onCapabilities,
                      SD_BUS_VTABLE_UNPRIVILEGED),
        SD_BUS_METHOD("GetServerInformation", "", "ssss",
                      TestNotificationServer::onServerInformation, SD_BUS_VTABLE_UNPRIVILEGED),
        SD_BUS_SIGNAL("NotificationClosed", "uu", 0),
        SD_BUS_SIGNAL("ActionInvoked", "us", 0),
        SD_BUS_VTABLE_END,
    };
    bus_ = connectBus(address_);
    if (!bus_) return false;
    if (sd_bus_add_object_vtable(bus_.get(), nullptr, kNotificationsPath, kNotifications, vtable,
                                 this) < 0) {
        return false;
    }
    return sd_bus_request_name(bus_.get(), kNotifications, 0) >= 0;
}

bool TestNotificationServer::emitActionInvoked(std::uint32_t id, const std::string& action) {
    return sendActionInvoked(bus_.get(), "", id, action);
}

bool sendActionInvoked(sd_bus* bus, const std::string& destination, std::uint32_t id,
                       const std::string& action) {
    sd_bus_message* m = nullptr;
    int r = sd_bus_message_new_signal(bus, &m, kNotificationsPath, kNotifications, "ActionInvoked");
    MessagePtr owned(m);
    if (r >= 0) r = sd_bus_message_append(m, "us", id, action.c_str());
    if (r >= 0 && !destination.empty()) r = sd_bus_message_set_destination(m, destination.c_str());
    if (r >= 0) r = sd_bus_send(bus, m, nullptr);
    return r >= 0;
}

namespace {

int onReply(sd_bus_message* m, void* userdata, sd_bus_error* /*error*/) {
    auto& pending = *static_cast<std::shared_ptr<PendingReply>*>(userdata);
    pending->reply.reset(sd_bus_message_ref(m));
    pending->done = true;
    return 0;
}

}  // namespace

MessagePtr newMethodCall(sd_bus* bus, const std::string& destination, const char* path,
                         const char* interface, const char* member) {
    sd_bus_message* m = nullptr;
    if (sd_bus_message_new_method_call(bus, &m, destination.c_str(), path, interface, member) < 0) {
        return nullptr;
    }
    return MessagePtr(m);
}

std::shared_ptr<PendingReply> sendCall(sd_bus* bus, sd_bus_message* call) {
    auto pending = std::make_shared<PendingReply>();
    // The slot (owned by the bus) keeps its own reference, so a caller may give up early.
    auto* held = new std::shared_ptr<PendingReply>(pending);
    sd_bus_slot* slot = nullptr;
    if (!call || sd_bus_call_async(bus, &slot, call, onReply, held, 0) < 0) {
        delete held;
        pending->done = true;
        return pending;
    }
    sd_bus_slot_set_destroy_callback(
        slot, [](void* p) { delete static_cast<std::shared_ptr<PendingReply>*>(p); });
    sd_bus_slot_set_floating(slot, 1);
    sd_bus_slot_unref(slot);
    return pending;
}

std::shared_ptr<PendingReply> sendPing(sd_bus* bus, const std::string& destination) {
    MessagePtr call = newMethodCall(bus, destination, "/", "org.freedesktop.DBus.Peer", "Ping");
    return sendCall(bus, call.get());
}

}  // namespace testsupport
