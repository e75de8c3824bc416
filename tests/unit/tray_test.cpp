/*
 * Tests the Linux tray icon, its menu and its notifications over D-Bus, with the desktop's side
 * played by test objects on a private bus. A request leaves through caller_, the tray handles it
 * in serviceTray, and its effect shows in a reply, in a signal or in one of the global request
 * flags. Nearly everything shares one thread, so waiting means pumping all the connections in
 * turn. Most tests go through createTray first, which also learns the names under which the tray
 * is reached. Before checking that nothing happened, a test sends a ping, so that the tray has
 * surely seen the message in question.
 */
#include "platform/tray.h"

#include <atomic>
#include <chrono>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "tests/support/app_env.h"
#include "tests/support/child_process.h"
#include "tests/support/private_bus.h"
#include "tests/support/scoped_env.h"
#include "tests/support/tray_host.h"

namespace {

using testsupport::MessagePtr;

constexpr const char* kItemPath = "/StatusNotifierItem";
constexpr const char* kItemInterface = "org.kde.StatusNotifierItem";
// Hosts learn this path from the item's Menu property, which is checked against it below.
constexpr const char* kMenuPath = "/MenuBar";
constexpr const char* kMenuInterface = "com.canonical.dbusmenu";

// The labels as the launcher passes them in, in English and in Polish.
const platform::TrayTexts kEnglish{"Play", "Open", "Quit"};
const platform::TrayTexts kPolish{"Graj", "Otwórz", "Zakończ"};

platform::TrayTexts texts() {
    return kEnglish;
}

struct MenuEntry {
    std::int32_t id = 0;
    std::map<std::string, std::string> props;  // booleans as "true" / "false"
};

// The part of a GetLayout reply that the tests look at: the root and one level below it, which is
// as deep as this menu goes.
struct Layout {
    std::uint32_t revision = 0;
    MenuEntry root;
    std::vector<MenuEntry> children;
};

// Reads the a{sv} at the message's current position and leaves the position just behind it, so the
// caller can go on with the next field. Returns a negative value on failure, like the sd-bus calls
// it is made of.
int readProps(sd_bus_message* m, MenuEntry& entry) {
    int r = sd_bus_message_enter_container(m, 'a', "{sv}");
    while (r >= 0) {
        r = sd_bus_message_enter_container(m, 'e', "sv");
        // sd-bus returns 0 at the end of an array and a negative value on an error; both end the
        // loop and are told apart after it.
        if (r <= 0) break;
        const char* key = nullptr;
        char type = 0;
        const char* contents = nullptr;
        r = sd_bus_message_read(m, "s", &key);
        // For a variant, contents receives the signature of the value inside, which decides how it
        // can be read.
        if (r >= 0) r = sd_bus_message_peek_type(m, &type, &contents);
        if (r >= 0 && std::string(contents) == "s") {
            const char* value = nullptr;
            r = sd_bus_message_read(m, "v", "s", &value);
            if (r >= 0) entry.props[key] = value;
        } else if (r >= 0 && std::string(contents) == "b") {
            // sd-bus stores a boolean as an int; a bool here would be too small for what it
            // writes.
            int value = 0;
            r = sd_bus_message_read(m, "v", "b", &value);
            if (r >= 0) entry.props[key] = value ? "true" : "false";
        } else if (r >= 0) {
            // Values of other types are kept as "?", so a test can still see that the key was
            // sent.
            r = sd_bus_message_skip(m, "v");
            entry.props[key] = "?";
        }
        if (r >= 0) r = sd_bus_message_exit_container(m);
    }
    if (r < 0) return r;
    return sd_bus_message_exit_container(m);
}

// Reads the reply's u(ia{sv}av). Each step runs only if the ones before it succeeded, so the first
// error is what comes back.
int readLayout(sd_bus_message* m, Layout& layout) {
    int r = sd_bus_message_read(m, "u", &layout.revision);
    if (r >= 0) r = sd_bus_message_enter_container(m, 'r', "ia{sv}av");
    if (r >= 0) r = sd_bus_message_read(m, "i", &layout.root.id);
    if (r >= 0) r = readProps(m, layout.root);
    if (r >= 0) r = sd_bus_message_enter_container(m, 'a', "v");
    while (r >= 0) {
        // The children are an array of variants, each of which wraps one (ia{sv}av) node, so two
        // containers are opened per child.
        r = sd_bus_message_enter_container(m, 'v', "(ia{sv}av)");
        if (r <= 0) break;
        MenuEntry child;
        r = sd_bus_message_enter_container(m, 'r', "ia{sv}av");
        if (r >= 0) r = sd_bus_message_read(m, "i", &child.id);
        if (r >= 0) r = readProps(m, child);
        // A child's own children are passed over, but they must be read past, or the struct cannot
        // be left.
        if (r >= 0) r = sd_bus_message_skip(m, "av");
        // One exit for the struct and one for the variant around it.
        if (r >= 0) r = sd_bus_message_exit_container(m);
        if (r >= 0) r = sd_bus_message_exit_container(m);
        layout.children.push_back(child);
    }
    // 0 here is the normal end of the array. The outer containers stay open because nothing more
    // is read from the reply.
    return r;
}

struct Pixmap {
    int width = 0;
    int height = 0;
    std::vector<std::uint8_t> bytes;
};

// The outer variant comes from Properties.Get, which wraps each value it returns in one.
int readPixmaps(sd_bus_message* m, std::vector<Pixmap>& out) {
    int r = sd_bus_message_enter_container(m, 'v', "a(iiay)");
    if (r >= 0) r = sd_bus_message_enter_container(m, 'a', "(iiay)");
    while (r >= 0) {
        r = sd_bus_message_enter_container(m, 'r', "iiay");
        if (r <= 0) break;
        Pixmap p;
        const void* data = nullptr;
        size_t size = 0;
        r = sd_bus_message_read(m, "ii", &p.width, &p.height);
        if (r >= 0) r = sd_bus_message_read_array(m, 'y', &data, &size);
        if (r >= 0) {
            const auto* bytes = static_cast<const std::uint8_t*>(data);
            // The array read points into the message's own memory, so the bytes are copied to
            // outlive the reply.
            p.bytes.assign(bytes, bytes + size);
            r = sd_bus_message_exit_container(m);
        }
        out.push_back(p);
    }
    return r;
}

// 128 x 128, every pixel (10, 20, 30, 200) except the first, (1, 2, 3, 4).
std::vector<std::uint8_t> makeIcon() {
    std::vector<std::uint8_t> rgba;
    for (int i = 0; i < 128 * 128; ++i)
        rgba.insert(rgba.end(), {10, 20, 30, 200});
    // The odd first pixel has four different values, which makes the order of the channels
    // visible, and a low alpha, which shows whether scaling weighs colours by it.
    rgba[0] = 1;
    rgba[1] = 2;
    rgba[2] = 3;
    rgba[3] = 4;
    return rgba;
}

// exchange reads and clears in one step, so a check also resets the flags for the next one.
// Returning all four lets a test notice a flag that should have stayed down.
std::map<std::string, bool> takeFlags() {
    return {{"play", platform::trayPlayRequested.exchange(false)},
            {"open", platform::trayOpenRequested.exchange(false)},
            {"quit", platform::trayQuitRequested.exchange(false)},
            {"balloon", platform::balloonClicked.exchange(false)}};
}

// An empty name gives the map with no flag set.
std::map<std::string, bool> onlyFlag(const std::string& name) {
    std::map<std::string, bool> flags = {
        {"play", false}, {"open", false}, {"quit", false}, {"balloon", false}};
    if (!name.empty()) flags[name] = true;
    return flags;
}

// A private session bus with a tray host and a notification server on it; the tray under test
// and the host side all run on this thread, pumped until what the test waits for has happened.
class TrayTest : public testsupport::AppEnvTest {
  protected:
    void SetUp() override {
        ASSERT_FALSE(bus_.address().empty()) << "dbus-daemon did not start";
        ASSERT_TRUE(watcher_.start());
        ASSERT_TRUE(notifications_.start());
        caller_ = testsupport::connectBus(bus_.address());
        ASSERT_TRUE(caller_);
        // The flags are globals of the process; one left over from an earlier test would look like
        // a click in this one.
        takeFlags();
    }

