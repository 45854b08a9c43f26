/*
 * Reads config.json into a map of its string-valued top-level members. read_whole_file loads the
 * raw bytes, and read_config_env checks that they are UTF-8, drops a leading byte order mark,
 * parses them strictly and keeps members through keep_string_entry. Every failure along the way
 * gives an empty map rather than an error.
 */
#include "config_env.h"

#include <fstream>
#include <iterator>
#include <string_view>
#include <system_error>

#include "platform/json/json.h"
#include "platform/utf8.h"

namespace halvane {
namespace {

constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";

std::optional<std::string> read_whole_file(const std::filesystem::path& path) {
    // Only a regular file (links followed): a FIFO would block the start-up on
    // open and a device could be endless.
    std::error_code ec;
    // The error_code overload is used so that a missing or unreadable path gives false instead of
    // throwing.
    if (!std::filesystem::is_regular_file(path, ec)) {
        return std::nullopt;
    }
    std::ifstream in(path, std::ios::binary);
    if (!in.is_open()) {
        return std::nullopt;
    }
    std::string bytes;
    char buffer[64 * 1024];
    // The last read of a file comes up short and sets failbit, but gcount still holds its bytes,
    // so they are appended. The loop ends only on a read that yields nothing.
    while (in.read(buffer, sizeof buffer) || in.gcount() > 0) {
        bytes.append(buffer, static_cast<std::size_t>(in.gcount()));
    }
    // Stopping without eof means the stream failed for some other reason, so the partial bytes are
    // thrown away.
    if (in.bad() || !in.eof()) {
        return std::nullopt;
    }
    return bytes;
}

}  // namespace

std::optional<std::pair<std::string, std::string>> keep_string_entry(std::string key,
                                                                     nlohmann::json value) {
    if (!value.is_string()) {
        return std::nullopt;
    }
    // value is owned here, so its string is moved out instead of copied.
    return std::pair{std::move(key), std::move(value.get_ref<std::string&>())};
}

ConfigEnv read_config_env(const std::filesystem::path& path) {
    auto bytes = read_whole_file(path);
    if (!bytes || !platform::is_valid_utf8(*bytes)) {
        return {};
    }
    std::string_view text = *bytes;
    // The mark is valid UTF-8 itself, so the check above never rejects it.
    if (text.starts_with(kByteOrderMark)) {
        text.remove_prefix(kByteOrderMark.size());
    }
    auto document = platform::parse_json_strict(text);
    if (!document || !document->is_object()) {
        return {};
    }
    ConfigEnv env;
    // object_t keys are unique, so insert never meets an existing key. Non-string members are
    // dropped: {"A":"1","B":2} keeps only A.
    for (auto& [key, value] : document->get_ref<nlohmann::json::object_t&>()) {
        if (auto entry = keep_string_entry(key, std::move(value))) {
            env.insert(std::move(*entry));
        }
    }
    return env;
}

}  // namespace halvane
