/*
 * Holds the parts of record decoding that need no template: the readers for single values, the
 * validator step and the error texts. The templates in the header walk the layout and call `read`
 * for each member, then `validate` for text. Each failure here throws a DecodeError, which
 * `decode_record` catches and returns as text, so the first problem ends the decoding.
 */
#include "core/src/record.hpp"

#include <fmt/format.h>

#include "core/src/text.hpp"

namespace vesk {

std::string field_error(std::string_view message, std::string_view field) {
    return fmt::format("field `{}`: {}", field, message);
}

namespace record_detail {
namespace {

// Names the kind of value and, for scalars other than null, quotes it.
std::string describe_value(const Json& value) {
    if (value.is_boolean()) return fmt::format("boolean `{}`", json_text(value));
    if (value.is_number_integer()) return fmt::format("integer `{}`", json_text(value));
    if (value.is_number_float()) {
        const auto digits = fmt::to_string(value.get<double>());
        // A whole number formats without a point, so 1.0 gives "1" and gets ".0" back to set it
        // apart from an integer; "1e+20" is left as it is.
        const bool is_whole = digits.find_first_of(".e") == std::string::npos;
        return fmt::format("floating point `{}{}`", digits, is_whole ? ".0" : "");
    }
    if (value.is_string()) return "string " + debug_quoted(value.get_ref<const std::string&>());
    if (value.is_array()) return "sequence";
    return value.is_object() ? "map" : "null";
}

// An absent `number` has two causes. An integer that does not fit is an invalid value, such as
// "invalid value: integer `-1`, expected u64"; anything else is an invalid type.
template <class Integer>
Integer checked(std::optional<Integer> number, const Json& json, std::string_view expected) {
    if (number) return *number;
    if (!json.is_number_integer()) fail_type(json, expected);
    throw DecodeError{
        fmt::format("invalid value: {}, expected {}", describe_value(json), expected)};
}

}  // namespace

void fail_type(const Json& found, std::string_view expected) {
    throw DecodeError{
        fmt::format("invalid type: {}, expected {}", describe_value(found), expected)};
}

void fail_missing(std::string_view field) {
    throw DecodeError{fmt::format("missing field `{}`", field)};
}

// The separator closes one backtick pair and opens the next, so a and b come out as `a`, `b`.
void fail_unknown(std::string_view field, std::span<const std::string_view> known) {
    throw DecodeError{
        fmt::format("unknown field `{}`, expected one of `{}`", field, fmt::join(known, "`, `"))};
}

// `length` is the number of elements the array did have, `members` what the struct declares.
void fail_too_short(std::size_t length, std::string_view type, std::size_t members) {
    throw DecodeError{fmt::format("invalid length {}, expected struct {} with {} element{}", length,
                                  type, members, members == 1 ? "" : "s")};
}

void fail_too_long(std::size_t length) {
    throw DecodeError{fmt::format("invalid length {}, expected fewer elements in array", length)};
}

void read(const Json& json, bool& out) {
    if (!json.is_boolean()) fail_type(json, "a boolean");
    out = json.get<bool>();
}

void read(const Json& json, std::uint64_t& out) {
    out = checked(as_id(json), json, "u64");
}

void read(const Json& json, std::int64_t& out) {
    out = checked(as_integer(json), json, "i64");
}

void read(const Json& json, std::string& out) {
    // Must precede `get_ref`, which throws the JSON library's own exception on a mismatch, and
    // `decode_record` does not catch that.
    if (!json.is_string()) fail_type(json, "a string");
    out = json.get_ref<const std::string&>();
}

// Takes any value, null included, and leaves its meaning to the record's user.
void read(const Json& json, Json& out) {
    out = json;
}

// Besides refusing a text, a validator may rewrite it: what it returns replaces the member. The
// refusal is prefixed with the field's name.
void validate(std::string& text, Validator validator, std::string_view field) {
    if (validator == nullptr) return;
    auto kept = validator(text);
    if (!kept) throw DecodeError{field_error(kept.error(), field)};
    text = *std::move(kept);
}

}  // namespace record_detail
}  // namespace vesk
