#pragma once

#include <string>

namespace platform {

// Root of the per-user application data, or empty when the environment names none.
std::string appDataRoot();

// The user's locale name as the system reports it (for example "pl_PL.UTF-8"); empty if unknown.
std::string userLocaleName();

}  // namespace platform
