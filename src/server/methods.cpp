/*
 * Maps the text name of an RPC method to the function that runs it, and calls that function with
 * the shared state and the request's parameters. The request layer in rpc.cpp comes here last,
 * after it has settled who the caller is and consulted the rate limiter, so neither is looked at
 * again. Requests run on several workers at once, and no lock is held around a handler. A new
 * method needs its handler's header included above and one entry in the table.
 */
#include "server/methods.hpp"

#include "handlers/admin.hpp"
#include "handlers/attachment.hpp"
#include "handlers/canvas.hpp"
#include "handlers/channel.hpp"
#include "handlers/document.hpp"
#include "handlers/federation.hpp"
#include "handlers/group.hpp"
#include "handlers/huddle.hpp"
#include "handlers/mention.hpp"
#include "handlers/message.hpp"
#include "handlers/permissions.hpp"
#include "handlers/presence.hpp"
#include "handlers/read.hpp"
#include "handlers/room.hpp"
#include "handlers/system.hpp"
#include "handlers/thread.hpp"
#include "handlers/typing.hpp"
#include "handlers/user.hpp"
#include "handlers/workspace.hpp"

namespace vesk {

// The table is built on the first call, and the language makes threads that arrive meanwhile wait
// until it is complete. After that it is const, so the workers can search it together without a
// lock. The keys are views of string literals, which last as long as the program; a key made from
// a temporary string would be left dangling.
const std::map<std::string_view, Handler>& method_table() {
    // Lookup is by exact, case-sensitive name, so "User.me" does not find "user.me". A handler's
    // name is the method's name with dots turned into underscores, behind "handle_":
    // "group.member.add" leads to handle_group_member_add. The map sorts by key, so the grouping
    // here is only for the reader. A name listed twice still compiles, but just one of its entries
    // is kept. Two names are also spelled out elsewhere and must change together: "user.me" in
    // rpc.cpp, which admits callers without an account, and "attachment.upload" in
    // request_body.cpp, which allows larger bodies.
    static const std::map<std::string_view, Handler> table{
        {"rpc.health", handle_rpc_health},
        {"rpc.discover", handle_rpc_discover},
        {"system.ping", handle_system_ping},
        {"system.metrics", handle_system_metrics},

        {"user.me", handle_user_me},
        {"user.get", handle_user_get},
        {"user.list", handle_user_list},
        {"user.create", handle_user_create},
        {"user.update", handle_user_update},
        {"user.delete", handle_user_delete},
        {"user.permissions", handle_user_permissions},

        {"group.create", handle_group_create},
        {"group.get", handle_group_get},
        {"group.list", handle_group_list},
        {"group.update", handle_group_update},
        {"group.delete", handle_group_delete},

        {"group.member.add", handle_group_member_add},
        {"group.member.remove", handle_group_member_remove},
        {"group.member.list", handle_group_member_list},
        {"group.members.resolve", handle_group_members_resolve},
        {"group.rights.set", handle_group_rights_set},
        {"group.rights.get", handle_group_rights_get},

        {"workspace.create", handle_workspace_create},
        {"workspace.get", handle_workspace_get},
        {"workspace.list", handle_workspace_list},
        {"workspace.update", handle_workspace_update},
        {"workspace.delete", handle_workspace_delete},

        {"channel.create", handle_channel_create},
        {"channel.get", handle_channel_get},
        {"channel.list", handle_channel_list},
        {"channel.update", handle_channel_update},
        {"channel.archive", handle_channel_archive},
        {"channel.delete", handle_channel_delete},
        {"channel.member.add", handle_channel_member_add},
        {"channel.member.remove", handle_channel_member_remove},
        {"channel.member.list", handle_channel_member_list},
        {"channel.find_dm", handle_channel_find_dm},

        {"message.send", handle_message_send},
        {"message.get", handle_message_get},
        {"message.list", handle_message_list},
        {"message.update", handle_message_update},
        {"message.delete", handle_message_delete},
        {"message.react", handle_message_react},
        {"message.unreact", handle_message_unreact},
        {"message.toggle_react", handle_message_toggle_react},
        {"message.search", handle_message_search},
        {"message.pin", handle_message_pin},
        {"message.unpin", handle_message_unpin},
        {"message.list_pinned", handle_message_list_pinned},

        {"thread.list", handle_thread_list},
        {"thread.replies", handle_thread_replies},

        {"read.mark", handle_read_mark},
        {"read.get", handle_read_get},
        {"read.unread_counts", handle_read_unread_counts},

        {"mention.list", handle_mention_list},
        {"mention.mark_read", handle_mention_mark_read},

        {"presence.update", handle_presence_update},
        {"presence.set_status_text", handle_presence_set_status_text},
        {"presence.mark_connection", handle_presence_mark_connection},
        {"presence.list", handle_presence_list},

        {"typing.relay", handle_typing_relay},

        {"document.create", handle_document_create},
        {"document.get", handle_document_get},
        {"document.list", handle_document_list},
        {"document.update", handle_document_update},
        {"document.delete", handle_document_delete},
        {"document.share", handle_document_share},

        {"attachment.upload", handle_attachment_upload},
        {"attachment.get", handle_attachment_get},
        {"attachment.delete", handle_attachment_delete},
        {"attachment.cleanup_pending", handle_attachment_cleanup_pending},

        {"canvas.create", handle_canvas_create},
        {"canvas.get", handle_canvas_get},
        {"canvas.list", handle_canvas_list},
        {"canvas.update", handle_canvas_update},
        {"canvas.delete", handle_canvas_delete},
        {"canvas.share", handle_canvas_share},
        {"canvas.save_state", handle_canvas_save_state},
        {"canvas.load_state", handle_canvas_load_state},
        {"canvas.unshare", handle_canvas_unshare},
        {"canvas.update_role", handle_canvas_update_role},
        {"canvas.get_preview", handle_canvas_get_preview},

        {"room.create", handle_room_create},
        {"room.get", handle_room_get},
        {"room.join", handle_room_join},
        {"room.leave", handle_room_leave},
        {"room.end", handle_room_end},

        {"huddle.start", handle_huddle_start},
        {"huddle.join", handle_huddle_join},
        {"huddle.leave", handle_huddle_leave},
        {"huddle.list", handle_huddle_list},
        {"huddle.participants", handle_huddle_participants},

        {"palisk.users.available", handle_palisk_users_available},
        {"palisk.users.claim_federated", handle_palisk_users_claim_federated},

        {"role.list", handle_role_list},
        {"role.list_claims", handle_role_list_claims},
        {"claims.resolve", handle_claims_resolve},
        {"claims.compare", handle_claims_compare},
        {"claims.path", handle_claims_path},
        {"org_group.list", handle_org_group_list},
        {"org_group.get", handle_org_group_get},
        {"org_group.subgroups", handle_org_group_subgroups},
        {"org_group.members", handle_org_group_members},
        {"org_group.list_roles", handle_org_group_list_roles},
        {"org_group.assign_role", handle_org_group_assign_role},
        {"org_group.unassign_role", handle_org_group_unassign_role},
        {"impersonate.audit.list", handle_impersonate_audit_list},
        {"log.list", handle_log_list},
        {"system.shutdown", handle_system_shutdown},
        {"presence.cleanup", handle_presence_cleanup},
    };
    return table;
}

// There are three ways out: an unknown name, a fault thrown by the handler, and whatever the
// handler returned. All come back as an RpcResult, so the caller can build a reply and count the
// call in each case.
RpcResult dispatch_rpc(AppState& state, std::string_view method, const Params& params) {
    const auto found = method_table().find(method);
    // Both calls of method_table give the same static map, which is what makes the two iterators
    // comparable. An unknown name ends here, before any handler runs.
    if (found == method_table().end()) return RpcError::MethodNotFound(method);

    // Two layers of result come out of this. The outer one says whether the handler threw, the
    // inner one is the RpcResult it returned.
    auto outcome = attempt([&] { return found->second(state, params); });
    if (!outcome) return RpcError::Internal(std::move(outcome).error());
    // An error that the handler returned, rather than threw, is still inside this value and keeps
    // its own kind. A returned PermissionDenied, for example, reaches the client as such and not
    // as Internal.
    return *std::move(outcome);
}

}  // namespace vesk
