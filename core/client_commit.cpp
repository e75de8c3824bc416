#include "core/client_commit.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <set>
#include <thread>

#include <nlohmann/json.hpp>

#include "base/log.h"
#include "core/json_document.h"
#include "core/safe_text.h"
#include "core/staging_area.h"

namespace core {

namespace {

// A record lists a client's files, a few hundred paths; anything this large is not one.
constexpr std::size_t kMaxRecordBytes = 16 * 1024 * 1024;

std::string parentOf(const std::string& rel) {
    const std::string::size_type slash = rel.rfind('/');
    return slash == std::string::npos ? std::string() : rel.substr(0, slash);
}

bool validRel(const std::string& rel) {
    std::vector<std::string> parts;
    return platform::pathComponents(rel, parts) && !parts.empty();
}

bool validMove(const std::string& from, const std::string& to) {
    return validRel(from) && validRel(to) && isReservedPath(from) && !isReservedPath(to);
}

std::string recordText(const ClientCommit& commit) {
    nlohmann::json moves = nlohmann::json::array();
    for (const auto& [from, to] : commit.moves)
        moves.push_back({from, to});
    nlohmann::json doc;
    doc["moves"] = std::move(moves);
    doc["removals"] = commit.removals;
    return doc.dump();
}

bool readRecord(const platform::OwnedFolder& client, ClientCommit& out) {
    std::FILE* f = client.openFile(kCommitRecordRel);
    if (!f) return false;
    std::string text;
    char buffer[65536];
    std::size_t n = 0;
    bool ok = true;
    while ((n = std::fread(buffer, 1, sizeof buffer, f)) > 0) {
        text.append(buffer, n);
        if (text.size() > kMaxRecordBytes) {
            ok = false;
            break;
        }
    }
    ok = ok && !std::ferror(f);
    std::fclose(f);
    if (!ok) return false;
    const nlohmann::json doc = parseJsonDocument(text);
    if (!doc.is_object() || !doc.contains("moves") || !doc["moves"].is_array() ||
        !doc.contains("removals") || !doc["removals"].is_array()) {
        return false;
    }
    for (const nlohmann::json& move : doc["moves"]) {
        if (!move.is_array() || move.size() != 2 || !move[0].is_string() || !move[1].is_string())
            return false;
        const std::string from = move[0].get<std::string>();
        const std::string to = move[1].get<std::string>();
        if (!validMove(from, to)) return false;
        out.moves.emplace_back(from, to);
    }
    for (const nlohmann::json& removal : doc["removals"]) {
        if (!removal.is_string()) return false;
        const std::string rel = removal.get<std::string>();
        if (!validRel(rel) || isReservedPath(rel)) return false;
        out.removals.push_back(rel);
    }
    return true;
}

// Lets a test kill the process at a chosen point of the switch: after that many moves it
// stops and waits to be killed. Never set outside tests.
void pauseForTestAfter(std::size_t movesDone) {
    static const char* const value = std::getenv("BREVANE_TEST_COMMIT_PAUSE_AFTER");
    if (!value || std::strtoul(value, nullptr, 10) != movesDone) return;
    logInfo("commit: paused for a test after " + std::to_string(movesDone) + " moves");
    for (;;)
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
}

// The moves and removals of the record, in order; a move whose source is gone was made before.
bool carryOut(platform::OwnedFolder& client, const ClientCommit& commit, bool testHooks,
              std::string& error) {
    std::set<std::string> touched;
    std::size_t done = 0;
    for (const auto& [from, to] : commit.moves) {
        if (testHooks) pauseForTestAfter(done);
        if (client.status(from).kind != platform::NodeKind::missing && !client.rename(from, to)) {
            error = "cannot move " + to + " into place";
            return false;
        }
        ++done;
        touched.insert(parentOf(from));
        touched.insert(parentOf(to));
    }
    if (testHooks) pauseForTestAfter(done);
    for (const std::string& rel : commit.removals) {
        if (!client.removeFile(rel)) {
            error = "cannot remove obsolete " + rel;
            return false;
        }
        touched.insert(parentOf(rel));
    }
    for (const std::string& folder : touched)
        client.syncFolder(folder);
    if (!client.removeFile(kCommitRecordRel)) {
        error = "cannot remove " + std::string(kCommitRecordRel);
        return false;
    }
    client.syncFolder(parentOf(kCommitRecordRel));
    return true;
}

}  // namespace

bool commitClient(platform::OwnedFolder& client, const ClientCommit& commit, std::string& error) {
    if (commit.moves.empty() && commit.removals.empty()) return true;
    for (const auto& [from, to] : commit.moves) {
        if (!validMove(from, to)) {
            error = "cannot move " + from + " to " + to;
            return false;
        }
    }
    if (!writeFileAtomicIn(client, kCommitRecordRel, recordText(commit))) {
        error = "cannot write " + std::string(kCommitRecordRel);
        return false;
    }
    return carryOut(client, commit, /*testHooks=*/true, error);
}

bool commitPending(const platform::OwnedFolder& client) {
    if (!client.isOpen()) return false;
    // A link or other node in the record's place counts: it is dropped as unreadable.
    const platform::NodeKind kind = client.status(kCommitRecordRel).kind;
    return kind != platform::NodeKind::missing && kind != platform::NodeKind::unreachable;
}

PendingCommit completePendingCommit(platform::OwnedFolder& client) {
    if (!commitPending(client)) return PendingCommit::none;
    ClientCommit commit;
    if (!readRecord(client, commit)) {
        logWarn(
            "an interrupted update left a record that cannot be read; its staged files are "
            "dropped and the next update replaces what differs");
        removeStagingArea(client);
        return PendingCommit::unreadable;
    }
    logInfo("finishing an interrupted update: " + std::to_string(commit.moves.size()) + " moves, " +
            std::to_string(commit.removals.size()) + " removals");
    std::string error;
    if (!carryOut(client, commit, /*testHooks=*/false, error)) {
        logError("an interrupted update could not be finished: " + logText(error, kLogPathBytes));
        return PendingCommit::failed;
    }
    // What else is staged belonged to the update that is now complete.
    removeStagingArea(client);
    return PendingCommit::completed;
}

}  // namespace core
