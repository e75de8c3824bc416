#pragma once

// The launcher process: start-up, the frame loop and shutdown. Returns the exit code.
namespace app {

int runLauncher(int argc, char** argv);

}  // namespace app
