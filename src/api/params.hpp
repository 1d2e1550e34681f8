#pragma once

#include "api/rpc_error.hpp"
#include "core/src/record.hpp"

namespace vesk {

/// The user id on whose behalf a request runs, if there is one.
using Caller = std::optional<Id>;

/// A request's parameters, and who sent it. The texts it returns live as long as it does.
class Params {
public:
    /// Dev mode: the caller is whoever the parameters say.
    static Params claimed(Json values);

    /// Proxy mode: the caller comes from the request layer, and nothing in `values` can name one.
    static Params vouched(Json values, Caller caller, std::optional<std::string_view> identity);

    /// The caller, where a claimed one counts only as a JSON integer.
    Caller caller() const;
    /// The caller, where a claimed one counts as a decimal text too.
    Caller lenient_caller() const;
    /// The text of X-Vesk-User; never empty.
    const std::optional<std::string>& identity() const { return identity_; }

    // Optional members: a value of the wrong type counts as absent.
    bool has(std::string_view name) const { return values_.contains(name); }
    const Json& operator[](std::string_view name) const { return member(values_, name); }
    std::optional<Id> id(std::string_view name) const { return id_at(values_, name); }
    std::optional<Id> lenient_id(std::string_view name) const {
        return lenient_id_at(values_, name);
    }
    std::optional<std::int64_t> integer(std::string_view name) const {
        return as_integer((*this)[name]);
    }
    std::optional<std::string_view> text(std::string_view name) const {
        return text_at(values_, name);
    }
    bool is_true(std::string_view name) const { return (*this)[name] == true; }

    // Required members, refused as "{name} required".
    Result<Id> required_id(std::string_view name) const;
    Result<std::int64_t> required_integer(std::string_view name) const;
    Result<std::string_view> required_text(std::string_view name) const;

    template <Record T>
    friend Result<T> parse_params(const Params& params);

private:
    explicit Params(Json values) : values_(std::move(values)) {}

    Json without_positional_caller(std::span<const std::string_view> member_names) const;

    Json values_;
    bool is_vouched_ = false;
    Caller vouched_caller_;
    std::optional<std::string> identity_;
};

// Required members, refused as "{name} is required and must be ...".
Result<Id> require_int_param(const Params& params, std::string_view name);
Result<std::string_view> require_text_param(const Params& params, std::string_view name);

/// The bytes of `text`, which is the member `name`.
Result<std::string> decode_base64_param(std::string_view name, std::string_view text);

Refusal decoding_refusal(const std::string& text);

/// Decodes one of the parameter types, from an object or a positional array.
template <Record T>
Result<T> parse_params(const Params& params) {
    auto input = params.is_vouched_ && params.values_.is_array()
                     ? decode_record<T>(params.without_positional_caller(T::layout().names))
                     : decode_record<T>(params.values_);
    if (!input) return decoding_refusal(input.error());
    if (params.is_vouched_) input->caller_id = params.vouched_caller_;
    return *std::move(input);
}

}  // namespace vesk
