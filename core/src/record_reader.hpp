#pragma once

#include <limits>
#include <ranges>

#include "core/src/record.hpp"

// Reading a record straight from JSON text, for what peers answer. Each member is judged as soon
// as it has been read, so that a failure names the place where reading stopped.
namespace vesk {

namespace record_detail {

/// What judging a record while it is read needs of its type, with the type erased.
struct Shape {
    enum class Holds { scalar, list, record, anything };
    struct Member {
        Holds holds;
        /// The shape of the record that the member holds, if it holds one.
        const Shape* record;
    };

    std::span<const std::string_view> names;
    Member (*member)(std::size_t index);
    /// Why `value` cannot be the member at `index`, if it cannot.
    std::optional<std::string> (*refuse_member)(std::size_t index, const Json& value);
    /// Why `value` cannot be the whole record (a member missing, too few elements), if it cannot.
    std::optional<std::string> (*refuse_whole)(const Json& value);
};

template <class T>
struct Held {
    using type = T;
};
template <class T>
struct Held<std::optional<T>> {
    using type = T;
};

template <Record T>
const Shape& shape_of();

template <class Value>
Shape::Member member_shape() {
    using Type = typename Held<Value>::type;
    if constexpr (Record<Type>) {
        return {Shape::Holds::record, &shape_of<Type>()};
    } else if constexpr (std::same_as<Type, Json>) {
        return {Shape::Holds::anything, nullptr};
    } else if constexpr (std::ranges::range<Type> && !std::same_as<Type, std::string>) {
        return {Shape::Holds::list, nullptr};
    } else {
        return {Shape::Holds::scalar, nullptr};
    }
}

/// Calls `visit` with the field at `index`.
template <Record T, class Visitor>
void at_index(std::size_t index, Visitor visit) {
    static constexpr auto layout = T::layout();
    std::size_t position = 0;
    layout.for_each([&](const auto& field) {
        if (position++ == index) visit(field);
    });
}

template <Record T>
Shape::Member member_of(std::size_t index) {
    Shape::Member member{};
    at_index<T>(index, [&]<class Value>(const Field<T, Value>& /*field*/) {
        member = member_shape<Value>();
    });
    return member;
}

template <Record T>
std::optional<std::string> refuse_member(std::size_t index, const Json& value) {
    try {
        T scratch{};
        at_index<T>(index, [&](const auto& field) { read_field(value, field, scratch); });
    } catch (const DecodeError& error) {
        return error.message;
    }
    return std::nullopt;
}

template <Record T>
std::optional<std::string> refuse_whole(const Json& value) {
    const auto record = decode_record<T>(value);
    return record ? std::nullopt : std::optional(record.error());
}

template <Record T>
const Shape& shape_of() {
    static constexpr auto layout = T::layout();
    static_assert(layout.strictness == Strictness::tolerant, "unknown members are skipped");
    static_assert(layout.names.size() <= 64, "the members named so far are one bit each");
    static const Shape shape{layout.names, &member_of<T>, &refuse_member<T>, &refuse_whole<T>};
    return shape;
}

/// Judges the values of a record, and of the records in it, as the parser reads them.
class RecordWatch final : public ReadingWatch {
public:
    explicit RecordWatch(const Shape& root) : root_(&root) {}

    Verdict name(std::string_view name) override;
    Verdict open(const Json& empty) override;
    Verdict done(const Json& value) override;

private:
    static constexpr auto none = std::numeric_limits<std::size_t>::max();

    /// An object or array being read. Its shape is null when nothing in it is judged.
    struct Frame {
        const Shape* shape;
        std::size_t member = none;
        std::size_t elements = 0;
        std::uint64_t named = 0;
        bool by_position = false;
    };

    /// The shape whose member the next value is, and that member; a null shape when the next value
    /// is not judged.
    std::pair<const Shape*, std::size_t> next_member() const;

    const Shape* root_;
    std::vector<Frame> open_;
};

}  // namespace record_detail

/// The record, or the first thing wrong with `text` followed by the line and column where reading
/// stopped: after the value that failed, before the bracket of an object or array that cannot
/// stand there, or after the bracket that closes a record that lacks a member. A member name given
/// twice is a failure; members of other names are skipped whatever they hold.
template <Record T>
std::expected<T, std::string> read_record(std::string_view text) {
    record_detail::RecordWatch watch(record_detail::shape_of<T>());
    const auto json = parse_json(text, &watch);
    if (!json) return std::unexpected(json.error());
    return decode_record<T>(*json);
}

}  // namespace vesk
