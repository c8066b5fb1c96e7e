#pragma once

// Forward declaration of the JSON type used across the program. The full
// nlohmann header is expensive to compile: include <nlohmann/json.hpp> only in
// the .cpp files that read or write JSON.
#include <nlohmann/json_fwd.hpp>

namespace corvana {
using Json = nlohmann::ordered_json;
} // namespace corvana
