#include <algorithm>
#include <iterator>
#include <vector>

#include <fmt/format.h>

#include "core/src/json.hpp"

namespace vesk {
namespace {

/// An iterator that moves its owner's pointer, so that the owner can tell how far reading got.
struct Cursor {
    using iterator_category = std::input_iterator_tag;
    using value_type = char;
    using difference_type = std::ptrdiff_t;
    using pointer = const char*;
    using reference = const char&;

    reference operator*() const { return **position; }
    bool operator==(const Cursor& other) const { return *position == *other.position; }
    Cursor& operator++() {
        ++*position;
        return *this;
    }

    const char** position;
};

/// The library's reason alone, without its error number and without the input that it echoes.
std::string reason_of(const Json::exception& error) {
    std::string_view reason = error.what();
    const auto start = reason.find("syntax error");
    if (start == std::string_view::npos) return "number out of range";
    reason.remove_prefix(start);
    return std::string(reason.substr(0, reason.find("; last read")));
}

/// Builds a value from the parser's events; returning false from one stops the parser.
class TreeBuilder {
public:
    TreeBuilder(Json& root, std::span<const std::string_view> unique_members)
        : next_{&root, {}}, unique_members_(unique_members) {}

    const std::string& error() const { return error_; }

    bool null() { return add(nullptr); }
    bool boolean(bool value) { return add(value); }
    bool number_unsigned(std::uint64_t value) { return add(value); }
    // Only "-0" arrives here as zero, and it must not pass for the id 0.
    bool number_integer(std::int64_t value) { return value == 0 ? add(-0.0) : add(value); }
    bool number_float(double value, const std::string& /*text*/) { return add(value); }
    bool string(std::string& value) { return add(std::move(value)); }
    bool binary(Json::binary_t& /*value*/) { return fail("binary value"); }

    bool start_object(std::size_t /*size*/) { return open(Json::value_t::object); }
    bool start_array(std::size_t /*size*/) { return open(Json::value_t::array); }
    bool end_object() { return close(); }
    bool end_array() { return close(); }

    bool key(std::string& name) {
        auto& members = open_.back().value->get_ref<Json::object_t&>();
        const auto [entry, is_new] = members.try_emplace(std::move(name));
        next_ = {&entry->second, entry->first};
        return is_new || !must_be_unique(entry->first) ||
               fail(fmt::format("duplicate field `{}`", entry->first));
    }

    bool parse_error(std::size_t /*offset*/, const std::string& /*token*/,
                     const Json::exception& error) {
        return fail(reason_of(error));
    }

private:
    struct Place {
        Json* value;
        std::string_view name;
    };

    Place next_place() {
        if (open_.empty() || open_.back().value->is_object()) return next_;
        return {&open_.back().value->get_ref<Json::array_t&>().emplace_back(), {}};
    }

    bool add(Json value) {
        *next_place().value = std::move(value);
        return true;
    }

    bool open(Json::value_t kind) {
        if (open_.size() == max_json_depth) return fail("recursion limit exceeded");
        open_.push_back(next_place());
        *open_.back().value = Json(kind);
        return true;
    }

    bool close() {
        open_.pop_back();
        return true;
    }

    bool must_be_unique(std::string_view name) const {
        if (unique_members_.empty()) return false;
        std::string path;
        for (const auto& place : open_) path.append(place.name).append("/");
        return std::ranges::count(unique_members_, path.append(name)) > 0;
    }

    bool fail(std::string reason) {
        error_ = std::move(reason);
        return false;
    }

    Place next_;
    std::vector<Place> open_;
    std::span<const std::string_view> unique_members_;
    std::string error_;
};

}  // namespace

std::string with_position(std::string_view message, std::string_view text_read) {
    const auto line_start = text_read.rfind('\n') + 1;
    return fmt::format("{} at line {} column {}", message, std::ranges::count(text_read, '\n') + 1,
                       text_read.size() - line_start);
}

std::expected<Json, std::string> parse_json(std::string_view text,
                                            std::span<const std::string_view> unique_members) {
    const char* position = text.begin();
    const char* end = text.end();
    const auto refuse = [&](std::string_view reason) {
        return std::unexpected(with_position(reason, {text.begin(), position}));
    };

    // The library would skip a byte order mark, and take a NUL for the end of the text.
    if (text.starts_with("\uFEFF")) return refuse("expected value");
    Json value;
    TreeBuilder builder(value, unique_members);
    if (!Json::sax_parse(Cursor{&position}, Cursor{&end}, &builder)) return refuse(builder.error());
    if (position[-1] == '\0') return refuse("trailing characters");
    return value;
}

}  // namespace vesk
