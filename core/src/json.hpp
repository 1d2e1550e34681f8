#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

/// An absent value is written as null.
template <class T>
struct nlohmann::adl_serializer<std::optional<T>> {
    static void to_json(json& out, const std::optional<T>& value) {
        if (value) out = *value;
    }
};

namespace vesk {

/// Objects keep their members in ascending key order, which is how the service writes them.
using Json = nlohmann::json;

/// The row id of an entity.
using Id = std::uint64_t;

inline constexpr std::size_t max_json_depth = 128;

/// Follows a JSON text as it is read. A reason that it gives stops reading at that place.
class ReadingWatch {
public:
    using Verdict = std::optional<std::string>;

    virtual ~ReadingWatch() = default;
    /// The name of the object member whose value comes next.
    virtual Verdict name(std::string_view name) = 0;
    /// An object or array, given here empty, starts as the next value.
    virtual Verdict open(const Json& empty) = 0;
    /// The next value is complete: a scalar, or the object or array that has just closed.
    virtual Verdict done(const Json& value) = 0;
};

/// Reads one JSON text, nested no deeper than `max_json_depth`. A repeated member keeps its last
/// value. An error names the line and column where reading stopped: after the value that `watch`
/// refused, or before the bracket of a refused object or array.
std::expected<Json, std::string> parse_json(std::string_view text, ReadingWatch* watch = nullptr);

/// Compact JSON text.
std::string json_text(const Json& value);

/// Writes an object whose members stay in the order in which they are added.
class OrderedObject {
public:
    /// `name` must need no escaping.
    OrderedObject& add(std::string_view name, const Json& value);
    OrderedObject& add_json_text(std::string_view name, std::string_view value);
    std::string finish();

private:
    std::string text_ = "{";
};

// Lenient readers. A value of another type reads as absent, and only an object has members.

std::optional<Id> as_id(const Json& value);
std::optional<std::int64_t> as_integer(const Json& value);

/// An id, or a text that holds one in decimal.
std::optional<Id> json_u64_lenient(const Json& value);

/// Null when absent.
const Json& member(const Json& object, std::string_view name);

/// `fallback` only when absent: a member that holds null stays null.
Json member_or(const Json& object, std::string_view name, Json fallback);

std::optional<Id> id_at(const Json& object, std::string_view name);
std::optional<Id> lenient_id_at(const Json& object, std::string_view name);

/// The view lives as long as the member does.
std::optional<std::string_view> text_at(const Json& object, std::string_view name);

/// Those elements of an array that are ids.
std::vector<Id> ids_in(const Json& array);

}  // namespace vesk
