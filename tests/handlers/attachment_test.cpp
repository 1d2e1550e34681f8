/*
 * Follows attachments from upload through claiming, download and deletion to the cleanup of
 * uploads that no message claimed. Most tests run in both modes and upload through the fixture, so
 * ids count up from 1 in upload order and later steps refer to them by number. Results are checked
 * in three places that have to agree: the replies, the database rows and the files under
 * server.files(). The tests of refusals compare a snapshot() taken before and after.
 */
#include "handlers/attachment.hpp"

#include "tests/support/fixture.hpp"

namespace vesk::test {
namespace {

IN_BOTH_MODES(Attachments);
using AttachmentAccess = World;

// Each ".." becomes one "_", each separator another, and a dot left at the front is dropped:
// "...x" turns into "_" plus ".x", and "." into nothing. Percent forms are replaced as text,
// without decoding, so the mixed-case "%2E%2e" stays as it is. The slash look-alikes U+2215 and
// U+FF0F count as separators, and a dot at the end is kept.
TEST(SanitizeFilename, LeavesOneHarmlessComponent) {
    const std::pair<const char*, const char*> cases[] = {
        {"../../etc/passwd", "____etc_passwd"},
        {".hidden", "hidden"},
        {"...x", "_.x"},
        {".", ""},
        {"..", "_"},
        {"%2e%2e%2fsecret", "__secret"},
        {"%2E%2e", "%2E%2e"},
        {"a\\b\n\u2215\uFF0F é.", "a_b___ é."},
    };
    for (const auto& [name, clean] : cases) EXPECT_EQ(sanitize_filename(name), clean);
}

TEST_P(Attachments, TravelFromUploadToDownload) {
    // The length is given because the text starts with a NUL byte, which would otherwise end it at
    // once.
    const std::string bytes("\0\xFF\r\nPNG", 7);
    upload(alice, bytes, {{"filename", "../\"é\".png"}, {"workspace_id", 1}});
    EXPECT_EQ(bob.outcome("attachment.get", {{"id", 1}}),
              "Denied: Attachment 1 is a pending upload owned by another user");

    listen();
    // The id given twice must yield one attachment, and the blank content is trimmed to "". The
    // record keeps the filename as sent, while storage_path holds the sanitised form, in which
    // "../" has become "__".
    auto sent =
        alice.ok("message.send", {{"channel_id", 1}, {"content", " "}, {"attachment_ids", {1, 1}}});
    EXPECT_EQ(sent["content"], "");
    EXPECT_EQ(
        timeless(sent["attachments"]),
        R"([{"canvas_id":null,"created_at":"<time>","filename":"../\"é\".png","id":1,"message_id":1,"mime_type":"image/png",)"
        R"("size_bytes":7,"storage_path":"attachments/1/1/__\"é\".png","uploaded_by":2,"workspace_id":1}])");
    EXPECT_THAT(events(), ElementsAre(HasSubstr(timeless(sent))));
    EXPECT_EQ(bob.ok("message.list", {{"channel_id", 1}})[0], sent);
    alice.ok("message.delete", {{"id", 1}});  // its files stay with the channel
    EXPECT_EQ(bob.ok("attachment.get", {{"id", 1}, {"include_data", true}})["data"],
              "AP8NClBORw==");
    // Only a real true asks for the data; the number 1 is ignored.
    EXPECT_FALSE(bob.ok("attachment.get", {{"id", 1}, {"include_data", 1}}).contains("data"));

    // The weak tag does not match, so the file is sent in full, while the strong tag with spaces
    // around it further down gives a 304. In the header the filename loses its quotes, which would
    // end the quoted value early.
    const auto download = bob.get("/api/attachment/1", "If-None-Match: W/\"1\"\r\n");
    EXPECT_EQ(download.head,
              "HTTP/1.1 200 OK\r\ncontent-type: image/png\r\ncache-control: private, "
              "max-age=3600\r\netag: \"1\"\r\n"
              "content-disposition: inline; filename=\"../é.png\"\r\ncontent-length: 7\r\n\r\n");
    EXPECT_EQ(download.body, bytes);
    EXPECT_EQ(bob.get("/api/attachment/1", "If-None-Match:  \"1\" \r\n").head,
              "HTTP/1.1 304 Not Modified\r\netag: \"1\"\r\n\r\n");
    EXPECT_EQ(bob.get("/api/attachment/%31").body, bytes) << "the id is decoded";
    EXPECT_EQ(bob.get("/api/attachment/%2B%").status(), 400);
    EXPECT_EQ(mallory.get("/api/attachment/1").status(), 403);
    EXPECT_EQ(nobody.get("/api/attachment/1").status(), mode == Mode::dev ? 200 : 401);

    EXPECT_EQ(alice.text("attachment.delete", {{"id", 1}}), R"({"deleted":true})");
    EXPECT_EQ(last_activity(), R"(NULL|2|attachment.delete|{"affected":1,"id":1})");
    // is_empty() throws when the path does not exist, so the directory itself has to outlive its
    // file.
    EXPECT_TRUE(std::filesystem::is_empty(server.files() / "attachments/1/1"));
    EXPECT_EQ(bob.get("/api/attachment/1").status(), 404);
}

