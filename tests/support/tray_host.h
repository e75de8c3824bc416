#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include <systemd/sd-bus.h>

// The desktop side of the tray protocols for tests: a StatusNotifierWatcher, a notification server
// and a client that calls into the item, each on its own connection to a private bus. Everything
// runs on the test's thread through process().
namespace testsupport {

struct BusDeleter {
    void operator()(sd_bus* bus) const { sd_bus_flush_close_unref(bus); }
};
using BusPtr = std::unique_ptr<sd_bus, BusDeleter>;

struct MessageDeleter {
    void operator()(sd_bus_message* m) const { sd_bus_message_unref(m); }
};
using MessagePtr = std::unique_ptr<sd_bus_message, MessageDeleter>;

// A client connection to the bus at address; null on failure.
BusPtr connectBus(const std::string& address);

class TestWatcher {
  public:
    struct Registration {
        std::string service;
        std::string sender;
    };

    explicit TestWatcher(std::string address) : address_(std::move(address)) {}
    // Takes the watcher's name on a fresh connection; stop() gives it up by disconnecting.
    bool start();
    void stop() { bus_.reset(); }
    sd_bus* bus() const { return bus_.get(); }
    const std::vector<Registration>& registrations() const { return registrations_; }
    // Whether a tray host is registered, as the watcher's property says (true from the start);
    // a change is announced with StatusNotifierHostRegistered or ...Unregistered.
    void setHostRegistered(bool registered);
    bool hostRegistered() const { return hostRegistered_; }

  private:
    static int onRegisterItem(sd_bus_message* m, void* userdata, sd_bus_error* error);
    static int getProperty(sd_bus* bus, const char* path, const char* interface,
                           const char* property, sd_bus_message* reply, void* userdata,
                           sd_bus_error* error);

    std::string address_;
    BusPtr bus_;
    std::vector<Registration> registrations_;
    bool hostRegistered_ = true;
};

class TestNotificationServer {
  public:
    struct Notification {
        std::string appName;
        std::uint32_t replacesId = 0;
        std::string summary;
        std::string body;
        std::vector<std::string> actions;
        std::vector<std::string> hints;
        int imageWidth = 0;  // of the "image-data" hint
        int imageHeight = 0;
        std::size_t imageBytes = 0;
        std::uint32_t id = 0;  // as answered
    };

    explicit TestNotificationServer(std::string address) : address_(std::move(address)) {}
    bool start();
    sd_bus* bus() const { return bus_.get(); }
    const std::vector<Notification>& received() const { return received_; }
    const std::vector<std::uint32_t>& closed() const { return closed_; }
    // What a notification server sends when the user clicks a notification.
    bool emitActionInvoked(std::uint32_t id, const std::string& action);

  private:
    static int onNotify(sd_bus_message* m, void* userdata, sd_bus_error* error);
    static int onClose(sd_bus_message* m, void* userdata, sd_bus_error* error);
    static int onCapabilities(sd_bus_message* m, void* userdata, sd_bus_error* error);
    static int onServerInformation(sd_bus_message* m, void* userdata, sd_bus_error* error);

    std::string address_;
    BusPtr bus_;
    std::uint32_t nextId_ = 41;
    std::vector<Notification> received_;
    std::vector<std::uint32_t> closed_;
};

// Where the reply to a call sent with sendCall lands while the test pumps the buses.
struct PendingReply {
    MessagePtr reply;
    bool done = false;
};

MessagePtr newMethodCall(sd_bus* bus, const std::string& destination, const char* path,
                         const char* interface, const char* member);
// Sends call (built on bus) without waiting for the reply.
std::shared_ptr<PendingReply> sendCall(sd_bus* bus, sd_bus_message* call);
// org.freedesktop.DBus.Peer.Ping to destination: once answered, destination has handled every
// message bus sent it before.
std::shared_ptr<PendingReply> sendPing(sd_bus* bus, const std::string& destination);

// Dispatches everything queued on bus without waiting.
void processBus(sd_bus* bus);

// An ActionInvoked signal sent from the connection bus to destination alone (empty: to everyone),
// as any program on the session bus can send one.
bool sendActionInvoked(sd_bus* bus, const std::string& destination, std::uint32_t id,
                       const std::string& action);

}  // namespace testsupport