    void TearDown() override {
        // Has to happen here, while the bus still runs: the members, bus_ among them, are
        // destroyed after TearDown.
        platform::destroyTray();
        takeFlags();
    }

    // One turn for each side. None of them may wait for another in a blocking call, as the other
    // gets its turn only when this thread returns here.
    void pumpOnce() {
        platform::serviceTray();
        testsupport::processBus(watcher_.bus());
        testsupport::processBus(notifications_.bus());
        testsupport::processBus(caller_.get());
    }

    // The condition is looked at after each round, so the connections are pumped at least once
    // even if it already holds.
    bool pumpUntil(const std::function<bool()>& done, int timeoutMs = 10000) {
        return testsupport::waitFor(timeoutMs, [&] {
            pumpOnce();
            return done();
        });
    }

    // The tray asks the watcher at once whether a host shows it: the desktop side answers from
    // a thread of its own meanwhile, as it would from its own process.
    bool createTrayAnswered() {
        std::atomic<bool> created{false};
        std::thread desktop([&] {
            while (!created) {
                // An sd-bus connection must not be used by two threads at once. Until the join
                // below, the watcher's belongs to this thread, and the main thread leaves it
                // alone.
                testsupport::processBus(watcher_.bus());
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            }
        });
        const bool ok = platform::createTray("Brevane Launcher", texts(), icon_.data(), 128, 128);
        // Set whether or not the creation worked; otherwise the thread would never stop and join
        // would hang.
        created = true;
        desktop.join();
        return ok;
    }