TEST_P(Attachments, ARefusedUploadLeavesNothing) {
    const auto before = snapshot();
    // Starts from a valid upload and overrides single fields, so that each case fails for one
    // reason.
    const auto file = [](const Json& changes) {
        Json params = {{"filename", "f"}, {"data", "QQ=="}};
        params.update(changes);
        return params;
    };
    // The mere presence of message_id is refused, even when it is null.
    EXPECT_THAT(alice.outcome("attachment.upload", file({{"message_id", nullptr}})),
                EndsWith("(message_id, removed_post_b5)"));
    // The limit on names counts bytes, so 81 emoji of four bytes each make 324 and are too many.
    // For a canvas the mime type is checked before the right to edit, which is why the same
    // canvas_id gives two different errors.
    alice.expect({
        {"attachment.upload", file({{"filename", 1}}),
         "Invalid: filename is required and must be a string (filename, missing_or_wrong_type)"},
        {"attachment.upload", file({{"data", 1}}),
         "Invalid: data (base64) is required and must be a string (data, missing_or_wrong_type)"},
        {"attachment.upload", file({{"data", "QQ"}}),
         "Invalid: data is not valid base64: Invalid padding (data, invalid_base64)"},
        {"attachment.upload", file({{"data", ""}}), "Invalid: attachment is empty (data, empty)"},
        {"attachment.upload", file({{"filename", "."}}),
         "Invalid: filename is empty after sanitisation (filename, all_characters_stripped)"},
        {"attachment.upload", file({{"filename", repeated("n", 256)}}),
         "Invalid: filename is too long after sanitisation (256 bytes, max 255) "
         "(filename, too_long)"},
        {"attachment.upload", file({{"filename", repeated("😀", 81)}}),
         "Invalid: filename is too long after sanitisation (324 bytes, max 255) "
         "(filename, too_long)"},
        {"attachment.upload", file({{"canvas_id", 1}}),
         "Invalid: canvas-scoped upload requires an image mime type (png/jpeg/gif/webp) "
         "(mime_type, -)"},
        {"attachment.upload", file({{"canvas_id", 1}, {"mime_type", "image/gif"}}),
         "Denied: Not an editor on canvas 1"},
    });
    EXPECT_EQ(snapshot(), before);
    // Not even the directory may appear, so the checks have to come before the first write to
    // disk.
    EXPECT_FALSE(path_exists(server.files() / "attachments"));
}

TEST_P(Attachments, ANameIsStoredWhenTheFileSystemCanHoldIt) {
    const auto letters = repeated("n", 255);
    // 255 bytes is the longest name that common Linux file systems hold. The second name has 300
    // bytes as sent but only 100 once each "%2F" has become "_". The 0 in the path stands where an
    // upload to a workspace has the workspace's id.
    const std::pair<std::string, std::string> cases[] = {
        {letters, letters},
        {repeated("%2F", 100), repeated("_", 100)},  // the stored form is what counts
    };
    for (const auto& [name, stored] : cases) {
        const auto id = upload(alice, "x", {{"filename", name}});
        EXPECT_EQ(alice.ok("attachment.get", {{"id", id}})["storage_path"],
                  fmt::format("attachments/0/{}/{}", id, stored));
        EXPECT_EQ(alice.get(fmt::format("/api/attachment/{}", id)).body, "x");
    }
}

