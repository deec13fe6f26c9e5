#pragma once

// Runs client bytes through the server's parsers the way a connection would, without a socket.
// Shared by the libFuzzer target and the replay test.

#include <string_view>

namespace demo::tds {

// Returns the number of whole requests parsed before the input ended or was rejected.
// Malformed input ends quietly (as it ends a connection); nothing else may escape.
int parseClientBytes(std::string_view bytes);

} // namespace demo::tds
