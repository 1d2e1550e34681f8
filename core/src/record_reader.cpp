#include "core/src/record_reader.hpp"

#include <algorithm>

#include <fmt/format.h>

namespace vesk::record_detail {

std::pair<const Shape*, std::size_t> RecordWatch::next_member() const {
    const auto& frame = open_.back();
    if (frame.shape == nullptr) return {nullptr, none};
    // Elements beyond the record's are read unjudged; the closing bracket reports the length.
    const auto index = frame.by_position ? frame.elements : frame.member;
    if (index >= frame.shape->names.size()) return {nullptr, none};
    return {frame.shape, index};
}

ReadingWatch::Verdict RecordWatch::name(std::string_view name) {
    auto& frame = open_.back();
    if (frame.shape == nullptr) return std::nullopt;
    const auto& names = frame.shape->names;
    frame.member = std::ranges::find(names, name) - names.begin();
    if (frame.member == names.size()) return std::nullopt;
    const auto bit = std::uint64_t{1} << frame.member;
    if ((frame.named & bit) != 0) return fmt::format("duplicate field `{}`", name);
    frame.named |= bit;
    return std::nullopt;
}

ReadingWatch::Verdict RecordWatch::open(const Json& empty) {
    const Shape* shape = open_.empty() ? root_ : nullptr;
    if (!open_.empty()) {
        if (const auto [owner, index] = next_member(); owner != nullptr) {
            const auto member = owner->member(index);
            if (member.holds == Shape::Holds::scalar) return owner->refuse_member(index, empty);
            shape = member.record;
        }
    }
    open_.push_back({.shape = shape, .by_position = empty.is_array()});
    return std::nullopt;
}

ReadingWatch::Verdict RecordWatch::done(const Json& value) {
    if (value.is_structured()) {
        const auto* shape = open_.back().shape;
        open_.pop_back();
        if (shape != nullptr) {
            if (auto refusal = shape->refuse_whole(value)) return refusal;
        }
    }
    if (open_.empty()) return value.is_structured() ? std::nullopt : root_->refuse_whole(value);

    const auto [owner, index] = next_member();
    auto& frame = open_.back();
    ++frame.elements;
    frame.member = none;
    if (owner == nullptr) return std::nullopt;
    // A record was judged as it was read, and any value is as good as another.
    if (value.is_structured() && owner->member(index).holds != Shape::Holds::list) {
        return std::nullopt;
    }
    return owner->refuse_member(index, value);
}

}  // namespace vesk::record_detail
