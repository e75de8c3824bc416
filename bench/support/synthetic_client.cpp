/*
 * Generates two versions of a made-up game client from a seed and keeps them in a cache folder for
 * later runs. syntheticClient calls make when the cache has no shape.txt, then reads the result
 * back from three small text files. make draws a list of paths and sizes, writes and zips the
 * content as v1, then copies that to v2 and overwrites a small share. One random generator runs
 * through all these steps, so the order of draws is part of the output: adding or moving one
 * changes what follows it.
 */
#include "bench/support/synthetic_client.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>

#include "bench/support/bench_util.h"

namespace bench {

namespace fs = std::filesystem;

namespace {

// Bump when the files made for a seed change, so that old caches are not taken for new ones.
constexpr int kGeneratorVersion = 1;

constexpr std::size_t kSmallFiles = 20900;         // the body of the size distribution
constexpr double kMedianBytes = 1800;              // of the body
// Check: ln(4096 / 1800) / 1.76 is about 0.47 standard deviations, and 68 % of a normal
// distribution lies below that.
constexpr double kSpread = 1.76;                   // sigma: 68 % under 4 KiB
constexpr std::uint64_t kLargestBytes = 7u << 20;  // one file this large
constexpr std::uint64_t kTotalBytes = 440000000;   // media files are added up to this
constexpr double kChangedShare = 0.01;

// splitmix64: the same numbers on every platform, unlike the standard distributions.
struct Rng {
    std::uint64_t state;
    std::uint64_t next() {
        std::uint64_t z = (state += 0x9E3779B97F4A7C15ull);
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
        return z ^ (z >> 31);
    }
    // The top 53 bits are as many as a double holds exactly, so the result cannot round up to 1.
    double unit() { return static_cast<double>(next() >> 11) * 0x1.0p-53; }  // [0, 1)
    // Gives 0 to n - 1, so n must be at least 1 when the result is used as an index; unit() = 0.5
    // with n = 8 gives 4.
    std::size_t below(std::size_t n) { return static_cast<std::size_t>(unit() * n); }
    // Box-Muller transform, using two draws per call. Taking 1 - unit() gives a value in (0, 1],
    // which keeps log away from 0.
    double normal() {
        const double u = 1.0 - unit();
        return std::sqrt(-2.0 * std::log(u)) * std::cos(2.0 * M_PI * unit());
    }
};

// Order and number of the words matter: they decide the paths and the text made for a seed, so an
// edit here calls for a new kGeneratorVersion.
const char* const kWords[] = {
    "orc",      "dragon",   "spider",  "goblin",  "knight",  "wizard", "forest", "castle",
    "swamp",    "desert",   "frozen",  "ancient", "golden",  "shadow", "fire",   "ice",
    "poison",   "energy",   "holy",    "death",   "attack",  "idle",   "walk",   "cast",
    "shield",   "sword",    "helmet",  "armor",   "boots",   "ring",   "amulet", "potion",
    "tower",    "bridge",   "cave",    "temple",  "harbor",  "market", "guild",  "arena",
    "giant",    "lesser",   "elder",   "young",   "warrior", "hunter", "rogue",  "priest",
    "northern", "southern", "eastern", "western", "upper",   "lower",  "inner",  "outer",
    "red",      "blue",     "green",   "black",   "white",   "grey",   "dark",   "bright"};
constexpr std::size_t kWordCount = sizeof(kWords) / sizeof(kWords[0]);

const char* const kModules[] = {
    "game_battle",      "game_console",   "game_containers", "game_hotkeys",  "game_inventory",
    "game_market",      "game_minimap",   "game_outfit",     "game_party",    "game_questlog",
    "game_skills",      "game_spelllist", "game_textwindow", "game_viplist",  "game_shaders",
    "client_entergame", "client_options", "client_skins",    "client_styles", "client_terminal",
    "corelib",          "gamelib",        "client_locales",  "game_features", "game_interface"};

// text chooses between fillText, which compresses, and fillBinary, which does not.
struct Kind {
    const char* folder;  // below which, one sub-folder of a word
    const char* extension;
    bool text;
};
// makeEntries picks with below(8), so that number must follow the length of this table.
const Kind kSmallKinds[] = {
    {"modules", ".lua", true},       {"modules", ".otui", true},
    {"data/locale", ".po", true},    {"data/things", ".xml", true},
    {"data/sprites", ".png", false}, {"data/images/ui", ".png", false},
    {"data/things", ".dat", false},  {"data/sounds/effects", ".ogg", false},
};
// makeEntries picks with below(4) and takes index 2, the map, for the single largest file; keep
// both in step with this table.
const Kind kLargeKinds[] = {
    {"data/sprites", ".spr", false},
    {"data/sounds/music", ".ogg", false},
    {"data/maps", ".otbm", false},
    {"data/images/backgrounds", ".png", false},
};

struct Loose {
    const char* path;
    std::uint64_t size;
};
// These stay outside data.zip. kPatchedLibrary must match one of the paths, or v2 would get no
// changed library.
const Loose kLoose[] = {
    {"ZARQBrevane_X11", 5u << 20},          {"lib/libbrevane_core.so.1", 5u << 19},
    {"lib/libluajit-5.1.so.2", 600u << 10}, {"lib/libphysfs.so.3", 300u << 10},
    {"lib/libopenal.so.1", 1200u << 10},
};
// The library that the patch changes besides the content.
constexpr const char* kPatchedLibrary = "lib/libbrevane_core.so.1";

struct Entry {
    std::string path;
    std::uint64_t size;
    bool text;
};

std::string word(Rng& rng) {
    return kWords[rng.below(kWordCount)];
}

// index makes the path unique even when the same words are drawn twice. Four digits are a minimum:
// 7 becomes "0007" and 20900 stays "20900".
std::string pathFor(const Kind& kind, std::size_t index, Rng& rng) {
    char number[16];
    std::snprintf(number, sizeof number, "%04zu", index);
    std::string folder = kind.folder;
    if (folder == "modules") {
        folder += std::string("/") + kModules[rng.below(sizeof(kModules) / sizeof(kModules[0]))];
    } else {
        folder += "/" + word(rng);
    }
    return folder + "/" + word(rng) + "_" + word(rng) + "_" + number + kind.extension;
}

std::vector<Entry> makeEntries(Rng& rng) {
    std::vector<Entry> entries;
    std::uint64_t total = 0;
    // Loose files count towards kTotalBytes, so they are added before any entry is drawn.
    for (const Loose& l : kLoose)
        total += l.size;
    for (std::size_t i = 0; i < kSmallFiles; ++i) {
        // Log-normal size: a normal draw of 0 gives the median of 1800 bytes, and a draw of 1
        // gives 1800 * e^1.76, about 10,460.
        const double size = std::exp(std::log(kMedianBytes) + kSpread * rng.normal());
        // The cap of 2 MiB keeps the body below kLargestBytes, so the file added after the loop
        // stays the largest.
        const auto bytes = static_cast<std::uint64_t>(std::clamp(size, 16.0, 2.0 * (1 << 20)));
        const Kind& kind =
            bytes < (64u << 10) ? kSmallKinds[rng.below(8)] : kLargeKinds[rng.below(4)];
        entries.push_back({pathFor(kind, entries.size(), rng), bytes, kind.text});
        total += bytes;
    }
    entries.push_back({pathFor(kLargeKinds[2], entries.size(), rng), kLargestBytes, false});
    total += kLargestBytes;
    // Sizes here are log-uniform from 256 KiB to 7 MiB; unit() = 0.5 gives about 1.3 MiB. The last
    // file may carry the total past kTotalBytes, by less than 7 MiB.
    while (total < kTotalBytes) {
        const double lo = std::log(256.0 * 1024), hi = std::log(static_cast<double>(kLargestBytes));
        const auto bytes = static_cast<std::uint64_t>(std::exp(lo + (hi - lo) * rng.unit()));
        entries.push_back({pathFor(kLargeKinds[rng.below(4)], entries.size(), rng), bytes, false});
        total += bytes;
    }
    return entries;
}

// Text that deflate shrinks about as much as scripts and layouts: words on short lines.
void fillText(std::string& out, std::uint64_t size, Rng& rng) {
    out.clear();
    while (out.size() < size) {
        out += word(rng);
        // One draw decides the separator and whether a number follows. The low three bits give a
        // line break after about one word in eight. A low five bits value of 3, one word in 32,
        // adds a number of up to 24 bits, which then follows a space.
        const std::uint64_t r = rng.next();
        out += (r & 7) == 0 ? "\n" : (r & 7) == 1 ? " = " : (r & 7) == 2 ? "(" : " ";
        if ((r & 31) == 3) out += std::to_string(r >> 40);
    }
    // Cuts the overshoot, even in the middle of a word, so that the file has exactly the size
    // recorded for it.
    out.resize(size);
}

void fillBinary(std::string& out, std::uint64_t size, Rng& rng) {
    // Rounds up to whole 8-byte draws and trims afterwards: size 13 is filled as 16 bytes from two
    // draws, then cut to 13.
    out.resize((size + 7) / 8 * 8);
    for (std::size_t i = 0; i < out.size(); i += 8) {
        const std::uint64_t v = rng.next();
        std::copy(reinterpret_cast<const char*>(&v), reinterpret_cast<const char*>(&v) + 8,
                  &out[i]);
    }
    out.resize(size);
}

void writeBytes(const std::string& path, const std::string& bytes) {
    fs::create_directories(fs::path(path).parent_path());
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    if (!out.good()) throw std::runtime_error("cannot write " + path);
    // Closed before the time is set, because a later flush would move the modification time again.
    out.close();
    // A fixed time, so that zip writes the same archive every time.
    const timespec times[2] = {{1704067200, 0}, {1704067200, 0}};
    utimensat(AT_FDCWD, path.c_str(), times, 0);
}

// Each file has a generator of its own, so its bytes depend only on seed, size and kind, not on
// the files written before it. buffer is the caller's, reused to save allocations.
void writeEntry(const std::string& path, const Entry& e, std::uint64_t seed, std::string& buffer) {
    Rng rng{seed};
    if (e.text) {
        fillText(buffer, e.size, rng);
    } else {
        fillBinary(buffer, e.size, rng);
    }
    writeBytes(path, buffer);
}

void mustRun(const std::vector<std::string>& argv) {
    if (run(argv) != 0) throw std::runtime_error("failed: " + argv[0] + " " + argv[1]);
}

// zip -1 of the listed files (or of everything, ".") in folder, into or over archive.
void zipInFolder(const std::string& folder, const std::string& archive,
                 const std::vector<std::string>& names) {
    // The folder arrives as $0 and the other paths as "$@", so the shell does not parse them.
    // archive must be absolute, since cd comes first. On an existing archive zip replaces the
    // named entries and keeps the rest.
    std::vector<std::string> argv = {"sh", "-c", "cd \"$0\" && exec zip -q -X -D -1 -r \"$@\"",
                                     folder, archive};
    argv.insert(argv.end(), names.begin(), names.end());
    mustRun(argv);
}

void writeLines(const std::string& path, const std::vector<std::string>& lines) {
    std::ofstream out(path, std::ios::trunc);
    for (const std::string& line : lines)
        out << line << "\n";
    if (!out.good()) throw std::runtime_error("cannot write " + path);
}

// A file that cannot be opened gives an empty list.
std::vector<std::string> readLines(const std::string& path) {
    std::vector<std::string> lines;
    std::ifstream in(path);
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    return lines;
}

void make(const std::string& dir, std::uint32_t seed) {
    // The odd multiplier maps different seeds to different states, and the 7 keeps seed 0 from
    // starting at state 0.
    Rng rng{seed * 0x100000001B3ull + 7};
    const std::vector<Entry> entries = makeEntries(rng);
    std::string buffer;
    std::fprintf(stderr, "making the synthetic client (seed %u, %zu files) in %s ...\n", seed,
                 entries.size() + std::size(kLoose), dir.c_str());

    // Version 1: the content into a folder, zipped, then the folder goes.
    std::vector<std::uint64_t> sizes;
    for (std::size_t i = 0; i < entries.size(); ++i) {
        writeEntry(dir + "/content/" + entries[i].path, entries[i], rng.next(), buffer);
        sizes.push_back(entries[i].size);
    }
    std::vector<std::string> loose;
    for (const Loose& l : kLoose) {
        writeEntry(dir + "/v1/" + l.path, {l.path, l.size, false}, rng.next(), buffer);
        chmod((dir + "/v1/" + l.path).c_str(), 0755);
        loose.push_back(l.path);
        sizes.push_back(l.size);
    }
    zipInFolder(dir + "/content", dir + "/v1/data.zip", {"."});
    fs::remove_all(dir + "/content");

    // Version 2: 1 % of the files with new bytes of the same size, and one library.
    std::vector<std::string> changed, changedEntries;
    std::uint64_t changedBytes = 0;
    fs::copy(dir + "/v1", dir + "/v2", fs::copy_options::recursive);
    for (std::size_t i = 0; i < entries.size(); ++i) {
        // Drawn before the test below, so an entry uses two draws whether it changes or not. A
        // larger kChangedShare therefore adds entries to the same selection instead of reshuffling
        // it.
        const std::uint64_t bytesSeed = rng.next();
        // An independent chance per entry: about 210 of some 21,000 files, not an exact count.
        if (rng.unit() >= kChangedShare) continue;
        writeEntry(dir + "/changes/" + entries[i].path, entries[i], bytesSeed, buffer);
        changed.push_back(entries[i].path);
        // Only names inside the archive go here; the library is added to changed alone, because
        // zip would not find it in the changes folder.
        changedEntries.push_back(entries[i].path);
        changedBytes += entries[i].size;
    }
    for (const Loose& l : kLoose) {
        if (std::string(l.path) != kPatchedLibrary) continue;
        // Overwrites the copy in place, so the file keeps its mode.
        writeEntry(dir + "/v2/" + l.path, {l.path, l.size, false}, rng.next(), buffer);
        changed.push_back(l.path);
        changedBytes += l.size;
    }
    zipInFolder(dir + "/changes", dir + "/v2/data.zip", changedEntries);
    fs::remove_all(dir + "/changes");

    // Sorted so that the median and the largest size can be read by position.
    std::sort(sizes.begin(), sizes.end());
    std::uint64_t total = 0, small = 0;
    for (std::uint64_t s : sizes) {
        total += s;
        if (s < 4096) ++small;
    }
    writeLines(dir + "/loose.txt", loose);
    writeLines(dir + "/changed.txt", changed);
    // syntheticClient parses these six lines by position: file count, total bytes, median, share
    // under 4 KiB, largest size, changed bytes. Change both sides together.
    writeLines(dir + "/shape.txt", {std::to_string(sizes.size()), std::to_string(total),
                                    std::to_string(sizes[sizes.size() / 2]),
                                    std::to_string(static_cast<double>(small) / sizes.size()),
                                    std::to_string(sizes.back()), std::to_string(changedBytes)});
}

}  // namespace

std::string benchCacheRoot() {
    // A relative XDG_CACHE_HOME is ignored. Without a usable HOME the result is
    // /tmp/.cache/brevane/bench.
    const char* xdg = std::getenv("XDG_CACHE_HOME");
    if (xdg && *xdg == '/') return std::string(xdg) + "/brevane/bench";
    const char* home = std::getenv("HOME");
    return std::string(home && *home ? home : "/tmp") + "/.cache/brevane/bench";
}

SyntheticClient syntheticClient(const std::string& cacheRoot, std::uint32_t seed) {
    // Version and seed are both in the name, for example game-data-v1-seed42, so different data
    // sets sit side by side.
    const std::string dir = cacheRoot + "/game-data-v" + std::to_string(kGeneratorVersion) +
                            "-seed" + std::to_string(seed);
    if (!fs::exists(dir + "/shape.txt")) {
        // Made aside and renamed into place: a run cut short leaves no half client behind.
        const std::string partial = dir + ".partial-" + std::to_string(getpid());
        // Clears what an earlier process with the same PID may have left.
        fs::remove_all(partial);
        fs::create_directories(partial);
        make(partial, seed);
        // partial is a sibling of dir, so the rename stays within one file system and needs no
        // copying.
        fs::rename(partial, dir);
    }
    SyntheticClient c;
    c.v1 = dir + "/v1";
    c.v2 = dir + "/v2";
    c.looseFiles = readLines(dir + "/loose.txt");
    c.changedFiles = readLines(dir + "/changed.txt");
    const std::vector<std::string> shape = readLines(dir + "/shape.txt");
    if (shape.size() != 6) throw std::runtime_error(dir + "/shape.txt is damaged; remove " + dir);
    c.files = std::stoul(shape[0]);
    c.bytes = std::stoull(shape[1]);
    c.medianBytes = std::stoull(shape[2]);
    c.shareUnder4KiB = std::stod(shape[3]);
    c.largestBytes = std::stoull(shape[4]);
    c.changedBytes = std::stoull(shape[5]);
    return c;
}

}  // namespace bench
