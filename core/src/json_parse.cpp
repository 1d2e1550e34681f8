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
    TreeBuilder(Json& root, const char* const* position, ReadingWatch* watch)
        : next_(&root), position_(position), watch_(watch) {}

    /// Why reading stopped, and the end of what it had read.
    const std::string& error() const { return error_; }
    const char* stopped_at() const { return stopped_at_; }

    bool null() { return add(nullptr); }
    bool boolean(bool value) { return add(value); }
    bool number_unsigned(std::uint64_t value) { return add_number(value); }
    // Only "-0" arrives here as zero, and it must not pass for the id 0.
    bool number_integer(std::int64_t value) {
        return value == 0 ? add_number(-0.0) : add_number(value);
    }
    bool number_float(double value, const std::string& /*text*/) { return add_number(value); }
    bool string(std::string& value) { return add(std::move(value)); }
    bool binary(Json::binary_t& /*value*/) { return fail("binary value"); }

    bool start_object(std::size_t /*size*/) { return open(Json::value_t::object); }
    bool start_array(std::size_t /*size*/) { return open(Json::value_t::array); }
    bool end_object() { return close(); }
    bool end_array() { return close(); }

    bool key(std::string& name) {
        auto& members = open_.back()->get_ref<Json::object_t&>();
        const auto entry = members.try_emplace(std::move(name)).first;
        next_ = &entry->second;
        return !watch_ || accept(watch_->name(entry->first));
    }

    bool parse_error(std::size_t /*offset*/, const std::string& /*token*/,
                     const Json::exception& error) {
        return fail(reason_of(error));
    }

private:
    const char* here() const { return *position_; }

    Json& next_place() {
        if (open_.empty() || open_.back()->is_object()) return *next_;
        return open_.back()->get_ref<Json::array_t&>().emplace_back();
    }

    bool add(Json value, const char* end) {
        auto& place = next_place();
        place = std::move(value);
        return !watch_ || accept(watch_->done(place), end);
    }
    bool add(Json value) { return add(std::move(value), here()); }

    /// The parser knows that a number has ended only once it has read the character after it.
    bool add_number(Json value) {
        const bool read_past = here()[-1] < '0' || here()[-1] > '9';
        return add(std::move(value), here() - (read_past ? 1 : 0));
    }

    bool open(Json::value_t kind) {
        // An object or array refused for what it is is refused at its bracket, unread.
        if (watch_ && !accept(watch_->open(Json(kind)), here() - 1)) return false;
        if (open_.size() == max_json_depth) return fail("recursion limit exceeded");
        auto& place = next_place();
        place = Json(kind);
        open_.push_back(&place);
        return true;
    }

    bool close() {
        const auto& closed = *open_.back();
        open_.pop_back();
        return !watch_ || accept(watch_->done(closed));
    }

    bool accept(ReadingWatch::Verdict refusal, const char* end = nullptr) {
        return !refusal || fail(*std::move(refusal), end);
    }

    bool fail(std::string reason, const char* end = nullptr) {
        error_ = std::move(reason);
        stopped_at_ = end != nullptr ? end : here();
        return false;
    }

    Json* next_;
    std::vector<Json*> open_;
    const char* const* position_;
    ReadingWatch* watch_;
    std::string error_;
    const char* stopped_at_ = nullptr;
};

/// `message` followed by the line and column at which `text_read` ends.
std::string with_position(std::string_view message, std::string_view text_read) {
    const auto line_start = text_read.rfind('\n') + 1;
    return fmt::format("{} at line {} column {}", message, std::ranges::count(text_read, '\n') + 1,
                       text_read.size() - line_start);
}

}  // namespace

std::expected<Json, std::string> parse_json(std::string_view text, ReadingWatch* watch) {
    const char* position = text.begin();
    const char* end = text.end();
    const auto refuse = [&](std::string_view reason, const char* stopped_at) {
        return std::unexpected(with_position(reason, {text.begin(), stopped_at}));
    };

    // The library would skip a byte order mark, and take a NUL for the end of the text.
    if (text.starts_with("\uFEFF")) return refuse("expected value", position);
    Json value;
    TreeBuilder builder(value, &position, watch);
    if (!Json::sax_parse(Cursor{&position}, Cursor{&end}, &builder)) {
        return refuse(builder.error(), builder.stopped_at());
    }
    if (position[-1] == '\0') return refuse("trailing characters", position);
    return value;
}

}  // namespace vesk
