// The tray menu as the com.canonical.dbusmenu interface that StatusNotifier hosts read. Linux
// only: on Windows the notification-area menu is a plain popup menu built in tray.cpp.

#include "platform/linux/dbus_menu.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <vector>

namespace platform::dbusmenu {

namespace {

constexpr const char* kInterface = "com.canonical.dbusmenu";
constexpr std::int32_t kRootId = 0;

// One line of the menu. The label points at a member of TrayTexts, not at a string, so this fixed
// table stays valid when the texts are replaced. The flag is what a click sets.
struct Row {
    std::int32_t id;
    std::string TrayTexts::*label;  // null: separator
    std::atomic<bool>* flag;
};

// Rows appear in this order, and hosts send these ids back in their calls. Ids must be distinct,
// since findRow takes the first match, and must differ from kRootId.
const Row kRows[] = {
    {1, &TrayTexts::play, &trayPlayRequested},
    {2, &TrayTexts::open, &trayOpenRequested},
    {3, nullptr, nullptr},
    {4, &TrayTexts::quit, &trayQuitRequested},
};

// Null for the root as well as for unknown ids, since the root has no row; calls that accept the
// root check with knownId instead.
const Row* findRow(std::int32_t id) {
    for (const Row& row : kRows) {
        if (row.id == id) return &row;
    }
    return nullptr;
}

bool knownId(std::int32_t id) {
    return id == kRootId || findRow(id) != nullptr;
}

using Filter = std::vector<std::string>;

// An empty filter asks for every property.
bool wanted(const Filter& filter, const char* name) {
    return filter.empty() || std::find(filter.begin(), filter.end(), name) != filter.end();
}

// A single underscore marks an access key in dbusmenu labels.
std::string menuLabel(const Menu& menu, const Row& row) {
    // Doubling keeps an underscore visible as text: "a_b" is sent as "a__b".
    std::string out;
    for (char c : menu.texts.*row.label) {
        out += c;
        if (c == '_') out += '_';
    }
    return out;
}

// Writes the property map of one item. The last branch serves the separator but would take an
// unknown id too, so callers check ids first. After a failed append the map is left open and the
// error returned; the message must then be dropped, not sent.
int appendProperties(sd_bus_message* m, const Menu& menu, std::int32_t id, const Filter& filter) {
    int r = sd_bus_message_open_container(m, 'a', "{sv}");
    if (r < 0) return r;
    if (id == kRootId) {
        if (wanted(filter, "children-display")) {
            r = sd_bus_message_append(m, "{sv}", "children-display", "s", "submenu");
        }
    } else if (const Row* row = findRow(id); row && row->label) {
        if (r >= 0 && wanted(filter, "label")) {
            r = sd_bus_message_append(m, "{sv}", "label", "s", menuLabel(menu, *row).c_str());
        }
        if (r >= 0 && wanted(filter, "enabled"))
            r = sd_bus_message_append(m, "{sv}", "enabled", "b", 1);
        if (r >= 0 && wanted(filter, "visible"))
            r = sd_bus_message_append(m, "{sv}", "visible", "b", 1);
    } else {
        if (r >= 0 && wanted(filter, "type")) {
            r = sd_bus_message_append(m, "{sv}", "type", "s", "separator");
        }
        if (r >= 0 && wanted(filter, "visible"))
            r = sd_bus_message_append(m, "{sv}", "visible", "b", 1);
    }
    if (r < 0) return r;
    return sd_bus_message_close_container(m);
}

// Writes one node: id, properties, then the children, each wrapped in a variant. Only the root has
// children, so the recursion ends one level down. Depth 0 gives the root alone; 1 gives it with
// its rows, and so does -1, because the test is for non-zero only.
int appendLayout(sd_bus_message* m, const Menu& menu, std::int32_t id, std::int32_t depth,
                 const Filter& filter) {
    int r = sd_bus_message_open_container(m, 'r', "ia{sv}av");
    if (r >= 0) r = sd_bus_message_append(m, "i", id);
    if (r >= 0) r = appendProperties(m, menu, id, filter);
    // Opened for rows as well, which leave it empty: the node's signature always includes the
    // child array.
    if (r >= 0) r = sd_bus_message_open_container(m, 'a', "v");
    if (id == kRootId && depth != 0) {
        for (const Row& row : kRows) {
            if (r >= 0) r = sd_bus_message_open_container(m, 'v', "(ia{sv}av)");
            if (r >= 0) r = appendLayout(m, menu, row.id, depth - 1, filter);
            if (r >= 0) r = sd_bus_message_close_container(m);
        }
    }
    // Closes the child array, then the node's struct.
    if (r >= 0) r = sd_bus_message_close_container(m);
    if (r >= 0) r = sd_bus_message_close_container(m);
    return r;
}

int readFilter(sd_bus_message* m, Filter& out) {
    char** names = nullptr;
    int r = sd_bus_message_read_strv(m, &names);
    if (r < 0) return r;
    // The list and each string in it belong to the caller here, so they are copied and freed. A
    // null list leaves the filter empty, which matches everything.
    for (char** p = names; p && *p; ++p) {
        out.emplace_back(*p);
        free(*p);
    }
    free(names);
    return 0;
}

int unknownId(sd_bus_error* error, std::int32_t id) {
    // The call returns a negative errno, and a handler that returns it makes sd-bus answer with
    // this error.
    return sd_bus_error_setf(error, SD_BUS_ERROR_INVALID_ARGS, "unknown menu item %d", id);
}

// Takes over the caller's reference to the reply, sent or not, so the reply must not be used
// afterwards. A negative r means that building it failed: nothing is sent, and r goes back to
// sd-bus. With a null bus the message goes out on the connection it was created for.
int sendReply(sd_bus_message* reply, int r) {
    if (r >= 0) r = sd_bus_send(nullptr, reply, nullptr);
    sd_bus_message_unref(reply);
    return r;
}

int onGetLayout(sd_bus_message* m, void* userdata, sd_bus_error* error) {
    Menu& menu = *static_cast<Menu*>(userdata);
    std::int32_t parent = 0;
    std::int32_t depth = 0;
    Filter filter;
    int r = sd_bus_message_read(m, "ii", &parent, &depth);
    if (r >= 0) r = readFilter(m, filter);
    if (r < 0) return r;
    if (!knownId(parent)) return unknownId(error, parent);
    // From here on a host may hold the labels, so setTexts has to announce changes.
    menu.served = true;
    sd_bus_message* reply = nullptr;
    r = sd_bus_message_new_method_return(m, &reply);
    if (r < 0) return r;
    // The same counter that LayoutUpdated carries, so a host can match the layout to the signal.
    r = sd_bus_message_append(reply, "u", menu.revision);
    if (r >= 0) r = appendLayout(reply, menu, parent, depth, filter);
    return sendReply(reply, r);
}

int onGetGroupProperties(sd_bus_message* m, void* userdata, sd_bus_error* /*error*/) {
    Menu& menu = *static_cast<Menu*>(userdata);
    const std::int32_t* ids = nullptr;
    size_t size = 0;
    Filter filter;
    int r = sd_bus_message_read_array(m, 'i', reinterpret_cast<const void**>(&ids), &size);
    if (r >= 0) r = readFilter(m, filter);
    if (r < 0) return r;
    // The size is in bytes: 12 bytes are 3 ids. The array lies inside the request message, so it
    // is copied before the list may be extended.
    std::vector<std::int32_t> wantedIds(ids, ids + size / sizeof(std::int32_t));
    // No ids means all items, the root included.
    if (wantedIds.empty()) {
        wantedIds.push_back(kRootId);
        for (const Row& row : kRows)
            wantedIds.push_back(row.id);
    }
    menu.served = true;
    sd_bus_message* reply = nullptr;
    r = sd_bus_message_new_method_return(m, &reply);
    if (r < 0) return r;
    r = sd_bus_message_open_container(reply, 'a', "(ia{sv})");
    for (std::int32_t id : wantedIds) {
        // Unknown ids are left out instead of failing the whole call. After an error the remaining
        // turns do nothing, and sendReply drops the reply.
        if (r < 0 || !knownId(id)) continue;
        r = sd_bus_message_open_container(reply, 'r', "ia{sv}");
        if (r >= 0) r = sd_bus_message_append(reply, "i", id);
        if (r >= 0) r = appendProperties(reply, menu, id, filter);
        if (r >= 0) r = sd_bus_message_close_container(reply);
    }
    if (r >= 0) r = sd_bus_message_close_container(reply);
    return sendReply(reply, r);
}

int onGetProperty(sd_bus_message* m, void* userdata, sd_bus_error* error) {
    const Menu& menu = *static_cast<const Menu*>(userdata);
    std::int32_t id = 0;
    const char* name = nullptr;
    int r = sd_bus_message_read(m, "is", &id, &name);
    if (r < 0) return r;
    const Row* row = findRow(id);
    if (!row) return unknownId(error, id);
    if (row->label && std::strcmp(name, "label") == 0) {
        return sd_bus_reply_method_return(m, "v", "s", menuLabel(menu, *row).c_str());
    }
    if (!row->label && std::strcmp(name, "type") == 0) {
        return sd_bus_reply_method_return(m, "v", "s", "separator");
    }
    // "enabled" exists for labelled rows only, as in appendProperties; asked of the separator, it
    // ends in the error below.
    if (std::strcmp(name, "visible") == 0 || (row->label && std::strcmp(name, "enabled") == 0)) {
        return sd_bus_reply_method_return(m, "v", "b", 1);
    }
    return sd_bus_error_setf(error, SD_BUS_ERROR_INVALID_ARGS, "no property %s", name);
}

// Only a click on an item with a flag does anything; hosts also report "opened" and "closed".
void handleEvent(std::int32_t id, const char* eventId) {
    const Row* row = findRow(id);
    // Clicks are not counted: a second one before the flag is cleared changes nothing.
    if (row && row->flag && std::strcmp(eventId, "clicked") == 0) row->flag->exchange(true);
}

int onEvent(sd_bus_message* m, void* /*userdata*/, sd_bus_error* error) {
    std::int32_t id = 0;
    const char* eventId = nullptr;
    // The event's data and timestamp stay unread, as they do not affect the outcome.
    int r = sd_bus_message_read(m, "is", &id, &eventId);
    if (r < 0) return r;
    if (!knownId(id)) return unknownId(error, id);
    handleEvent(id, eventId);
    // A known id is acknowledged even when its event changed nothing, such as "opened" on the
    // root.
    return sd_bus_reply_method_return(m, "");
}

// Handles each event as soon as it is read, so the events ahead of a malformed one have already
// taken effect when the call fails. Unknown ids do not stop the rest; they are returned in the
// reply.
int onEventGroup(sd_bus_message* m, void* /*userdata*/, sd_bus_error* /*error*/) {
    std::vector<std::int32_t> errors;
    int r = sd_bus_message_enter_container(m, 'a', "(isvu)");
    if (r < 0) return r;
    for (;;) {
        r = sd_bus_message_enter_container(m, 'r', "isvu");
        if (r < 0) return r;
        // Zero means that the array has no further entry.
        if (r == 0) break;
        std::int32_t id = 0;
        const char* eventId = nullptr;
        r = sd_bus_message_read(m, "is", &id, &eventId);
        // The unused members must be skipped, because sd-bus refuses to leave a struct that has
        // not been read to its end.
        if (r >= 0) r = sd_bus_message_skip(m, "vu");
        if (r >= 0) r = sd_bus_message_exit_container(m);
        if (r < 0) return r;
        if (knownId(id)) {
            handleEvent(id, eventId);
        } else {
            errors.push_back(id);
        }
    }
    r = sd_bus_message_exit_container(m);
    if (r < 0) return r;
    sd_bus_message* reply = nullptr;
    r = sd_bus_message_new_method_return(m, &reply);
    if (r < 0) return r;
    r = sd_bus_message_append_array(reply, 'i', errors.data(),
                                    errors.size() * sizeof(std::int32_t));
    return sendReply(reply, r);
}

// New labels are announced when they are set, so a menu about to show never needs an update.
int onAboutToShow(sd_bus_message* m, void* /*userdata*/, sd_bus_error* error) {
    std::int32_t id = 0;
    int r = sd_bus_message_read(m, "i", &id);
    if (r < 0) return r;
    if (!knownId(id)) return unknownId(error, id);
    return sd_bus_reply_method_return(m, "b", 0);
}

int onAboutToShowGroup(sd_bus_message* m, void* /*userdata*/, sd_bus_error* /*error*/) {
    const std::int32_t* ids = nullptr;
    size_t size = 0;
    int r = sd_bus_message_read_array(m, 'i', reinterpret_cast<const void**>(&ids), &size);
    if (r < 0) return r;
    // Stays empty for the same reason that onAboutToShow answers 0, but the reply's signature
    // "aiai" needs both arrays.
    std::vector<std::int32_t> updates;
    std::vector<std::int32_t> errors;
    for (size_t i = 0; i < size / sizeof(std::int32_t); ++i) {
        if (!knownId(ids[i])) errors.push_back(ids[i]);
    }
    sd_bus_message* reply = nullptr;
    r = sd_bus_message_new_method_return(m, &reply);
    if (r < 0) return r;
    r = sd_bus_message_append_array(reply, 'i', updates.data(),
                                    updates.size() * sizeof(std::int32_t));
    if (r >= 0) {
        r = sd_bus_message_append_array(reply, 'i', errors.data(),
                                        errors.size() * sizeof(std::int32_t));
    }
    return sendReply(reply, r);
}

// One getter for all four properties, told apart by name; a property added to kVtable with this
// getter needs a branch here.
int getMenuProperty(sd_bus* /*bus*/, const char* /*path*/, const char* /*interface*/,
                    const char* property, sd_bus_message* reply, void* /*userdata*/,
                    sd_bus_error* error) {
    if (std::strcmp(property, "Version") == 0) return sd_bus_message_append(reply, "u", 3u);
    if (std::strcmp(property, "TextDirection") == 0)
        return sd_bus_message_append(reply, "s", "ltr");
    if (std::strcmp(property, "Status") == 0) return sd_bus_message_append(reply, "s", "normal");
    // The 0 is the element count of an empty string array.
    if (std::strcmp(property, "IconThemePath") == 0) return sd_bus_message_append(reply, "as", 0);
    return sd_bus_error_setf(error, SD_BUS_ERROR_UNKNOWN_PROPERTY, "no property %s", property);
}

// Without this flag sd-bus checks the caller's privileges before it runs a method.
constexpr uint64_t kMethod = SD_BUS_VTABLE_UNPRIVILEGED;
// The getter's answers are fixed, so clients may cache them.
constexpr uint64_t kConst = SD_BUS_VTABLE_PROPERTY_CONST;

// Signatures must match what the handlers read and append: sd-bus checks incoming calls against
// them, and hosts parse replies by them.
const sd_bus_vtable kVtable[] = {
    SD_BUS_VTABLE_START(0),
    SD_BUS_METHOD("GetLayout", "iias", "u(ia{sv}av)", onGetLayout, kMethod),
    SD_BUS_METHOD("GetGroupProperties", "aias", "a(ia{sv})", onGetGroupProperties, kMethod),
    SD_BUS_METHOD("GetProperty", "is", "v", onGetProperty, kMethod),
    SD_BUS_METHOD("Event", "isvu", "", onEvent, kMethod),
    SD_BUS_METHOD("EventGroup", "a(isvu)", "ai", onEventGroup, kMethod),
    SD_BUS_METHOD("AboutToShow", "i", "b", onAboutToShow, kMethod),
    SD_BUS_METHOD("AboutToShowGroup", "ai", "aiai", onAboutToShowGroup, kMethod),
    SD_BUS_PROPERTY("Version", "u", getMenuProperty, 0, kConst),
    SD_BUS_PROPERTY("TextDirection", "s", getMenuProperty, 0, kConst),
    SD_BUS_PROPERTY("Status", "s", getMenuProperty, 0, kConst),
    SD_BUS_PROPERTY("IconThemePath", "as", getMenuProperty, 0, kConst),
    SD_BUS_SIGNAL("ItemsPropertiesUpdated", "a(ia{sv})a(ias)", 0),
    SD_BUS_SIGNAL("LayoutUpdated", "ui", 0),
    SD_BUS_SIGNAL("ItemActivationRequested", "iu", 0),
    SD_BUS_VTABLE_END,
};

}  // namespace

int publish(Menu& menu) {
    // The address of menu is handed to the handlers as userdata, so menu must stay alive and in
    // place while the object is registered. With a null slot the registration lasts as long as the
    // bus connection.
    return sd_bus_add_object_vtable(menu.bus, nullptr, menu.path.c_str(), kInterface, kVtable,
                                    &menu);
}

bool setTexts(Menu& menu, const TrayTexts& texts) {
    if (texts.play == menu.texts.play && texts.open == menu.texts.open &&
        texts.quit == menu.texts.quit) {
        return false;
    }
    menu.texts = texts;
    // Without a host that has read the menu there is nothing to refresh: the first fetch brings
    // the new labels, and the revision stays as it is.
    if (!menu.served || !menu.bus) return true;
    // Raised before the signal, so that the signal and the next GetLayout carry the same number:
    // the first announced change says 2. Naming the root as the parent covers the whole menu.
    ++menu.revision;
    sd_bus_emit_signal(menu.bus, menu.path.c_str(), kInterface, "LayoutUpdated", "ui",
                       menu.revision, kRootId);
    return true;
}

}  // namespace platform::dbusmenu
