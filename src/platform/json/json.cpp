#include "platform/json/json.h"

#include <cmath>
#include <string>
#include <utility>
#include <vector>

#include "platform/utf8.h"

namespace halvane::platform {
namespace {

using json = nlohmann::json;

// Builds the value from nlohmann's SAX events. The SAX parser itself keeps its
// nesting on the heap, so refusing at the depth limit here is what keeps
// hostile input from producing a tree that would be torn down recursively.
class StrictBuilder {
  public:
    json take() { return std::move(root_); }
    const std::string& error() const { return error_; }

    bool null() { return put(json(nullptr)); }
    bool boolean(bool v) { return put(json(v)); }
    bool number_integer(json::number_integer_t v) { return put(json(v)); }
    bool number_unsigned(json::number_unsigned_t v) { return put(json(v)); }
    bool number_float(json::number_float_t v, const json::string_t& /*text*/) {
        // The parser already refuses overflow; keep the guarantee local.
        if (!std::isfinite(v)) {
            return refuse("number out of range");
        }
        return put(json(v));
    }
    bool string(json::string_t& v) { return put(json(std::move(v))); }
    bool binary(json::binary_t& /*v*/) { return refuse("unexpected binary value"); }

    bool start_object(std::size_t /*size*/) { return open(json::object()); }
    bool start_array(std::size_t /*size*/) { return open(json::array()); }
    bool end_object() { return close(); }
    bool end_array() { return close(); }

    bool key(json::string_t& k) {
        key_ = std::move(k);
        return true;
    }

    bool parse_error(std::size_t position, const std::string& /*token*/,
                     const nlohmann::json::exception& /*ex*/) {
        return refuse("invalid JSON at byte " + std::to_string(position));
    }

  private:
    bool refuse(std::string text) {
        if (error_.empty()) {
            error_ = std::move(text);
        }
        return false;
    }

    // Places a value where the parser is: the root, the next array element, or
    // the member named by the last key (replacing an earlier one of that name).
    // Returns the stored value.
    json* place(json&& value) {
        if (stack_.empty()) {
            root_ = std::move(value);
            return &root_;
        }
        json* parent = stack_.back();
        if (parent->is_array()) {
            parent->get_ref<json::array_t&>().push_back(std::move(value));
            return &parent->get_ref<json::array_t&>().back();
        }
        json& slot = parent->get_ref<json::object_t&>()[key_];
        slot = std::move(value);
        return &slot;
    }

    bool put(json&& value) {
        place(std::move(value));
        return true;
    }

    // Containers on the stack stay put: a parent only grows after the child on
    // top of it has been closed.
    bool open(json&& container) {
        if (stack_.size() >= static_cast<std::size_t>(kJsonMaxDepth)) {
            return refuse("JSON nested too deeply");
        }
        stack_.push_back(place(std::move(container)));
        return true;
    }

    bool close() {
        stack_.pop_back();
        return true;
    }

    json root_;
    std::vector<json*> stack_;
    std::string key_;
    std::string error_;
};

}  // namespace

Result<nlohmann::json> parse_json_strict(std::string_view text) {
    // nlohmann skips a leading byte-order mark on its own; a mark here is one
    // more than the caller allowed.
    if (text.starts_with("\xEF\xBB\xBF")) {
        return fail("byte-order mark before JSON");
    }
    // The lexer checks UTF-8 inside strings too; checking up front keeps the
    // rule independent of its version.
    if (!is_valid_utf8(text)) {
        return fail("JSON text is not UTF-8");
    }
    // The lexer takes a NUL byte for the end of input, which would let
    // "{}\0anything" through. A NUL is never valid JSON, not even inside a string.
    if (text.find('\0') != std::string_view::npos) {
        return fail("NUL byte in JSON text");
    }
    StrictBuilder builder;
    const bool ok = json::sax_parse(text.begin(), text.end(), &builder, json::input_format_t::json,
                                    /*strict=*/true, /*ignore_comments=*/false);
    if (!ok) {
        return fail(builder.error().empty() ? std::string("invalid JSON") : builder.error());
    }
    return builder.take();
}

Result<nlohmann::json> parse_json_document(std::string_view text) {
    return parse_json_strict(text);
}

}  // namespace halvane::platform
