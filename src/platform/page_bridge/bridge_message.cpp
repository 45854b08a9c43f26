/*
 * Turns the JSON text posted by the page bridge script into a command name and an argument object,
 * and turns results back into reply text. A cheap scan bounds nesting before nlohmann's parser
 * runs. Then the key is compared, and only after that are cmd and args read. Wrong-key messages
 * get their own error kind, so the caller can drop them without answering.
 */
#include "platform/page_bridge/bridge_message.h"

#include <cstddef>

namespace halvane::platform {

namespace {

// Deeper nesting than any real call needs; refused before parsing so that a hostile page cannot
// make the native side work through millions of levels.
constexpr std::size_t kMaxDepth = 128;

// Counts openers only outside strings, and follows backslash escapes so an escaped quote does not
// end a string; e.g. ["[[[\""] reaches depth 1. A closer at depth 0 is ignored, so unbalanced text
// passes here and is left for the parser to refuse.
bool nesting_within_limit(std::string_view text) {
    std::size_t depth = 0;
    bool in_string = false;
    bool escaped = false;
    for (char c : text) {
        if (in_string) {
            if (escaped) {
                escaped = false;
            } else if (c == '\\') {
                escaped = true;
            } else if (c == '"') {
                in_string = false;
            }
        } else if (c == '"') {
            in_string = true;
        } else if (c == '[' || c == '{') {
            // With kMaxDepth 128, the 129th unclosed opener fails at once, without scanning the
            // rest of the text.
            if (++depth > kMaxDepth) {
                return false;
            }
        } else if ((c == ']' || c == '}') && depth > 0) {
            --depth;
        }
    }
    return true;
}

std::unexpected<BridgeMessageError> malformed(std::string_view why) {
    return std::unexpected(BridgeMessageError{
        BridgeMessageError::Kind::malformed, "malformed page bridge message: " + std::string(why)});
}

// An empty key admits nothing. Compares without stopping at the first difference, so the time taken
// tells nothing about how much of a guess was right.
bool same_key(std::string_view a, std::string_view b) {
    if (a.empty() || a.size() != b.size()) {
        return false;
    }
    // ORs together the XOR of every byte pair, so diff ends at zero only when all bytes match;
    // only the length is compared up front.
    unsigned char diff = 0;
    for (std::size_t i = 0; i < a.size(); ++i) {
        diff |= static_cast<unsigned char>(a[i] ^ b[i]);
    }
    return diff == 0;
}

}  // namespace

std::expected<BridgeMessage, BridgeMessageError> parse_bridge_message(std::string_view text,
                                                                      std::string_view key) {
    if (!nesting_within_limit(text)) {
        return malformed("nested too deeply");
    }
    // With allow_exceptions false, bad text yields a discarded value instead of a thrown
    // exception.
    nlohmann::json message = nlohmann::json::parse(text, nullptr, false);
    if (message.is_discarded()) {
        return malformed("not JSON");
    }
    if (!message.is_object()) {
        return malformed("not an object");
    }
    // The key is checked before cmd and args, so a wrong-key message is dropped without the page
    // learning anything about its shape.
    auto key_it = message.find("key");
    if (key_it == message.end() || !key_it->is_string() ||
        !same_key(key_it->get_ref<const std::string&>(), key)) {
        return std::unexpected(BridgeMessageError{BridgeMessageError::Kind::wrong_key,
                                                  "page bridge request dropped: wrong key"});
    }
    auto cmd_it = message.find("cmd");
    if (cmd_it == message.end() || !cmd_it->is_string()) {
        return malformed("cmd must be a string");
    }
    BridgeMessage out;
    out.cmd = cmd_it->get<std::string>();
    auto args_it = message.find("args");
    // A missing or null args becomes {}, which keeps args an object for every caller; arrays,
    // strings and numbers are refused.
    if (args_it == message.end() || args_it->is_null()) {
        out.args = nlohmann::json::object();
    } else if (args_it->is_object()) {
        // Moving out of the parsed message is fine because the message is discarded on return.
        out.args = std::move(*args_it);
    } else {
        return malformed("args must be an object");
    }
    return out;
}

std::string encode_bridge_reply(const nlohmann::json& value) {
    // Compact output (indent -1) with non-ASCII kept as is (ensure_ascii false); invalid UTF-8
    // becomes U+FFFD instead of throwing.
    return value.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

}  // namespace halvane::platform
