/*
 * Checks documents, whose details live in the database while their text lives in a file of its
 * own, and above all that the two stay in step. The tests write through the API, then look at or
 * tamper with the file directly to see how reads and updates react. They cover the normal life of
 * a document, damaged or missing files, and several editors at once.
 */
#include "tests/support/fixture.hpp"

namespace vesk::test {
namespace {

IN_BOTH_MODES(Documents);

const Json plan = {{"workspace_id", 1}, {"title", "Plan"}, {"content", "# Plan"}};
const Json with_content = {{"id", 1}, {"include_content", true}};

TEST_P(Documents, AreWrittenReadSharedAndDeleted) {
    EXPECT_EQ(
        alice.text("document.create", plan),
        R"({"channel_id":null,"created_at":"<time>","created_by":2,"deleted_at":null,"id":1,)"
        R"("storage_path":"documents/1/1.md","title":"Plan","updated_at":"<time>","workspace_id":1})");
    EXPECT_EQ(read_file(server.files() / "documents/1/1.md"), "# Plan");
    // The text is left out unless include_content is asked for.
    EXPECT_FALSE(bob.ok("document.get", {{"id", 1}}).contains("content"));

    admin.ok("document.update", {{"id", 1}, {"content", "new"}, {"title", "New"}});
    EXPECT_EQ(last_activity(), R"(1|1|document.update|{"changed":["title","content"],"id":1})");
    // An update that names no field is accepted and changes nothing.
    admin.ok("document.update", {{"id", 1}});
    admin.ok("document.share", {{"document_id", 1}, {"user_id", 4}, {"role", "viewer"}});
    // Sharing again replaces the earlier entry instead of adding a second: one row remains, and
    // leaving out the role turns "viewer" into "editor".
    admin.ok("document.share", {{"document_id", 1}, {"user_id", 4}});
    EXPECT_EQ(sql("SELECT data FROM document_collaborators"),
              R"({"document_id":1,"role":"editor","user_id":4})");
    // Outside dev mode, a share does not stand in for workspace membership, unlike with canvases.
    EXPECT_EQ(mallory.outcome("document.get", with_content),
              mode == Mode::dev ? "ok" : "Denied: Not a member of workspace 1");
    // Having created the document is not enough to change it; that takes a right which alice
    // lacks.
    EXPECT_EQ(alice.outcome("document.update", {{"id", 1}}),
              mode == Mode::dev ? "ok" : lacks(alice_id, "document.update"));

    for (int i = 0; i < 2; ++i) {
        bob.ok("document.create", {{"workspace_id", 1}, {"title", "Empty"}});
    }
    EXPECT_EQ(admin.text("document.delete", {{"id", 1}}), R"({"deleted":true,"id":1})");
    EXPECT_EQ(each(bob.ok("document.list", {{"workspace_id", 1}}), "id"), "[3,2]");
    // Deletion hides the document from the list, but it can still be fetched with its text.
    EXPECT_EQ(bob.ok("document.get", with_content)["content"], "new");
    EXPECT_EQ(bob.outcome("document.get", {{"id", 9}}), "Internal");
}

TEST_P(Documents, OnlyAMissingBodyReadsAsEmpty) {
    alice.ok("document.create", plan);
    const auto body = server.files() / "documents/1/1.md";
    // The byte 0xFF can't occur in UTF-8, so it must come back as the replacement character for
    // the reply to be valid JSON.
    write_file(body, "a\xFFz");
    EXPECT_EQ(bob.ok("document.get", with_content)["content"], "a\uFFFDz");
    std::filesystem::remove(body);
    EXPECT_EQ(bob.ok("document.get", with_content)["content"], "");

    // A directory in place of the file makes reading and writing fail for a reason other than
    // absence, which must not pass for an empty text. The failed update must leave the title alone
    // too.
    make_directories(body);
    const auto before = snapshot();
    admin.expect({{"document.get", with_content, "Internal"},
                  {"document.update", {{"id", 1}, {"title", "x"}, {"content", "x"}}, "Internal"}});
    EXPECT_EQ(snapshot(), before);
}

TEST_P(Documents, TitleAndBodyChangeTogether) {
    alice.ok("document.create", {{"workspace_id", 1}, {"title", "0"}, {"content", "0"}});
    // The threads join when this vector is destroyed at the end of the test body, before the
    // fixture and its server go away.
    std::vector<std::jthread> editors(4);
    for (int editor = 0; editor < 4; ++editor) {
        // The number is turned into text in the capture itself, so no thread refers to the loop
        // variable, which keeps changing.
        editors[editor] = std::jthread([this, version = std::to_string(editor)] {
            Client client(server, "admin");
            for (int i = 0; i < 10; ++i) {
                client.ok("document.update", {{"id", 1}, {"title", version}, {"content", version}});
                auto document = client.ok("document.get", with_content);
                // Another editor may have written in between, so the pair is compared with each
                // other and not with this thread's own version. A mix such as title "1" with
                // content "2" means that a read saw half an update.
                EXPECT_EQ(document["title"], document["content"]);
            }
        });
    }
}

}  // namespace
}  // namespace vesk::test
