#pragma once
// The real-time credentials of the channel's suites and the soak run: the application
// key and secret the Pusher endpoint signs with, the private channel, and the session
// token its authorisation route expects.

namespace corvana::test {

inline constexpr const char *kClave = "app-key-7";
inline constexpr const char *kSecreto = "app-secret-7";
inline constexpr const char *kCanal = "private-panel";
inline constexpr const char *kToken = "token-de-prueba";

} // namespace corvana::test
