/*
 * Tests groups, which hold users and other groups, and the rights that members draw from them. New
 * groups get ids from 2 up, because group 1 is the existing group of admins. User ids and group
 * ids overlap, and several cases use the same number for both, so that a lookup which forgets the
 * member type gives a wrong answer. The tests go from storing groups and rights to what those
 * rights allow, and how far they travel through nested groups.
 */
#include "tests/support/fixture.hpp"

namespace vesk::test {
namespace {

IN_BOTH_MODES(Groups);
using Rights = World;

Json membership(Id group, Id member, const Json& type) {
    return {{"group_id", group}, {"member_id", member}, {"member_type", type}};
}

TEST_P(Groups, AreCreatedListedChangedAndDeleted) {
    // workspace_ids takes precedence over the single workspace_id of 5 and keeps its order, and
    // the caller replaces the created_by of 9.
    EXPECT_EQ(
        admin.text(
            "group.create",
            {{"name", "A"}, {"workspace_ids", {7, 3}}, {"workspace_id", 5}, {"created_by", 9}}),
        R"({"created_at":"<time>","created_by":1,"description":"","id":2,"name":"A","updated_at":"<time>","workspace_ids":[7,3]})");
    // The activity is filed under the first workspace in the list, here 7.
    EXPECT_EQ(last_activity(), R"(7|1|group.create|{"id":2,"name":"A","workspace_ids":[7,3]})");
    admin.ok("group.create", {{"name", "B"}, {"workspace_id", 5}});
    admin.ok("group.create", {{"name", "C"}});
    // A matches through the second entry of [7,3], while C and the admins group are tied to no
    // workspace and so show up everywhere. B belongs to 5 and is left out. The null is the admins
    // group, whose entry carries no name.
    EXPECT_EQ(each(bob.ok("group.list", {{"workspace_id", 3}}), "name"), R"([null,"A","C"])");
    // A workspace id of 0 means no filter, so all four groups come back.
    EXPECT_EQ(bob.ok("group.list", {{"workspace_id", 0}}).size(), 4);

    const auto updated =
        admin.ok("group.update", {{"id", 2}, {"name", "X"}, {"workspace_ids", {8}}});
    EXPECT_EQ(last_activity(), R"(8|1|group.update|{"changed":["name","workspace_ids"],"id":2})");
    EXPECT_EQ(bob.ok("group.get", {{"id", 2}}), updated);
    admin.ok("group.update", {{"id", 1}, {"workspace_ids", {8}}});
    // The column follows the first listed workspace: A moves from 7 to 8, B keeps 5 and C has 0.
    // The admins group keeps its NULL.
    EXPECT_EQ(sql("SELECT workspace_id, name FROM groups"), "NULL|admins\n8|A\n5|B\n0|C");

    // Group 2 appears as a holder in the first row and as a member in the second, so both must go
    // with it. The third row holds user 2, who merely shares the number and must stay, which
    // leaves "1,4".
    for (const auto& row :
         {membership(2, 1, "user"), membership(3, 2, "group"), membership(4, 2, "user")}) {
        admin.ok("group.member.add", row);
    }
    admin.ok("group.rights.set", {{"group_id", 2}, {"rights", {{{"right", "admin"}}}}});
    EXPECT_EQ(admin.text("group.delete", {{"id", 2}}), R"({"deleted":true})");
    EXPECT_EQ(sql("SELECT group_concat(group_id) FROM group_members; SELECT group_concat(group_id) "
                  "FROM group_rights"),
              "1,4\n1");
    EXPECT_EQ(bob.outcome("group.get", {{"id", 2}}), "Internal");
}

TEST_P(Groups, HoldUsersAndGroupsWithoutCycles) {
    for (const auto* name : {"outer", "inner"}) admin.ok("group.create", {{"name", name}});
    EXPECT_EQ(admin.text("group.member.add", membership(2, 3, "group")),
              R"({"added_at":"<time>","group_id":2,"member_id":3,"member_type":"group"})");
    // A group can hold a given number just once, whatever its type, so user 3 collides with group
    // 3. User 3 inside group 3 is fine, as is an unknown user 99. The type must match exactly,
    // "User" being refused, and a type that isn't text counts as missing.
    admin.expect({
        {"group.member.add", membership(2, 3, "group"), "ok"},
        {"group.member.add", membership(2, 4, "user"), "ok"},
        {"group.member.add", membership(3, 4, "user"), "ok"},
        {"group.member.add", membership(3, 3, "user"), "ok"},
        {"group.member.add", membership(3, 99, "user"), "ok"},
        {"group.member.add", membership(2, 3, "user"),
         "Conflict: group 2 already holds group 3, so it cannot also hold user 3"},
        {"group.member.add", membership(3, 2, "group"),
         "Conflict: adding this group would create a membership cycle"},
        {"group.member.add", membership(2, 2, "group"),
         "Invalid: a group cannot contain itself (member_id, -)"},
        {"group.member.add", membership(2, 1, "User"),
         "Invalid: member_type must be 'user' or 'group' (member_type, -)"},
        {"group.member.add", membership(2, 1, 7), missing("member_type")},
    });
    EXPECT_EQ(each(bob.ok("group.member.list", {{"group_id", 2}}), "member_name"),
              R"(["inner","mallory"])");
    EXPECT_EQ(bob.text("group.member.list", {{"group_id", 1}}), R"([{"member_name":"admin"}])");
    // Mallory is reached both directly and through the inner group but appears once. The 3 is bob,
    // not the inner group, and the unknown user 99 is dropped.
    EXPECT_EQ(each(bob.ok("group.members.resolve", {{"group_id", 2}}), "id"), "[3,4]");

    // Removal goes by the two ids and doesn't look at the member type, so an empty one will do.
    EXPECT_EQ(admin.text("group.member.remove", membership(2, 3, "")), R"({"removed":true})");
    EXPECT_EQ(admin.text("group.member.remove", membership(2, 3, "")), R"({"removed":false})");
    // The second removal found nothing but is recorded all the same, with 0 rows affected.
    EXPECT_EQ(last_activity(),
              R"(NULL|1|group.member.remove|{"affected":0,"group_id":2,"member_id":3})");
}

TEST_P(Groups, RightsAreReplacedWholeOrNotAtAll) {
    const auto rights = [](const char* list) {
        return Json{{"group_id", 9}, {"rights", Json::parse(list)}};
    };
    const std::string stored = R"([{"group_id":9,"right":"channel_manage","workspace_ids":[1,4]}])";
    admin.ok("group.rights.set", rights(R"([{"right":"admin","workspace_ids":null}])"));
    // The new list replaces the "admin" right stored before. Entries that aren't positive integers
    // are dropped, which turns [1,"2",-3,4] into [1,4].
    EXPECT_EQ(admin.text("group.rights.set",
                         rights(R"([{"right":"channel_manage","workspace_ids":[1,"2",-3,4]}])")),
              stored);

    const std::string slip =
        "Invalid: workspace_ids must be an array of workspace ids (rights[].workspace_ids, "
        "missing_or_wrong_type)";
    // None of these may touch what is stored, not even when a valid right precedes the bad one. In
    // the third case both entries are wrong, and the missing 'right' is reported, so that check
    // covers the whole list before any workspace_ids are looked at. A list with no usable id is
    // refused rather than treated as empty, since a right without workspaces applies in all of
    // them.
    admin.expect({
        {"group.rights.set", rights("{}"), "Invalid: rights array required (rights, missing)"},
        {"group.rights.set", rights(R"([{"right":"admin"},{}])"),
         "Invalid: each right must have a 'right' field (rights[].right, missing)"},
        {"group.rights.set", rights(R"([{"right":"admin","workspace_ids":2},{}])"),
         "Invalid: each right must have a 'right' field (rights[].right, missing)"},
        {"group.rights.set", rights(R"([{"right":"admin"},{"right":"root"}])"), "Internal"},
        {"group.rights.set", rights(R"([{"right":"admin","workspace_ids":["2"]}])"), slip},
        {"group.rights.set", rights(R"([{"right":"admin","workspace_ids":2}])"), slip},
    });
    EXPECT_EQ(bob.text("group.rights.get", {{"group_id", 9}}), stored);
}

TEST_F(Rights, EachAllowsItsOwnActionsInItsOwnWorkspaces) {
    const std::pair<std::string, Json> actions[] = {
        {"workspace.create", {{"name", "w"}}},
        {"channel.create", {{"workspace_id", 1}, {"name", "c"}}},
        {"room.create", {{"workspace_id", 1}, {"name", "r"}}},
        {"group.create", {{"name", "g"}}},
        {"attachment.cleanup_pending", Json::object()},
    };
    // Each letter answers for the action at the same position above, "y" meaning allowed. The
    // channel and the room are in workspace 1, so a right limited to 9 doesn't reach them, while
    // [9,1] does. "admin" ignores its limit altogether.
    const std::tuple<const char*, std::vector<Id>, const char*> cases[] = {
        {"admin", {9}, "yyyyy"},
        {"workspace_manage", {9}, "y----"},
        {"workspace_admin", {}, "-yy--"},
        {"workspace_admin", {9}, "-----"},
        {"channel_manage", {9, 1}, "-y---"},
        {"group_manage", {9}, "---y-"},
    };
    for (const auto& [right, workspaces, allowed] : cases) {
        // Drops what the previous case granted, or its rights would add up with the next. Group 1
        // is spared so that the admins keep their member.
        sql("DELETE FROM group_members WHERE group_id > 1");
        grant(mallory_id, right, workspaces);
        for (std::size_t i = 0; i < std::size(actions); ++i) {
            const auto& [method, params] = actions[i];
            EXPECT_EQ(mallory.outcome(method, params),
                      allowed[i] == 'y' ? "ok" : lacks(mallory_id, method))
                << right;
        }
    }
}

TEST_F(Rights, FlowDownTenLevelsOfGroups) {
    admin.ok("group.member.add", membership(101, bob_id, "user"));
    // Puts group 3, not user 3, among the admins. Bob has the same number, and he would turn into
    // an admin if the type were ignored.
    admin.ok("group.member.add", membership(1, bob_id, "group"));
    // Builds a chain in which each group sits inside the next: 101 in 102, up to 111 in 112. Each
    // one grants its right for a workspace numbered like itself, so the permissions show exactly
    // which levels were reached.
    for (Id group = 101; group <= 111; ++group) {
        admin.ok("group.member.add", membership(group + 1, group, "group"));
        admin.ok("group.rights.set",
                 {{"group_id", group},
                  {"rights", {{{"right", "channel_manage"}, {"workspace_ids", {group}}}}}});
    }
    // Bob sits in 101, so 110 is the tenth level and the last to count; 111 grants him nothing.
    EXPECT_EQ(each(bob.ok("user.permissions"), "workspace_ids"),
              "[[101],[102],[103],[104],[105],[106],[107],[108],[109],[110]]");
    // Looking from the group down to its users stops at the same depth: bob is found from 110 but
    // not from 111.
    EXPECT_EQ(bob.ok("group.members.resolve", {{"group_id", 110}}).size(), 1);
    EXPECT_EQ(bob.ok("group.members.resolve", {{"group_id", 111}}).size(), 0);
    EXPECT_EQ(bob.outcome("user.permissions", {{"user_id", 1}}),
              "Denied: user_id (1) does not match authenticated identity (3)");
}

}  // namespace
}  // namespace vesk::test
