#pragma once

#include <string>
#include <string_view>

#include "config_env.h"

namespace halvane {

// One key between double quotes, with quotes, backslashes, the C escapes,
// combining (Grapheme_Extend) characters and non-printable characters
// escaped; \u{hex} for the latter two.
std::string quote_config_key(std::string_view key);

// The keys in map order: ["A", "B"]; an empty map gives [].
std::string format_config_keys(const ConfigEnv& env);

}  // namespace halvane
