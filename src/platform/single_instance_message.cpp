/*
 * Packs a working directory and an argument list into one "|"-separated, NUL-ended string and
 * splits such a buffer back into the same fields. When no field contains "|", decoding an encoded
 * message gives back the original cwd and args.
 */
#include "platform/single_instance_message.h"

#include <algorithm>

#include "platform/utf8.h"

namespace halvane::platform {

std::string encode_single_instance_message(std::string_view cwd,
                                           const std::vector<std::string>& args) {
    std::string text(cwd);
    for (const auto& arg : args) {
        text += '|';
        text += arg;
    }
    text += '\0';
    return text;
}

SingleInstanceMessage decode_single_instance_message(std::span<const std::byte> data) {
    // A buffer without a NUL makes end equal data.end(), so the whole buffer is read. Empty data
    // yields an empty cwd and no args.
    const auto end = std::find(data.begin(), data.end(), std::byte{0});
    const std::string_view raw(reinterpret_cast<const char*>(data.data()),
                               static_cast<std::size_t>(end - data.begin()));
    const std::string text = platform::utf8_lossy(raw);

    SingleInstanceMessage message;
    std::size_t start = 0;
    bool first = true;
    while (true) {
        const std::size_t bar = text.find('|', start);
        std::string segment = text.substr(start, bar == std::string::npos ? bar : bar - start);
        if (first) {
            message.cwd = std::move(segment);
            first = false;
        } else {
            message.args.push_back(std::move(segment));
        }
        // A trailing "|" still adds one empty argument before the loop ends, so "/home|a|" decodes
        // to the args "a" and "".
        if (bar == std::string::npos) {
            break;
        }
        start = bar + 1;
    }
    return message;
}

}  // namespace halvane::platform
