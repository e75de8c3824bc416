#pragma once

namespace testsupport {

// What brevane-cli prints, alone, when another pass holds the client folder.
inline constexpr const char* kCliBusyLine =
    "Another update of this client is running (brevane-launcher or another brevane-cli); nothing "
    "was changed. Try again when it has finished.";

}  // namespace testsupport
