#pragma once

#include <array>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include "core/src/json.hpp"

// A record is a struct that lists its members in a static `layout()`. From that one list it can be
// decoded from a JSON object or positional array, and written as JSON.
namespace vesk {

/// Gives the text to keep, or the reason for refusing it.
using Validated = std::expected<std::string, std::string>;
using Validator = Validated (*)(std::string_view);

/// One member of a record. It is required unless its type is a `std::optional`.
template <class Owner, class Value>
struct Field {
    std::string_view name;
    Value Owner::* value;
    Validator validator = nullptr;
};

enum class Strictness {
    /// For what clients send: unknown members are refused; an array may omit optional elements.
    strict,
    /// For what peers answer: unknown members are skipped; an array holds every element.
    tolerant,
};

template <class... Fields>
struct Layout {
    constexpr Layout(std::string_view type_name, Strictness how_strict, Fields... members)
        : name(type_name), strictness(how_strict), fields(members...), names{members.name...} {}

    template <class Visitor>
    void for_each(Visitor visit) const {
        std::apply([&](const auto&... field) { (visit(field), ...); }, fields);
    }

    std::string_view name;
    Strictness strictness;
    std::tuple<Fields...> fields;
    std::array<std::string_view, sizeof...(Fields)> names;
};

template <class T>
concept Record = requires { T::layout(); };

/// The text of a validator's refusal of the member `field`.
std::string field_error(std::string_view message, std::string_view field);

namespace record_detail {

/// Never leaves `decode_record`. The message may quote a NUL, so `what()` could not carry it.
struct DecodeError {
    std::string message;
};

template <class T>
inline constexpr bool is_optional = false;
template <class T>
inline constexpr bool is_optional<std::optional<T>> = true;

[[noreturn]] void fail_type(const Json& found, std::string_view expected);
[[noreturn]] void fail_missing(std::string_view field);
[[noreturn]] void fail_unknown(std::string_view field, std::span<const std::string_view> known);
[[noreturn]] void fail_too_short(std::size_t length, std::string_view type, std::size_t members);
[[noreturn]] void fail_too_long(std::size_t length);

void read(const Json& json, bool& out);
void read(const Json& json, std::uint64_t& out);
void read(const Json& json, std::int64_t& out);
void read(const Json& json, std::string& out);
void read(const Json& json, Json& out);
template <Record T>
void read(const Json& json, T& out);

template <class T>
void read(const Json& json, std::vector<T>& out) {
    if (!json.is_array()) fail_type(json, "a sequence");
    for (const auto& element : json) read(element, out.emplace_back());
}

template <class T>
void read(const Json& json, std::optional<T>& out) {
    if (!json.is_null()) read(json, out.emplace());
}

void validate(std::string& text, Validator validator, std::string_view field);

template <class Owner, class Value>
void read_field(const Json& json, const Field<Owner, Value>& field, Owner& owner) {
    auto& value = owner.*field.value;
    read(json, value);
    if constexpr (std::same_as<Value, std::string>) {
        validate(value, field.validator, field.name);
    } else if constexpr (std::same_as<Value, std::optional<std::string>>) {
        if (value) validate(*value, field.validator, field.name);
    }
}

template <class Owner, class Value>
constexpr bool is_required(const Field<Owner, Value>& /*field*/) {
    return !is_optional<Value>;
}

template <Record T>
void read_by_name(const Json& object, T& out) {
    static constexpr auto layout = T::layout();
    for (const auto& entry : object.get_ref<const Json::object_t&>()) {
        bool known = false;
        layout.for_each([&](const auto& field) {
            if (field.name != entry.first) return;
            known = true;
            read_field(entry.second, field, out);
        });
        if (!known && layout.strictness == Strictness::strict) {
            fail_unknown(entry.first, layout.names);
        }
    }
    layout.for_each([&](const auto& field) {
        if (is_required(field) && !object.contains(field.name)) fail_missing(field.name);
    });
}

template <Record T>
void read_by_position(const Json& array, T& out) {
    static constexpr auto layout = T::layout();
    std::size_t position = 0;
    layout.for_each([&](const auto& field) {
        if (position < array.size()) {
            read_field(array[position], field, out);
        } else if (is_required(field) || layout.strictness == Strictness::tolerant) {
            fail_too_short(position, layout.name, layout.names.size());
        }
        ++position;
    });
    if (array.size() > position) fail_too_long(array.size());
}

template <Record T>
void read(const Json& json, T& out) {
    if (json.is_object()) return read_by_name(json, out);
    if (json.is_array()) return read_by_position(json, out);
    fail_type(json, std::string("struct ").append(T::layout().name));
}

/// Calls `visit(name, value)` for each member that holds a value, in declared order.
template <Record T, class Visitor>
void for_each_present(const T& record, Visitor visit) {
    T::layout().for_each([&]<class Value>(const Field<T, Value>& field) {
        if constexpr (is_optional<Value>) {
            if (!(record.*field.value)) return;
        }
        visit(field.name, record.*field.value);
    });
}

}  // namespace record_detail

/// The whole record, or the text of the first thing wrong with `json`.
template <Record T>
std::expected<T, std::string> decode_record(const Json& json) {
    try {
        T record{};
        record_detail::read(json, record);
        return record;
    } catch (const record_detail::DecodeError& error) {
        return std::unexpected(error.message);
    }
}

/// The record as JSON text, its members in declared order and the absent ones left out.
template <Record T>
std::string record_text(const T& record) {
    OrderedObject object;
    record_detail::for_each_present(
        record, [&](std::string_view name, const auto& value) { object.add(name, value); });
    return object.finish();
}

}  // namespace vesk

/// A record converts to a JSON object without its absent members.
template <vesk::Record T>
struct nlohmann::adl_serializer<T> {
    static void to_json(json& out, const T& record) {
        out = json::object();
        vesk::record_detail::for_each_present(
            record, [&](std::string_view name, const auto& value) { out[name] = value; });
    }
};
