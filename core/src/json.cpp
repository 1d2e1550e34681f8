#include "core/src/json.hpp"

#include <utility>

#include "core/src/text.hpp"

namespace vesk {

std::string json_text(const Json& value) {
    return value.dump(-1, ' ', false, Json::error_handler_t::replace);
}

OrderedObject& OrderedObject::add(std::string_view name, const Json& value) {
    return add_json_text(name, json_text(value));
}

OrderedObject& OrderedObject::add_json_text(std::string_view name, std::string_view value) {
    if (text_.size() > 1) text_ += ',';
    text_.append("\"").append(name).append("\":").append(value);
    return *this;
}

std::string OrderedObject::finish() {
    text_ += '}';
    return std::move(text_);
}

std::optional<Id> as_id(const Json& value) {
    if (value.is_number_unsigned()) return value.get<Id>();
    if (value.is_number_integer() && value.get<std::int64_t>() >= 0) return value.get<Id>();
    return std::nullopt;
}

std::optional<std::int64_t> as_integer(const Json& value) {
    if (!value.is_number_integer()) return std::nullopt;
    if (value.is_number_unsigned() && !std::in_range<std::int64_t>(value.get<Id>())) {
        return std::nullopt;
    }
    return value.get<std::int64_t>();
}

std::optional<Id> json_u64_lenient(const Json& value) {
    return value.is_string() ? parse_u64(value.get_ref<const std::string&>()) : as_id(value);
}

const Json& member(const Json& object, std::string_view name) {
    static const Json null;
    const auto found = object.find(name);
    return found == object.end() ? null : *found;
}

Json member_or(const Json& object, std::string_view name, Json fallback) {
    if (object.contains(name)) return member(object, name);
    return fallback;
}

std::optional<Id> id_at(const Json& object, std::string_view name) {
    return as_id(member(object, name));
}

std::optional<Id> lenient_id_at(const Json& object, std::string_view name) {
    return json_u64_lenient(member(object, name));
}

std::optional<std::string_view> text_at(const Json& object, std::string_view name) {
    const auto& value = member(object, name);
    if (!value.is_string()) return std::nullopt;
    return value.get_ref<const std::string&>();
}

std::vector<Id> ids_in(const Json& array) {
    std::vector<Id> ids;
    if (!array.is_array()) return ids;
    for (const auto& element : array) {
        if (const auto id = as_id(element)) ids.push_back(*id);
    }
    return ids;
}

}  // namespace vesk
