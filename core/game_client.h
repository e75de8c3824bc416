#pragma once

// What the launcher relies on in the game client it installs and starts.
namespace core {

// The single argument the client is started with.
inline constexpr const char* kClientLaunchArgument = "--launcher";

}  // namespace core
