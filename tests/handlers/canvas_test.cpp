/*
 * Drives the canvas methods through clients acting as different users and compares the replies,
 * the activity record, the database rows and the files on disk. Each test starts by creating its
 * canvases, and later steps lean on the ids and roles that earlier ones set up, so the order of
 * calls within a test matters. The parameterized tests run with and without dev mode and branch on
 * `mode` where the two differ; the last test covers dev mode alone, with requests that carry no
 * caller.
 */
#include "tests/support/fixture.hpp"

namespace vesk::test {
namespace {

IN_BOTH_MODES(Canvases);
using DevCanvases = DevWorld;

// Aims at canvas 1, the first one a test creates. The null default for role serves two purposes:
// share reads it as "editor", while update_role refuses it as missing.
Json collaborator(Id user, const Json& role = nullptr) {
    return {{"canvas_id", 1}, {"user_id", user}, {"role", role}};
}

// The blanks around the title are deliberate: replies must show it trimmed, as "Sketch".
const Json sketch = {{"workspace_id", 1}, {"title", " Sketch "}};

TEST_P(Canvases, AreCreatedSavedAndChanged) {
    EXPECT_EQ(
        alice.text("canvas.create", sketch),
        R"({"created_at":"<time>","created_by":2,"deleted_at":null,"icon":"","id":1,"is_public":false,"title":"Sketch","updated_at":"<time>","workspace_id":1})");
    // In dev mode this call really creates a second canvas, so the steps below name canvas 1
    // explicitly.
    EXPECT_EQ(mallory.outcome("canvas.create", sketch),
              mode == Mode::dev ? "ok" : "Denied: Not a member of workspace 1");
    EXPECT_EQ(alice.text("canvas.load_state", {{"canvas_id", 1}}),
              R"({"canvas_id":1,"size":0,"state_b64":null})");
    // Four base64 characters without padding carry three bytes, hence the size of 3.
    EXPECT_EQ(alice.text("canvas.save_state", {{"canvas_id", 1}, {"state_b64", "AP8A"}}),
              R"({"canvas_id":1,"saved":true,"size":3})");
    EXPECT_EQ(alice.text("canvas.load_state", {{"canvas_id", 1}}),
              R"({"canvas_id":1,"size":3,"state_b64":"AP8A"})");
    // Bob has no access to this private canvas, yet he hears about the bad base64: the input is
    // checked before the access.
    EXPECT_EQ(bob.outcome("canvas.save_state", {{"canvas_id", 1}, {"state_b64", "A"}}),
              "Invalid: state_b64 is not valid base64: Invalid input length: 1 (state_b64, "
              "invalid_base64)");

    // The canvas was private already. The record still names is_public as changed, because it
    // lists the fields that were sent, not those whose value differs.
    alice.ok("canvas.update", {{"id", 1}, {"is_public", false}, {"icon", "🎨"}});
    EXPECT_EQ(last_activity(), R"(1|2|canvas.update|{"changed":["icon","is_public"],"id":1})");
    // The count is 1 although nobody was invited, since the creator is stored as a collaborator
    // with the role "owner".
    EXPECT_EQ(
        alice.text("canvas.get_preview", {{"id", 1}}),
        R"({"collaborator_count":1,"created_by":2,"creator_name":"alice","icon":"🎨","id":1,"title":"Sketch","updated_at":"<time>"})");
}

TEST_P(Canvases, AccessFollowsRolesAndVisibility) {
    alice.ok("canvas.create", sketch);
    // Sums up a user's rights as "view" or "-" followed by the outcome of a save. It also checks
    // on the way that listing and loading agree: a canvas that is listed must load, and one that
    // isn't must be denied. The save sends an empty state, which is valid input, so a refusal can
    // come only from the access check.
    const auto access = [](Client& user) {
        const auto listed = user.ok("canvas.list", {{"workspace_id", 1}}).size() == 1;
        EXPECT_EQ(user.outcome("canvas.load_state", {{"canvas_id", 1}}),
                  listed ? "ok" : "Denied: No access to canvas 1");
        return fmt::format(
            "{} {}", listed ? "view" : "-",
            user.outcome("canvas.save_state", {{"canvas_id", 1}, {"state_b64", ""}}));
    };
    EXPECT_EQ(access(bob), "- Denied: No access to canvas 1");
    alice.ok("canvas.update", {{"id", 1}, {"is_public", true}});
    // Publishing lets workspace members look but not save. Mallory is outside the workspace and
    // gains nothing from it, even in dev mode.
    EXPECT_EQ(access(bob), "view Denied: No access to canvas 1");
    EXPECT_EQ(access(mallory), "- Denied: No access to canvas 1");

    // Sharing reaches past the workspace: mallory is no member, but as an editor she can list,
    // load and save.
    EXPECT_EQ(
        alice.text("canvas.share", collaborator(mallory_id)),
        R"({"canvas_id":1,"canvas_title":"Sketch","role":"editor","sharer_name":"alice","target_user_name":"mallory","user_id":4})");
    EXPECT_EQ(access(mallory), "view ok");
    // An editor may share too, but naming the creator as a viewer must not take away her right to
    // edit.
    mallory.ok("canvas.share", collaborator(alice_id, "viewer"));
    EXPECT_EQ(access(alice), "view ok");
    alice.ok("canvas.update_role", collaborator(mallory_id, "viewer"));
    // A viewer gets a different refusal from a user without any access, so the two messages must
    // stay distinct.
    EXPECT_EQ(access(mallory), "view Denied: View-only access: cannot edit canvas 1");
    EXPECT_EQ(alice.text("canvas.unshare", collaborator(mallory_id)),
              R"({"canvas_id":1,"removed":true,"user_id":4})");
    EXPECT_EQ(access(mallory), "- Denied: No access to canvas 1");
}

TEST_P(Canvases, SharingProtectsTheCreatorAndToleratesUnknownUsers) {
    alice.ok("canvas.create", sketch);
    EXPECT_EQ(alice.ok("canvas.share", collaborator(99))["target_user_name"], "User 99");
    EXPECT_EQ(last_activity(), R"(1|2|canvas.share|{"canvas_id":1,"role":"editor","user_id":99})");
    // Plants a collaborator row whose data is not valid JSON. The reply below must leave user 50
    // out instead of failing.
    sql("INSERT INTO canvas_collaborators VALUES (1, 50, '')");
    // The entries differ by design: the owner has no added_by because nobody invited her, and user
    // 99 has no user_name because no such user is known.
    EXPECT_EQ(
        timeless(alice.ok("canvas.get", {{"id", 1}})["collaborators"]),
        R"([{"added_at":"<time>","canvas_id":1,"role":"owner","user_id":2,"user_name":"alice"},)"
        R"({"added_at":"<time>","added_by":2,"canvas_id":1,"role":"editor","user_id":99}])");
    // User 99 is a collaborator by now, so the last case can fail only for its missing role,
    // whereas bob's fails because he was never added.
    alice.expect({
        {"canvas.unshare", collaborator(alice_id), "Denied: Cannot remove the canvas owner"},
        {"canvas.update_role", collaborator(alice_id, "viewer"),
         "Denied: Cannot change the canvas owner's role"},
        {"canvas.update_role", collaborator(bob_id, "viewer"),
         "NotFound: user 3 is not a collaborator on canvas 1"},
        {"canvas.update_role", collaborator(99),
         "Invalid: role required on canvas.update_role (role, missing)"},
    });
}

TEST_P(Canvases, DeletionTakesTheImagesAlong) {
    for (int i = 0; i < 3; ++i) alice.ok("canvas.create", sketch);
    alice.ok("canvas.share", collaborator(bob_id));
    // Becomes attachment 1, tied to the canvas. The next upload, attachment 2, has no canvas and
    // must outlive the deletion.
    upload(bob, "image", {{"canvas_id", 1}});
    upload(bob, "unrelated");
    // Bob's share made him an editor, which is enough to upload to the canvas but not to delete
    // it.
    EXPECT_EQ(bob.outcome("canvas.delete", {{"id", 1}}),
              "Denied: Only the canvas creator can delete it");

    EXPECT_EQ(alice.text("canvas.delete", {{"id", 1}}), R"({"deleted":true,"id":1})");
    EXPECT_EQ(sql("SELECT id FROM attachments"), "2");
    EXPECT_FALSE(path_exists(server.files() / "attachments/0/1/file.png"));
    // A canvas row without readable data must neither appear in the list nor take up the single
    // place that a limit of 1 leaves.
    sql("INSERT INTO canvases (workspace_id, data) VALUES (1, '')");
    EXPECT_EQ(each(alice.ok("canvas.list", {{"workspace_id", 1}}), "id"), "[3,2]");
    EXPECT_EQ(each(alice.ok("canvas.list", {{"workspace_id", 1}, {"limit", 1}}), "id"), "[3]");
    // Even without a caller the answer is NotFound and not a denial, so the canvas is looked up
    // before access is judged. A deleted canvas is also told apart from one that never existed.
    nobody.expect({
        {"canvas.get", {{"id", 1}}, "NotFound: Canvas 1 has been deleted"},
        {"canvas.get", {{"id", 9}}, "NotFound: Canvas 9 not found"},
        {"canvas.delete", {{"id", 9}}, "Internal"},
    });
}

TEST_P(Canvases, AFailedDeletionKeepsTheFilesOfTheImagesItKeeps) {
    alice.ok("canvas.create", sketch);
    for (int i = 0; i < 2; ++i) upload(alice, "image", {{"canvas_id", 1}});
    // Taken after the uploads, so the comparison below shows that the failed deletion changed
    // nothing.
    const auto before = snapshot();

    // SQLite abandons the whole transaction, as on a full disk.
    break_statements("DELETE ON attachments", "ROLLBACK");
    EXPECT_EQ(alice.outcome("canvas.delete", {{"id", 1}}), "Internal");
    EXPECT_EQ(snapshot(), before);

    // Only the row deletes fail: the canvas goes, and each image keeps its row and its file.
    break_statements("DELETE ON attachments");
    alice.ok("canvas.delete", {{"id", 1}});
    EXPECT_EQ(sql("SELECT group_concat(id) FROM attachments"), "1,2");
    // A file may go only once its row is gone; otherwise a surviving row would point at nothing.
    for (const auto* path : {"attachments/0/1/file.png", "attachments/0/2/file.png"}) {
        EXPECT_TRUE(path_exists(server.files() / path)) << path;
    }
}

TEST_F(DevCanvases, WithoutACallerAnyoneMayWorkOnThem) {
    // With neither a caller nor a created_by, canvas 1 gets no owner. Canvas 2 names user 7 and
    // gets an owner row for him, as the query below shows.
    nobody.ok("canvas.create", {{"workspace_id", 9}, {"title", "Loose"}});
    nobody.ok("canvas.create", {{"workspace_id", 9}, {"title", "Kept"}, {"created_by", 7}});
    // The user column stays NULL although created_by is 7: naming a creator does not make him the
    // caller.
    EXPECT_EQ(last_activity(), R"(9|NULL|canvas.create|{"id":2,"is_public":false,"title":"Kept"})");
    EXPECT_EQ(
        sql("SELECT canvas_id, user_id, json_extract(data, '$.role') FROM canvas_collaborators"),
        "2|7|owner");
    EXPECT_EQ(
        nobody.text("canvas.get_preview", {{"id", 1}}),
        R"({"collaborator_count":0,"created_by":0,"creator_name":"Unknown","icon":"","id":1,"title":"Loose","updated_at":"<time>"})");

    // Gives bob access to canvas 1, which is why his list at the end holds that canvas and not
    // canvas 2.
    EXPECT_EQ(nobody.ok("canvas.share", collaborator(bob_id))["sharer_name"], "Someone");
    EXPECT_EQ(sql("SELECT json_extract(data, '$.added_by') IS NULL FROM canvas_collaborators "
                  "WHERE user_id = 3"),
              "1");
    // caller_id may be text: "+3" and "3" both count as bob, who is then held to the usual rules.
    // 0 and "-3" name no user, so those requests pass as having no caller.
    nobody.expect({
        {"canvas.save_state", {{"canvas_id", 2}, {"state_b64", ""}, {"caller_id", 0}}, "ok"},
        {"canvas.save_state",
         {{"canvas_id", 2}, {"state_b64", ""}, {"caller_id", "+3"}},
         "Denied: No access to canvas 2"},
        {"canvas.save_state", {{"canvas_id", 2}, {"state_b64", ""}, {"caller_id", "-3"}}, "ok"},
        {"canvas.delete",
         {{"id", 2}, {"caller_id", "3"}},
         "Denied: Only the canvas creator can delete it"},
    });
    // Without a caller both private canvases are listed; bob sees just the one shared with him.
    EXPECT_EQ(each(nobody.ok("canvas.list", {{"workspace_id", 9}}), "id"), "[2,1]");
    EXPECT_EQ(each(bob.ok("canvas.list", {{"workspace_id", 9}}), "id"), "[1]");
}

}  // namespace
}  // namespace vesk::test