    // Besides creating the tray, this waits for its registration and keeps two names: service_ for
    // method calls, and the sender's connection name for pings and directly addressed signals. A
    // failed ASSERT in here leaves only this helper, not the test that called it.
    void createTray() {
        ASSERT_TRUE(createTrayAnswered());
        ASSERT_TRUE(pumpUntil([&] { return !watcher_.registrations().empty(); }));
        service_ = watcher_.registrations().back().service;
        trayConnection_ = watcher_.registrations().back().sender;
    }

    // The call is sent without blocking, then everything is pumped until the answer is in. The
    // tray answers on this same thread, so a blocking call would wait for a reply that nobody gets
    // to write.
    MessagePtr call(const MessagePtr& m) {
        auto pending = testsupport::sendCall(caller_.get(), m.get());
        EXPECT_TRUE(pumpUntil([&] { return pending->done; }));
        return std::move(pending->reply);
    }

    MessagePtr newCall(const char* path, const char* interface, const char* member) {
        return testsupport::newMethodCall(caller_.get(), service_, path, interface, member);
    }

    // Get answers with a variant around the value, which is why the readers of its reply start by
    // opening a "v".
    MessagePtr getProperty(const char* path, const char* interface, const char* name) {
        MessagePtr m = newCall(path, "org.freedesktop.DBus.Properties", "Get");
        sd_bus_message_append(m.get(), "ss", interface, name);
        return call(m);
    }

    std::string stringProperty(const char* name) {
        MessagePtr reply = getProperty(kItemPath, kItemInterface, name);
        const char* value = nullptr;
        // A marker instead of an empty string, so that a failed read cannot pass for an empty
        // property.
        if (!reply || sd_bus_message_read(reply.get(), "v", "s", &value) < 0) return "<error>";
        return value;
    }

    Layout layout() {
        MessagePtr m = newCall(kMenuPath, kMenuInterface, "GetLayout");
        // Asks for the whole tree: parent 0 is the root, depth -1 sets no limit, and the last 0 is
        // the length of the list of property names, where an empty list means all of them.
        sd_bus_message_append(m.get(), "iias", 0, -1, 0);
        MessagePtr reply = call(m);
        Layout out;
        EXPECT_TRUE(reply && !sd_bus_message_is_method_error(reply.get(), nullptr));
        if (reply) {
            EXPECT_GE(readLayout(reply.get(), out), 0);
        }
        return out;
    }

    // Returns whether the menu answered the event without an error.
    bool menuEvent(std::int32_t id, const char* eventId) {
        MessagePtr m = newCall(kMenuPath, kMenuInterface, "Event");
        // The variant takes two arguments, its signature "i" and the value 0; the final 0u is the
        // timestamp.
        sd_bus_message_append(m.get(), "isvu", id, eventId, "i", 0, 0u);
        MessagePtr reply = call(m);
        return reply && !sd_bus_message_is_method_error(reply.get(), nullptr);
    }

    // Once answered, the tray has handled everything bus sent it before.
    void syncWith(sd_bus* bus) {
        // This rests on D-Bus keeping the order of messages from one sender to one receiver. The
        // ping must therefore go through the same connection as the message being waited for; from
        // another one it would prove nothing.
        auto pending = testsupport::sendPing(bus, trayConnection_);
        ASSERT_TRUE(pumpUntil([&] { return pending->done; }));
    }

    bool nameHasOwner(const std::string& name) {
        sd_bus_error error = SD_BUS_ERROR_NULL;
        sd_bus_message* reply = nullptr;
        int owned = 0;
        // Blocking is fine here, unlike in call(): the bus daemon answers this question itself,
        // and it does not depend on this thread.
        int r = sd_bus_call_method(caller_.get(), "org.freedesktop.DBus", "/org/freedesktop/DBus",
                                   "org.freedesktop.DBus", "NameHasOwner", &error, &reply, "s",
                                   name.c_str());
        if (r >= 0) sd_bus_message_read(reply, "b", &owned);
        sd_bus_message_unref(reply);
        sd_bus_error_free(&error);
        return owned != 0;
    }