TEST_P(Attachments, EveryUploadedFileCanBeDownloaded) {
    struct Row {
        std::string filename, mime_type, sent_type, disposition;
    };
    // A control character in the filename becomes "_", except for the tab, and quotes are dropped.
    // A mime type with a control character cannot go into a header, so the file is sent as
    // application/octet-stream and as an attachment even when its name ends in .png. The record
    // still returns both values as they were uploaded.
    const Row rows[] = {
        // Sound ones first, whose headers must not change.
        {"é ü.webp", "image/webp", "image/webp", "inline; filename=\"é ü.webp\""},
        {"report.pdf", "application/pdf; q=\"é\"", "application/pdf; q=\"é\"",
         "attachment; filename=\"report.pdf\""},
        {"a\nb.txt", "text/plain", "text/plain", "attachment; filename=\"a_b.txt\""},
        {"bell\u0007.png", "image/png", "image/png", "inline; filename=\"bell_.png\""},
        {"del\x7F \"q\".gif", "image/gif", "image/gif", "inline; filename=\"del_ q.gif\""},
        {"tab\t.png", "image/png", "image/png", "inline; filename=\"tab\t.png\""},
        {"plain.txt", "text/plain\u0001", "application/octet-stream",
         "attachment; filename=\"plain.txt\""},
        {"shown.png", "image/png\r\n", "application/octet-stream",
         "attachment; filename=\"shown.png\""},
        {"\x1F.jpg", "image/jpeg\x7F", "application/octet-stream",
         "attachment; filename=\"_.jpg\""},
    };
    for (const auto& row : rows) {
        // The filename in the body makes the contents differ from row to row, so a mixed-up file
        // would show.
        const auto bytes = std::string("\0\xFF", 2) + row.filename;
        const auto id =
            upload(alice, bytes, {{"filename", row.filename}, {"mime_type", row.mime_type}});
        const auto record = alice.ok("attachment.get", {{"id", id}});
        EXPECT_EQ(record["filename"], row.filename);
        EXPECT_EQ(record["mime_type"], row.mime_type);

        const auto download = alice.get(fmt::format("/api/attachment/{}", id));
        EXPECT_EQ(download.head,
                  fmt::format("HTTP/1.1 200 OK\r\ncontent-type: {}\r\ncache-control: private, "
                              "max-age=3600\r\netag: \"{}\"\r\ncontent-disposition: {}\r\n"
                              "content-length: {}\r\n\r\n",
                              row.sent_type, id, row.disposition, bytes.size()))
            << row.filename;
        EXPECT_EQ(download.body, bytes);
    }
}

TEST_P(Attachments, AMessageClaimsAllItsUploadsOrNone) {
    // alice's upload gets id 1 and bob's id 2, while 3 does not exist.
    upload(alice, "a");
    upload(bob, "b");
    const auto before = snapshot();
    const auto with = [](const std::vector<Id>& ids) {
        return Json{{"channel_id", 1}, {"content", "@bob"}, {"attachment_ids", ids}};
    };
    alice.expect({
        {"message.send", with({1, 2}), "Denied: attachment 2 was uploaded by a different user"},
        {"message.send", with({1, 3}),
         "Invalid: attachment 3 is not a pending upload (already claimed or missing) "
         "(attachment_ids, not_pending)"},
    });
    // The refused calls named 1 first, and it must still be pending. The snapshot also covers the
    // message itself, so a refusal has to undo everything.
    EXPECT_EQ(snapshot(), before);
    alice.ok("message.send", with({1}));
    EXPECT_THAT(alice.outcome("message.send", with({1})), EndsWith("not_pending)"));
}

TEST_P(Attachments, ADownloadNeitherRunsScriptNorLeavesTheRoot) {
    // An SVG can carry script that runs when it is shown inline, so it is sent as an attachment
    // although its type is an image.
    upload(alice, "<svg/>", {{"mime_type", "image/svg+xml"}});
    EXPECT_THAT(alice.get("/api/attachment/1").header("content-disposition"),
                StartsWith("attachment;"));

    // Both line-break characters become "_", so the rest of the name cannot turn into a header of
    // its own.
    upload(alice, "x", {{"filename", "x\r\nSet-Cookie: y"}});
    const auto response = alice.get("/api/attachment/2");
    EXPECT_EQ(response.header("content-disposition"), "inline; filename=\"x__Set-Cookie: y\"");
    EXPECT_EQ(response.header("set-cookie"), "");

    // The stored path now leads out of the files directory. Reading through it fails, while
    // deleting still succeeds for the record and leaves the database file in place.
    sql("UPDATE attachments SET data = json_set(data, '$.storage_path', '../palisk.db')");
    EXPECT_EQ(alice.get("/api/attachment/1").status(), 404);
    alice.expect({{"attachment.get", {{"id", 1}, {"include_data", true}}, "Internal"},
                  {"attachment.delete", {{"id", 1}}, "ok"}});
    EXPECT_TRUE(path_exists(server.database()));
}

