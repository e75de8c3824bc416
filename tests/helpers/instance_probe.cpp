// A launcher stand-in for the single-instance tests, one process per start:
//   instance_probe hold             claims the lock, prints "acquired=0|1", then "show" when a
//                                   show request arrives (or "timeout" after 20 s) and exits
//   instance_probe second           claims the lock, prints "acquired=0|1"; when another holds
//                                   it, asks that one to show its window; exits 0
//   instance_probe spawn EXE ARG... claims the lock, starts EXE detached, prints
//                                   "acquired=0|1 spawned=0|1" and exits
#include <chrono>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include "platform/process.h"
#include "platform/single_instance.h"

int main(int argc, char** argv) {
    if (argc < 2) return 2;
    const std::string mode = argv[1];
    const bool acquired = platform::acquireSingleInstance();
    if (mode == "hold") {
        std::printf("acquired=%d\n", acquired ? 1 : 0);
        std::fflush(stdout);
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (std::chrono::steady_clock::now() < deadline) {
            if (platform::takeShowRequest()) {
                std::printf("show\n");
                return 0;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        std::printf("timeout\n");
        return 0;
    }
    if (mode == "second") {
        std::printf("acquired=%d\n", acquired ? 1 : 0);
        std::fflush(stdout);
        if (!acquired) platform::activateExistingWindow("Brevane Launcher");
        return 0;
    }
    if (mode == "spawn" && argc >= 3) {
        const std::vector<std::string> args(argv + 3, argv + argc);
        const bool spawned = platform::spawnDetached(argv[2], "", args);
        std::printf("acquired=%d spawned=%d\n", acquired ? 1 : 0, spawned ? 1 : 0);
        return 0;
    }
    return 2;
}
