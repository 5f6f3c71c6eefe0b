#include "app/json.h"

#include <string>
#include <utility>
#include <vector>

namespace quorlin {
namespace {

// Builds the value from the parser's events with an explicit stack of the open containers,
// and stops the parse at the first container that would nest too deep.
class DepthLimitedBuilder final : public nlohmann::json_sax<Json> {
  public:
    explicit DepthLimitedBuilder(Json& root) : root_(root) {}

    bool null() override { return place(Json()); }
    bool boolean(bool value) override { return place(Json(value)); }
    bool number_integer(number_integer_t value) override { return place(Json(value)); }
    bool number_unsigned(number_unsigned_t value) override { return place(Json(value)); }
    bool number_float(number_float_t value, const string_t&) override { return place(Json(value)); }
    bool string(string_t& value) override { return place(Json(std::move(value))); }
    bool binary(binary_t& value) override { return place(Json::binary(std::move(value))); }

    bool start_object(std::size_t) override { return open(Json::object()); }
    bool key(string_t& value) override {
        key_ = std::move(value);
        return true;
    }
    bool end_object() override { return close(); }
    bool start_array(std::size_t) override { return open(Json::array()); }
    bool end_array() override { return close(); }

    bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) override {
        return false;
    }

  private:
    // Puts `value` where the parse stands: the root, the next array element or the member
    // named by the last key. Returns where it went.
    Json* put(Json value) {
        if (open_.empty()) {
            root_ = std::move(value);
            return &root_;
        }
        Json& container = *open_.back();
        if (container.is_array()) {
            container.push_back(std::move(value));
            return &container.back();
        }
        Json& member = container[key_];
        member = std::move(value);
        return &member;
    }

    bool place(Json value) {
        put(std::move(value));
        return true;
    }

    bool open(Json container) {
        if (open_.size() >= kMaxJsonDepth)
            return false;
        // Only the innermost open container ever grows, so the pointers to the outer ones
        // stay valid.
        open_.push_back(put(std::move(container)));
        return true;
    }

    bool close() {
        open_.pop_back();
        return true;
    }

    Json& root_;
    std::vector<Json*> open_;
    string_t key_;
};

}  // namespace

std::optional<Json> parseJsonText(std::string_view text, AfterValue after) {
    Json root;
    DepthLimitedBuilder builder(root);
    bool strict = after == AfterValue::NothingButSpace;
    if (!Json::sax_parse(text.begin(), text.end(), &builder, Json::input_format_t::json, strict))
        return std::nullopt;
    return root;
}

}  // namespace quorlin
