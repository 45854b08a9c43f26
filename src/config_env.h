#pragma once

#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <utility>

#include <nlohmann/json.hpp>

namespace halvane {

// The string-valued top-level members of config.json. std::less<std::string>
// compares through char_traits<char>, which orders bytes as unsigned: this is
// code-point order, with a prefix before its extensions.
using ConfigEnv = std::map<std::string, std::string>;

// Reads config.json. Never fails: any problem with the file gives fewer
// entries, down to none, without a message.
ConfigEnv read_config_env(const std::filesystem::path& path);

// The member as an entry when its value is a JSON string; nothing otherwise.
std::optional<std::pair<std::string, std::string>> keep_string_entry(std::string key,
                                                                     nlohmann::json value);

}  // namespace halvane