TEST_P(Attachments, CleanupRemovesOldPendingUploadsAndRetriesWhatItCannot) {
    alice.ok("canvas.create", {{"workspace_id", 1}, {"title", "c"}});
    // These get the ids 1 to 5 and the canvas upload gets 6. The message then claims 5, so 1 to 4
    // are the ones that cleanup may take once they are old.
    for (int i = 1; i <= 5; ++i) upload(alice, "x");
    upload(alice, "x", {{"canvas_id", 1}});
    send(alice, "", {{"attachment_ids", {5}}});
    sql("UPDATE attachments SET created_at = '2000-01-01 00:00:00'; UPDATE attachments SET data = "
        "'' WHERE id = 2");
    for (const auto* path : {"attachments/0/3/file.png", "attachments/0/4/file.png"}) {
        std::filesystem::remove(server.files() / path);
    }
    // A directory now stands where the file of 4 was, so deleting that file fails. The file of 3
    // is simply gone, which must not keep its row alive.
    make_directories(server.files() / "attachments/0/4/file.png");

    // An age this large must neither overflow nor match a row.
    EXPECT_EQ(
        admin.ok("attachment.cleanup_pending", {{"older_than_secs", UINT64_MAX}})["deleted_rows"],
        0);
    // While rows cannot be deleted, the files have to stay too, or a row would be left pointing at
    // nothing.
    break_statements("DELETE ON attachments");
    EXPECT_EQ(admin.ok("attachment.cleanup_pending")["deleted_rows"], 0);
    EXPECT_TRUE(path_exists(server.files() / "attachments/0/1/file.png"));
    mend_statements();

    // A negative age falls back to 86400. Rows 1, 2 and 3 go, including 2 with its unreadable
    // data; 4 stays for another try, 5 belongs to a message and 6 to a canvas.
    EXPECT_EQ(admin.text("attachment.cleanup_pending", {{"older_than_secs", -5}}),
              R"({"deleted_rows":3,"files_removed":2,"older_than_secs":86400})");
    EXPECT_EQ(sql("SELECT group_concat(id) FROM (SELECT id FROM attachments ORDER BY id)"),
              "4,5,6");
    EXPECT_THAT(
        console(),
        HasSubstr("[WARN] cleanup: storage delete failed; skipping DB row for retry on next tick"));
}

TEST_F(AttachmentAccess, CleanupSparesAnUploadClaimedDuringThePass) {
    for (int i = 0; i < 2; ++i) upload(alice, "x");
    // The trigger claims the second upload as soon as the first is deleted, in the middle of the
    // pass. Cleanup therefore has to check that a row is still pending when it deletes it, not
    // just when it collects the candidates.
    sql("UPDATE attachments SET created_at = '2000-01-01 00:00:00';"
        "CREATE TRIGGER claim AFTER DELETE ON attachments BEGIN UPDATE attachments SET message_id "
        "= 1; END");
    EXPECT_EQ(admin.ok("attachment.cleanup_pending")["deleted_rows"], 1);
    EXPECT_EQ(alice.get("/api/attachment/2").body, "x");
}

TEST_F(AttachmentAccess, SeeingAFileIsNotEnoughToDeleteIt) {
    // The file in the message gets id 1 and the one on the canvas id 2; each follows its own rule
    // for deletion.
    send(alice, "", {{"attachment_ids", {upload(alice, "sent")}}});
    alice.ok("canvas.create", {{"workspace_id", 1}, {"title", "c"}});
    upload(alice, "drawn", {{"canvas_id", 1}});
    EXPECT_EQ(bob.outcome("attachment.get", {{"id", 2}}),
              "Denied: Not a collaborator on attachment 2's canvas");
    // As a viewer bob may read the canvas file but neither add nor delete one. For the file in the
    // message he would need the message.delete permission.
    alice.ok("canvas.share", {{"canvas_id", 1}, {"user_id", bob_id}, {"role", "viewer"}});
    const Json image = {
        {"filename", "f"}, {"data", "QQ=="}, {"canvas_id", 1}, {"mime_type", "image/png"}};
    bob.expect({
        {"attachment.get", {{"id", 2}}, "ok"},
        {"attachment.upload", image, "Denied: Not an editor on canvas 1"},
        {"attachment.delete", {{"id", 1}}, lacks(bob_id, "message.delete")},
        {"attachment.delete", {{"id", 2}}, "Denied: View-only access: cannot edit canvas 1"},
    });

    // Sharing again without a role, together with the workspace_admin grant, lifts all three
    // refusals.
    alice.ok("canvas.share", {{"canvas_id", 1}, {"user_id", bob_id}});
    grant(bob_id, "workspace_admin");
    bob.expect({{"attachment.upload", image, "ok"},
                {"attachment.delete", {{"id", 1}}, "ok"},
                {"attachment.delete", {{"id", 2}}, "ok"}});
}

}  // namespace
}  // namespace vesk::test
