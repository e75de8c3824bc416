#pragma once

namespace platform {

// The key of this build's operating system in the launcher configuration's client table and in
// the client-data rules, and the name sent to the update server in "?os=" queries.
#if defined(_WIN32)
inline constexpr const char* osConfigKey = "Windows";
inline constexpr const char* osQueryName = "windows";
#else
inline constexpr const char* osConfigKey = "Linux";
inline constexpr const char* osQueryName = "linux";
#endif

// The TLS library that HTTPS must go through here, or null for any. On Windows the launcher ships
// no CA bundle and relies on the system's certificate store, which only Schannel uses.
#if defined(_WIN32)
inline constexpr const char* requiredTlsBackend = "Schannel";
#else
inline constexpr const char* requiredTlsBackend = nullptr;
#endif

}  // namespace platform
