/*
 * Holds a request's JSON parameters and decides which caller id counts. `claimed` leaves the
 * caller to be read from the parameters, while `vouched` stores one given from outside and drops
 * the members that could name another. The caller accessors follow that choice, and so does
 * `parse_params`, which uses `without_positional_caller` for arrays. The other functions turn
 * absent or undecodable values into refusals that carry the field and a reason.
 */
#include "api/params.hpp"

#include <algorithm>

#include "core/src/base64.hpp"

namespace vesk {
namespace {

constexpr std::string_view caller_member = "caller_id";
constexpr std::string_view identity_member = "_vesk_user";

template <class T>
Result<T> required(std::optional<T> value, std::string_view name) {
    if (value) return *value;
    return invalid_field(name, "missing", fmt::format("{} required", name));
}

// The optional lookups give nothing both for an absent member and for one of the wrong type, so
// the reason has to cover both cases.
template <class T>
Result<T> required_as(std::optional<T> value, std::string_view name, std::string_view type) {
    if (value) return *value;
    return invalid_field(name, "missing_or_wrong_type",
                         fmt::format("{} is required and must be {}", name, type));
}

}  // namespace

Params Params::claimed(Json values) {
    Params params(std::move(values));
    // The text is a view into `values_`, so it is copied into `identity_` before the member is
    // erased below. An empty text leaves `identity_` unset.
    if (const auto identity = params.text(identity_member); identity && !identity->empty()) {
        params.identity_ = *identity;
    }
    if (params.values_.is_object()) params.values_.erase(identity_member);
    return params;
}

Params Params::vouched(Json values, Caller caller, std::optional<std::string_view> identity) {
    // Null parameters that come with an identity turn into an empty object; without one they stay
    // null. An array passes through unchanged, and its caller element is blanked only when
    // `parse_params` decodes it.
    if (values.is_null() && identity) values = Json::object();
    if (values.is_object()) {
        values.erase(caller_member);
        values.erase(identity_member);
    }
    Params params(std::move(values));
    params.is_vouched_ = true;
    params.vouched_caller_ = caller;
    params.identity_ = identity;
    return params;
}

Caller Params::caller() const {
    return is_vouched_ ? vouched_caller_ : id(caller_member);
}

Caller Params::lenient_caller() const {
    return is_vouched_ ? vouched_caller_ : lenient_id(caller_member);
}

Result<Id> Params::required_id(std::string_view name) const {
    return required(id(name), name);
}

Result<std::int64_t> Params::required_integer(std::string_view name) const {
    return required(integer(name), name);
}

Result<std::string_view> Params::required_text(std::string_view name) const {
    return required(text(name), name);
}

// Finds the caller's position from the record's member order and blanks it in a copy. With the
// names {"a", "caller_id"}, [5, 7] becomes [5, null]; an array too short to reach that position is
// left as it is.
Json Params::without_positional_caller(std::span<const std::string_view> member_names) const {
    const std::size_t position =
        std::ranges::find(member_names, caller_member) - member_names.begin();
    auto elements = values_;
    // Whatever the client put there, a list included, is a claim, and a claim never counts here.
    if (position < elements.size()) elements[position] = nullptr;
    return elements;
}

Result<Id> require_int_param(const Params& params, std::string_view name) {
    return required_as(params.id(name), name, "an integer");
}

Result<std::string_view> require_text_param(const Params& params, std::string_view name) {
    return required_as(params.text(name), name, "a string");
}

Result<std::string> decode_base64_param(std::string_view name, std::string_view text) {
    auto bytes = base64_decode(text);
    if (bytes) return *std::move(bytes);
    return invalid_field(name, "invalid_base64",
                         fmt::format("{} is not valid base64: {}", name, bytes.error()));
}

Refusal decoding_refusal(const std::string& text) {
    return RpcError::Validation(
        text, Json{{"reason", "deserialize_or_constraint_violation"}, {"serde_error", text}});
}

}  // namespace vesk
