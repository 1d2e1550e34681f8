/*
 * Turns typed arguments into the JSON text of live events and packs that text, with its
 * recipients, into length-prefixed frames. Each named factory supplies a type string and a member
 * list to the one private constructor, which serialises them at once. An envelope then embeds the
 * finished event text and stores the complete frame, so reading it later costs no further
 * formatting.
 */
#include "fanout/event.hpp"

namespace vesk {

// Members hold references to `Json` values, many of them temporaries built in a factory's return
// statement. They live only until that statement ends, so everything must be serialised here and
// no `Member` may be kept.
FanoutEvent::FanoutEvent(std::string_view type, std::initializer_list<Member> members) {
    OrderedObject object;
    object.add("type", type);
    for (const auto& [name, value] : members) object.add(name, value);
    json_ = object.finish();
}

FanoutEvent FanoutEvent::MessageCreated(const Json& message) {
    return {"message.created", {{"message", message}}};
}

FanoutEvent FanoutEvent::MessageUpdated(const Json& message) {
    return {"message.updated", {{"message", message}}};
}

FanoutEvent FanoutEvent::MessageDeleted(Id message_id, Id channel_id) {
    return {"message.deleted", {{"message_id", message_id}, {"channel_id", channel_id}}};
}

FanoutEvent FanoutEvent::MessageReacted(Id message_id, Id channel_id, const Json& reactions) {
    return {"message.reacted",
            {{"message_id", message_id}, {"channel_id", channel_id}, {"reactions", reactions}}};
}

FanoutEvent FanoutEvent::MessagePinUpdated(Id message_id, Id channel_id, bool pinned) {
    return {"message.pin_updated",
            {{"message_id", message_id}, {"channel_id", channel_id}, {"pinned", pinned}}};
}

FanoutEvent FanoutEvent::TypingStart(Id channel_id, Id user_id, std::string_view user_name) {
    return {"typing.start",
            {{"channel_id", channel_id}, {"user_id", user_id}, {"user_name", user_name}}};
}

FanoutEvent FanoutEvent::TypingStop(Id channel_id, Id user_id) {
    return {"typing.stop", {{"channel_id", channel_id}, {"user_id", user_id}}};
}

FanoutEvent FanoutEvent::HuddleStartedOrJoined(const Json& room) {
    return {"huddle.started_or_joined", {{"room", room}}};
}

FanoutEvent FanoutEvent::HuddleParticipantLeft(Id room_id, Id user_id) {
    return {"huddle.participant_left", {{"room_id", room_id}, {"user_id", user_id}}};
}

FanoutEvent FanoutEvent::HuddleEnded(Id room_id) {
    return {"huddle.ended", {{"room_id", room_id}}};
}

FanoutEvent FanoutEvent::PresenceUpdate(Id user_id, std::string_view status,
                                        std::string_view last_seen) {
    return {"presence.update",
            {{"user_id", user_id}, {"status", status}, {"last_seen", last_seen}}};
}

// The member list names `last_read_msg` even when the optional is empty, so the constructor adds
// it in either case.
FanoutEvent FanoutEvent::ReadUpdated(Id user_id, Id channel_id, std::optional<Id> last_read_msg) {
    return {"read.updated",
            {{"user_id", user_id}, {"channel_id", channel_id}, {"last_read_msg", last_read_msg}}};
}

FanoutEvent FanoutEvent::MentionCreated(const Json& mention) {
    return {"mention.created", {{"mention", mention}}};
}

FanoutEvent FanoutEvent::ChannelAdded(const Json& channel) {
    return {"channel.added", {{"channel", channel}}};
}

FanoutEvent FanoutEvent::ChannelUpdated(const Json& channel) {
    return {"channel.updated", {{"channel", channel}}};
}

FanoutEvent FanoutEvent::ChannelRemoved(Id channel_id) {
    return {"channel.removed", {{"channel_id", channel_id}}};
}

FanoutEvent FanoutEvent::ChannelMemberLeft(Id channel_id, Id user_id) {
    return {"channel.member_left", {{"channel_id", channel_id}, {"user_id", user_id}}};
}

// The event is already JSON text, so it is added as such and not as a value to be serialised
// again. The text is completed first because the frame begins with its size.
FanoutEnvelope::FanoutEnvelope(const std::vector<Id>& recipients, const FanoutEvent& event) {
    const auto text =
        OrderedObject().add("recipients", recipients).add_json_text("event", event.json()).finish();
    frame_.reserve(4 + text.size());
    // Each pass keeps the low eight bits of the shifted size, highest byte first: a text of 300
    // bytes gives 0, 0, 1, 44. Four bytes can express sizes below 2^32.
    for (const int shift : {24, 16, 8, 0}) frame_ += static_cast<char>(text.size() >> shift);
    frame_ += text;
}

}  // namespace vesk
