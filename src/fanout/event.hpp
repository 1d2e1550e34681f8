#pragma once

#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

#include "core/src/json.hpp"

namespace vesk {

/// A live event, held as its JSON text: "type" first, then its members in declared order.
class FanoutEvent {
public:
    static FanoutEvent MessageCreated(const Json& message);
    static FanoutEvent MessageUpdated(const Json& message);
    static FanoutEvent MessageDeleted(Id message_id, Id channel_id);
    static FanoutEvent MessageReacted(Id message_id, Id channel_id, const Json& reactions);
    static FanoutEvent MessagePinUpdated(Id message_id, Id channel_id, bool pinned);
    static FanoutEvent TypingStart(Id channel_id, Id user_id, std::string_view user_name);
    static FanoutEvent TypingStop(Id channel_id, Id user_id);
    static FanoutEvent HuddleStartedOrJoined(const Json& room);
    static FanoutEvent HuddleParticipantLeft(Id room_id, Id user_id);
    static FanoutEvent HuddleEnded(Id room_id);
    static FanoutEvent PresenceUpdate(Id user_id, std::string_view status,
                                      std::string_view last_seen);
    static FanoutEvent ReadUpdated(Id user_id, Id channel_id, std::optional<Id> last_read_msg);
    static FanoutEvent MentionCreated(const Json& mention);
    static FanoutEvent ChannelAdded(const Json& channel);
    static FanoutEvent ChannelUpdated(const Json& channel);
    static FanoutEvent ChannelRemoved(Id channel_id);
    static FanoutEvent ChannelMemberLeft(Id channel_id, Id user_id);

    std::string_view json() const { return json_; }

private:
    struct Member {
        std::string_view name;
        const Json& value;
    };

    FanoutEvent(std::string_view type, std::initializer_list<Member> members);

    std::string json_;
};

/// An event with the users it is for. Readers of events.sock get every envelope, and route by it.
class FanoutEnvelope {
public:
    FanoutEnvelope(const std::vector<Id>& recipients, const FanoutEvent& event);

    /// The envelope on the wire: the length of its JSON text in four big-endian bytes, then the
    /// text.
    std::string_view frame() const { return frame_; }

private:
    std::string frame_;
};

}  // namespace vesk
