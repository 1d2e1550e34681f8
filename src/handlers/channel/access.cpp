#include "handlers/channel/access.hpp"

#include "handlers/membership.hpp"
#include "handlers/permissions.hpp"

namespace vesk {

std::string_view kind_of(const Json& channel) {
    return text_at(channel, "kind").value_or("channel");
}

bool is_direct_kind(std::string_view kind) {
    return kind == "dm" || kind == "group_dm";
}

Result<> require_channel_access(Connection& db, Caller caller, Id channel_id, const Json& channel) {
    if (!is_someone(caller)) return allow_anonymous();

    const auto workspace = workspace_id_of(channel);
    if (member(channel, "is_private") == true || is_direct_kind(kind_of(channel))) {
        if (is_known_channel_member(db, channel_id, *caller)) return {};
    } else if (!workspace || is_known_workspace_member(db, *workspace, *caller)) {
        return {};
    }
    return require_permission(db, caller, "channel.update", workspace);
}

Result<> require_channel_view(Connection& db, Caller caller, Id channel_id, const Json& channel) {
    if (is_someone(caller) && is_known_channel_member(db, channel_id, *caller)) return {};
    return require_channel_access(db, caller, channel_id, channel);
}

Result<bool> can_view_channel(Connection& db, Caller caller, const Json& channel) {
    const auto verdict =
        require_channel_view(db, caller, lenient_id_at(channel, "id").value_or(0), channel);
    if (!verdict && verdict.error().kind == RpcError::Kind::Internal) {
        return Refusal(verdict.error());
    }
    return verdict.has_value();
}

}  // namespace vesk