    // The order of these members matters. The ones below take their address from bus_, so it is
    // built first and destroyed last.
    testsupport::PrivateBus bus_;
    // createTray takes no bus address; this variable is what leads the tray to the private bus
    // instead of the user's real session.
    testsupport::ScopedEnv busEnv_{"DBUS_SESSION_BUS_ADDRESS", bus_.address()};
    testsupport::TestWatcher watcher_{bus_.address()};
    testsupport::TestNotificationServer notifications_{bus_.address()};
    testsupport::BusPtr caller_;
    std::vector<std::uint8_t> icon_ = makeIcon();
    std::string service_;
    std::string trayConnection_;
};

TEST_F(TrayTest, RegistersWithTheWatcherAndPublishesItsIconAndMenu) {
    createTray();
    ASSERT_EQ(watcher_.registrations().size(), 1u);
    // rfind with position 0 can match only at the start, so this tests for the prefix; the rest of
    // the name is left open.
    EXPECT_EQ(service_.rfind("org.kde.StatusNotifierItem-", 0), 0u) << service_;
    EXPECT_EQ(stringProperty("Title"), "Brevane Launcher");
    EXPECT_EQ(stringProperty("Status"), "Active");
    EXPECT_EQ(stringProperty("Category"), "ApplicationStatus");

    MessagePtr menu = getProperty(kItemPath, kItemInterface, "Menu");
    const char* menuPath = nullptr;
    ASSERT_GE(sd_bus_message_read(menu.get(), "v", "o", &menuPath), 0);
    EXPECT_STREQ(menuPath, kMenuPath);

    MessagePtr isMenu = getProperty(kItemPath, kItemInterface, "ItemIsMenu");
    // Starts at 1 so that the 0 expected below has to come from the reply.
    int itemIsMenu = 1;
    ASSERT_GE(sd_bus_message_read(isMenu.get(), "v", "b", &itemIsMenu), 0);
    EXPECT_EQ(itemIsMenu, 0) << "a left click must activate, not open the menu";

    MessagePtr tip = getProperty(kItemPath, kItemInterface, "ToolTip");
    const char* tipTitle = nullptr;
    ASSERT_GE(sd_bus_message_enter_container(tip.get(), 'v', "(sa(iiay)ss)"), 0);
    ASSERT_GE(sd_bus_message_enter_container(tip.get(), 'r', "sa(iiay)ss"), 0);
    // Passes over the icon name and the icon images, which come before the title in the tooltip's
    // struct.
    ASSERT_GE(sd_bus_message_skip(tip.get(), "sa(iiay)"), 0);
    ASSERT_GE(sd_bus_message_read(tip.get(), "s", &tipTitle), 0);
    EXPECT_STREQ(tipTitle, "Brevane Launcher");

    // ARGB32 in network byte order: A, R, G, B; smaller copies weigh colours by alpha.
    MessagePtr pixmapReply = getProperty(kItemPath, kItemInterface, "IconPixmap");
    std::vector<Pixmap> pixmaps;
    ASSERT_GE(readPixmaps(pixmapReply.get(), pixmaps), 0);
    ASSERT_EQ(pixmaps.size(), 4u);
    // Each copy halves the one before, from the 128 given down to 16.
    const int sides[] = {128, 64, 32, 16};
    for (size_t i = 0; i < 4; ++i) {
        EXPECT_EQ(pixmaps[i].width, sides[i]);
        EXPECT_EQ(pixmaps[i].height, sides[i]);
        EXPECT_EQ(pixmaps[i].bytes.size(), static_cast<size_t>(sides[i] * sides[i] * 4));
    }
    ASSERT_GE(pixmaps[0].bytes.size(), 8u);
    // The first pixel was given as R, G, B, A = 1, 2, 3, 4, so with alpha moved to the front it
    // reads 4, 1, 2, 3.
    EXPECT_EQ(std::vector<std::uint8_t>(pixmaps[0].bytes.begin(), pixmaps[0].bytes.begin() + 8),
              (std::vector<std::uint8_t>{4, 1, 2, 3, 200, 10, 20, 30}));
    // The first pixel of the half-size copy merges the odd pixel with three ordinary ones. Alpha
    // is (4 + 3 * 200) / 4 = 151. Red weighed by alpha is (1 * 4 + 10 * 600) / 604 = 9.94, rounded
    // to 10, where a plain average would give 7.75.
    EXPECT_EQ(std::vector<std::uint8_t>(pixmaps[1].bytes.begin(), pixmaps[1].bytes.begin() + 8),
              (std::vector<std::uint8_t>{151, 10, 20, 30, 200, 10, 20, 30}));
}

TEST_F(TrayTest, ActivatingTheIconRequestsTheWindow) {
    createTray();
    MessagePtr m = newCall(kItemPath, kItemInterface, "Activate");
    // The two numbers are the screen position of the click.
    sd_bus_message_append(m.get(), "ii", 10, 20);
    MessagePtr reply = call(m);
    ASSERT_TRUE(reply);
    EXPECT_FALSE(sd_bus_message_is_method_error(reply.get(), nullptr));
    EXPECT_EQ(takeFlags(), onlyFlag("open"));

    // A middle click does nothing.
    MessagePtr secondary = newCall(kItemPath, kItemInterface, "SecondaryActivate");
    sd_bus_message_append(secondary.get(), "ii", 10, 20);
    call(secondary);
    EXPECT_EQ(takeFlags(), onlyFlag(""));
}

TEST_F(TrayTest, MenuHasFourEntriesWithTheLabelsGiven) {
    createTray();
    int layoutUpdates = 0;
    // The match is in place before the labels change, so the signal cannot be missed. The count
    // goes up while caller_ is pumped.
    ASSERT_GE(
        sd_bus_match_signal(
            caller_.get(), nullptr, service_.c_str(), kMenuPath, kMenuInterface, "LayoutUpdated",
            [](sd_bus_message*, void* count, sd_bus_error*) {
                ++*static_cast<int*>(count);
                return 0;
            },
            &layoutUpdates),
        0);

    Layout en = layout();
    EXPECT_EQ(en.root.id, 0);
    ASSERT_EQ(en.children.size(), 4u);
    const std::int32_t ids[] = {1, 2, 3, 4};
    for (size_t i = 0; i < 4; ++i)
        EXPECT_EQ(en.children[i].id, ids[i]);
    EXPECT_EQ(en.children[0].props["label"], "Play");
    EXPECT_EQ(en.children[1].props["label"], "Open");
    EXPECT_EQ(en.children[2].props["type"], "separator");
    // Asked with count, since operator[] would add the missing key with an empty value.
    EXPECT_EQ(en.children[2].props.count("label"), 0u);
    EXPECT_EQ(en.children[3].props["label"], "Quit");
    EXPECT_EQ(en.children[0].props["enabled"], "true");

    // These labels are already the current ones, so this call is expected to announce nothing; the
    // single update awaited below belongs to the Polish ones.
    platform::setTrayTexts(kEnglish);
    platform::setTrayTexts(kPolish);
    // Hosts that keep the layout are told to fetch it again when the labels change.
    ASSERT_TRUE(pumpUntil([&] { return layoutUpdates == 1; }));
    Layout pl = layout();
    // The revision has to grow, as it is how a host tells a new layout from the one it holds.
    EXPECT_GT(pl.revision, en.revision);
    ASSERT_EQ(pl.children.size(), 4u);
    EXPECT_EQ(pl.children[0].props["label"], "Graj");
    EXPECT_EQ(pl.children[1].props["label"], "Otwórz");
    EXPECT_EQ(pl.children[3].props["label"], "Zakończ");
}

TEST_F(TrayTest, MenuClicksSetTheirFlagAndNothingElseDoes) {
    createTray();
    struct Case {
        std::int32_t id;
        const char* event;
        bool accepted;
        std::string flag;
    };
    // Id 3 is the separator and 0 the root: clicks on them are accepted without effect, as are
    // other events on known ids. Ids that are not in the menu, 99 and -1, are answered with an
    // error.
    const Case cases[] = {
        {1, "clicked", true, "play"}, {2, "clicked", true, "open"}, {4, "clicked", true, "quit"},
        {3, "clicked", true, ""},     {0, "clicked", true, ""},     {1, "hovered", true, ""},
        {0, "opened", true, ""},      {0, "closed", true, ""},      {99, "clicked", false, ""},
        {-1, "clicked", false, ""},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(menuEvent(c.id, c.event), c.accepted) << c.id << " " << c.event;
        EXPECT_EQ(takeFlags(), onlyFlag(c.flag)) << c.id << " " << c.event;
    }

    // A group mixes the Quit entry with an id that does not exist. The bad id must not spoil the
    // good one: quit is still requested, and the reply lists 42 alone.
    MessagePtr m = newCall(kMenuPath, kMenuInterface, "EventGroup");
    ASSERT_GE(sd_bus_message_open_container(m.get(), 'a', "(isvu)"), 0);
    ASSERT_GE(sd_bus_message_append(m.get(), "(isvu)", 4, "clicked", "i", 0, 0u), 0);
    ASSERT_GE(sd_bus_message_append(m.get(), "(isvu)", 42, "clicked", "i", 0, 0u), 0);
    ASSERT_GE(sd_bus_message_close_container(m.get()), 0);
    MessagePtr reply = call(m);
    ASSERT_TRUE(reply);
    const std::int32_t* errors = nullptr;
    size_t size = 0;
    ASSERT_GE(
        sd_bus_message_read_array(reply.get(), 'i', reinterpret_cast<const void**>(&errors), &size),
        0);
    // The size is in bytes, so this means exactly one id.
    ASSERT_EQ(size, sizeof(std::int32_t));
    EXPECT_EQ(errors[0], 42);
    EXPECT_EQ(takeFlags(), onlyFlag("quit"));
}

TEST_F(TrayTest, BalloonIsANotificationWhoseClickIsReported) {
    createTray();
    platform::showBalloon("Update available", "Click to open Brevane Launcher and update.");
    ASSERT_TRUE(pumpUntil([&] { return notifications_.received().size() == 1; }));
    const auto n = notifications_.received()[0];  // a copy: more arrive below
    EXPECT_EQ(n.appName, "Brevane Launcher");
    // 0 asks for a new notification instead of replacing one.
    EXPECT_EQ(n.replacesId, 0u);
    EXPECT_EQ(n.summary, "Update available");
    EXPECT_EQ(n.body, "Click to open Brevane Launcher and update.");
    // Actions come as pairs of key and label, so two strings are one action. The key "default"
    // stands for a click on the notification itself.
    ASSERT_EQ(n.actions.size(), 2u);
    EXPECT_EQ(n.actions[0], "default");
    EXPECT_EQ(n.imageWidth, 64);
    EXPECT_EQ(n.imageHeight, 64);
    // Four bytes for each pixel of the 64 x 64 image, 16384 in all.
    EXPECT_EQ(n.imageBytes, 64u * 64u * 4u);

    // The reply's id has to be known before a click can be matched.
    syncWith(notifications_.bus());
    // One above the real id, so nothing but the id differs from the click that counts further
    // down.
    ASSERT_TRUE(notifications_.emitActionInvoked(n.id + 1, "default"));
    syncWith(notifications_.bus());
    EXPECT_EQ(takeFlags(), onlyFlag("")) << "another application's notification";

    ASSERT_TRUE(notifications_.emitActionInvoked(n.id, "default"));
    syncWith(notifications_.bus());
    EXPECT_EQ(takeFlags(), onlyFlag("balloon"));

    // The next balloon replaces this one.
    platform::showBalloon("Launcher update ready", "Click to install.");
    ASSERT_TRUE(pumpUntil([&] { return notifications_.received().size() == 2; }));
    // The tray passes the id it got for the first balloon, so the two do not pile up.
    EXPECT_EQ(notifications_.received()[1].replacesId, n.id);
}

TEST_F(TrayTest, ActionInvokedFromAnotherSenderIsIgnored) {
    createTray();
    platform::showBalloon("Update available", "Click.");
    ASSERT_TRUE(pumpUntil([&] { return notifications_.received().size() == 1; }));
    syncWith(notifications_.bus());
    const std::uint32_t id = notifications_.received()[0].id;
    // Path, interface, id and action are all as in a real click; the sender alone differs.
    ASSERT_GE(
        sd_bus_emit_signal(caller_.get(), "/org/freedesktop/Notifications",
                           "org.freedesktop.Notifications", "ActionInvoked", "us", id, "default"),
        0);
    // Goes through caller_ because that connection sent the signal.
    syncWith(caller_.get());
    EXPECT_EQ(takeFlags(), onlyFlag(""));
}

// Any program on the session bus could click the launcher's balloon by sending ActionInvoked
// to the launcher's own connection: the match rule only filtered broadcasts.
TEST_F(TrayTest, OnlyTheNotificationServiceItselfCanClickABalloon) {
    createTray();
    platform::showBalloon("Launcher update ready", "Click to install.");
    ASSERT_TRUE(pumpUntil([&] { return notifications_.received().size() == 1; }));
    syncWith(notifications_.bus());
    const std::uint32_t id = notifications_.received()[0].id;

    ASSERT_TRUE(testsupport::sendActionInvoked(caller_.get(), trayConnection_, id, "default"));
    syncWith(caller_.get());
    EXPECT_EQ(takeFlags(), onlyFlag("")) << "addressed to the launcher from another program";

    // The same message in the same form, now from the service. It shows that the refusal above was
    // due to the sender and not to the signal being addressed directly.
    ASSERT_TRUE(
        testsupport::sendActionInvoked(notifications_.bus(), trayConnection_, id, "default"));
    syncWith(notifications_.bus());
    EXPECT_EQ(takeFlags(), onlyFlag("balloon")) << "addressed by the notification service";
}

TEST_F(TrayTest, ClicksFollowTheNotificationServiceToItsNextOwner) {
    createTray();
    platform::showBalloon("Update available", "Click.");
    ASSERT_TRUE(pumpUntil([&] { return notifications_.received().size() == 1; }));
    syncWith(notifications_.bus());
    const std::uint32_t id = notifications_.received()[0].id;

    // Another notification daemon takes the service over; the old one is still connected.
    testsupport::TestNotificationServer previous = std::move(notifications_);
    ASSERT_GE(sd_bus_release_name(previous.bus(), "org.freedesktop.Notifications"), 0);
    // The name must be free before the new server asks for it.
    ASSERT_TRUE(pumpUntil([&] { return !nameHasOwner("org.freedesktop.Notifications"); }));
    notifications_ = testsupport::TestNotificationServer{bus_.address()};
    ASSERT_TRUE(notifications_.start());
    syncWith(notifications_.bus());

    ASSERT_TRUE(previous.emitActionInvoked(id, "default"));
    // syncWith does not pump the old server's connection, as pumpOnce knows only the fixture's own
    // members, so this loop does it by hand.
    auto pending = testsupport::sendPing(previous.bus(), trayConnection_);
    ASSERT_TRUE(pumpUntil([&] {
        testsupport::processBus(previous.bus());
        return pending->done;
    }));
    EXPECT_EQ(takeFlags(), onlyFlag("")) << "the service's former owner";

    // The id was handed out by the former owner and still counts: what matters is that the sender
    // owns the service now.
    ASSERT_TRUE(notifications_.emitActionInvoked(id, "default"));
    syncWith(notifications_.bus());
    EXPECT_EQ(takeFlags(), onlyFlag("balloon")) << "its owner now";
}

TEST_F(TrayTest, TheTrayIsThereOnlyWhileAHostShowsIt) {
    // Set before the tray starts, so that the first answer it gets is already that there is no
    // host.
    watcher_.setHostRegistered(false);
    testsupport::LogTail log;
    createTray();
    EXPECT_TRUE(pumpUntil([] { return !platform::trayAvailable(); }))
        << "a watcher without a host shows no icon";
    EXPECT_EQ(log.count("tray: no tray host shows the icon"), 1u);

    watcher_.setHostRegistered(true);
    EXPECT_TRUE(pumpUntil([] { return platform::trayAvailable(); })) << "a panel starts";
    watcher_.setHostRegistered(false);
    EXPECT_TRUE(pumpUntil([] { return !platform::trayAvailable(); })) << "and goes away";
    watcher_.setHostRegistered(true);
    ASSERT_TRUE(pumpUntil([] { return platform::trayAvailable(); }));

    // Here the watcher itself leaves the bus, with no word about its host; the tray has to
    // conclude that the icon is gone.
    watcher_.stop();
    EXPECT_TRUE(pumpUntil([] { return !platform::trayAvailable(); })) << "the watcher goes";
    ASSERT_TRUE(watcher_.start());
    EXPECT_TRUE(pumpUntil([] { return platform::trayAvailable(); })) << "and comes back";
}

// Start-up waits for no other program: the icon is published at once and counts as shown until
// the watcher answers; a watcher that never answers counts as no host once its time is up.
TEST_F(TrayTest, StartingTheTrayWaitsForNoOtherProgram) {
    testsupport::LogTail log;
    // Nothing answers for the desktop while the tray starts (no desktop thread).
    ASSERT_TRUE(platform::createTray("Brevane Launcher", texts(), icon_.data(), 128, 128));
    EXPECT_TRUE(platform::trayAvailable()) << "shown until the desktop says otherwise";
    EXPECT_EQ(log.count("tray: no tray host shows the icon"), 0u);
    // A silent watcher is asked a few times (each question times out) before it counts as no host.
    EXPECT_TRUE(testsupport::waitFor(30000, [] {
        // Only the tray is pumped. With pumpOnce the watcher would get its turn and answer, and
        // the silence would be over.
        platform::serviceTray();
        return !platform::trayAvailable();
    })) << "the watcher kept silent";
    EXPECT_EQ(log.count("tray: no tray host shows the icon"), 1u);

    // Giving up on a silent watcher is not final: from here on it is pumped again, and its word
    // brings the tray back.
    watcher_.setHostRegistered(true);  // and then speaks
    EXPECT_TRUE(pumpUntil([] { return platform::trayAvailable(); }));
}

// A tray host that leaves without its watcher noticing (no StatusNotifierHostUnregistered ever
// comes): its name going away from the bus is enough. A host that comes later is followed too.
TEST_F(TrayTest, AHostWhoseNameGoesAwayShowsNothingWhateverTheWatcherSays) {
    testsupport::BusPtr host = testsupport::connectBus(bus_.address());
    ASSERT_TRUE(host);
    // The tray follows names that begin this way; the second host below uses the org.freedesktop
    // form, and both have to count.
    ASSERT_GE(sd_bus_request_name(host.get(), "org.kde.StatusNotifierHost-4242", 0), 0);
    createTray();
    syncWith(caller_.get());
    ASSERT_TRUE(platform::trayAvailable());

    host.reset();  // the panel's process ends; the watcher says nothing
    EXPECT_TRUE(pumpUntil([] { return !platform::trayAvailable(); }));
    // Shows that the tray did not learn of the loss from the watcher, which still reports a host.
    EXPECT_TRUE(watcher_.hostRegistered()) << "the watcher still thinks it has one";

    testsupport::BusPtr next = testsupport::connectBus(bus_.address());
    ASSERT_TRUE(next);
    ASSERT_GE(sd_bus_request_name(next.get(), "org.freedesktop.StatusNotifierHost-4343", 0), 0);
    EXPECT_TRUE(pumpUntil([] { return platform::trayAvailable(); })) << "a new panel";
}

TEST_F(TrayTest, ItemRegistersAgainWhenTheWatcherComesBack) {
    createTray();
    watcher_.stop();
    ASSERT_TRUE(pumpUntil([&] { return !nameHasOwner("org.kde.StatusNotifierWatcher"); }));
    ASSERT_TRUE(watcher_.start());
    ASSERT_TRUE(pumpUntil([&] { return watcher_.registrations().size() == 1; }));
    // The item keeps its bus name when the watcher is replaced, so it can be reached as before.
    EXPECT_EQ(watcher_.registrations()[0].service, service_);
}

TEST_F(TrayTest, DestroyRemovesTheIconAndItsNotification) {
    createTray();
    platform::showBalloon("Update available", "Click.");
    ASSERT_TRUE(pumpUntil([&] { return notifications_.received().size() == 1; }));
    // The tray must have received the notification's id by now, or it could not ask for that
    // notification to be closed.
    syncWith(notifications_.bus());
    platform::destroyTray();
    ASSERT_TRUE(pumpUntil([&] { return notifications_.closed().size() == 1; }));
    EXPECT_EQ(notifications_.closed()[0], notifications_.received()[0].id);
    EXPECT_TRUE(pumpUntil([&] { return !nameHasOwner(service_); }));
    EXPECT_FALSE(platform::trayAvailable());
    // A second call must do no harm; TearDown makes yet another one.
    platform::destroyTray();
}

TEST_F(TrayTest, NoWatcherMeansNoTray) {
    watcher_.stop();
    // The tray looks for the name on the bus, so creating it before the name is gone could still
    // find a watcher.
    ASSERT_TRUE(pumpUntil([&] { return !nameHasOwner("org.kde.StatusNotifierWatcher"); }));
    testsupport::LogTail log;
    EXPECT_FALSE(platform::createTray("Brevane Launcher", texts(), icon_.data(), 128, 128));
    EXPECT_EQ(log.count("tray: no StatusNotifierWatcher on the session bus"), 1u);
    EXPECT_FALSE(platform::trayAvailable());
    // Everything else is a no-op without a tray.
    platform::showBalloon("title", "text");
    platform::serviceTray();
    platform::destroyTray();
    // Gives the notification server its turn; without it the list below would be empty even if a
    // balloon had been sent.
    pumpOnce();
    EXPECT_TRUE(notifications_.received().empty());
}

// Covers an address with no bus behind it and then no address at all. In the second case sd-bus
// would look for a socket in XDG_RUNTIME_DIR, so that points to an empty folder to keep the user's
// real bus out of reach.
TEST(TrayWithoutBus, NoSessionBusMeansNoTray) {
    testsupport::TempDir dir;
    const std::vector<std::uint8_t> icon(4, 255);
    {
        testsupport::ScopedEnv address("DBUS_SESSION_BUS_ADDRESS", "unix:path=" + dir.file("none"));
        EXPECT_FALSE(platform::createTray("Brevane Launcher", texts(), icon.data(), 1, 1));
    }
    testsupport::ScopedEnv address("DBUS_SESSION_BUS_ADDRESS", std::nullopt);
    testsupport::ScopedEnv runtime("XDG_RUNTIME_DIR", dir.path());
    EXPECT_FALSE(platform::createTray("Brevane Launcher", texts(), icon.data(), 1, 1));
    EXPECT_FALSE(platform::trayAvailable());
    platform::destroyTray();
}

}  // namespace
