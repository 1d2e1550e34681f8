#include <cstdlib>
#include <thread>

#include <fmt/format.h>

#include "core/src/time.hpp"
#include "livekit/room_service.hpp"
#include "livekit/token.hpp"
#include "tests/support/livekit_stand_in.hpp"
#include "tests/support/matchers.hpp"

namespace vesk::test {
namespace {

using enum LiveKitStandIn::Transport;

TEST(LiveKitToken, GrantsTheMicrophoneInOneRoomForFifteenMinutes) {
    const LiveKitConfig config{livekit_key, livekit_secret, "ws://x"};
    // Besides a non-ASCII letter, the name holds a run of "~" and ">". Both bytes end in the bits
    // 111110, so the run always yields the base64 value 62, which the URL-safe alphabet of tokens
    // writes differently from the plain one.
    auto claims =
        verified_claims(mint_livekit_token(config, "huddle-1", "7", "Zoë ~~~>>>").value()).value();
    EXPECT_NEAR(claims["nbf"].get<double>(),
                static_cast<double>(utc_now().time_since_epoch().count()), 5);
    EXPECT_EQ(claims["exp"], claims["nbf"].get<Id>() + 900);
    EXPECT_EQ(claims["iss"], livekit_key);
    EXPECT_EQ(claims["sub"], "7");
    EXPECT_EQ(claims["name"], "Zoë ~~~>>>");
    EXPECT_EQ(claims["video"]["canPublishData"], false);
    // Removes grants that are false or empty, so the comparison below lists exactly what is
    // allowed. canPublishData is checked beforehand because it would vanish here.
    std::erase_if(claims["video"].get_ref<Json::object_t&>(), [](const auto& grant) {
        return grant.second == Json(false) || grant.second == "";
    });
    EXPECT_EQ(
        json_text(claims["video"]),
        R"({"canPublish":true,"canPublishSources":["microphone"],"canSubscribe":true,"room":"huddle-1","roomJoin":true})");

    EXPECT_EQ(mint_livekit_token(config, "", "", "").error(), "room_name cannot be empty");
    EXPECT_EQ(mint_livekit_token(config, "room", "", "").error(), "identity cannot be empty");
}

TEST(LiveKitSettings, TakeTheSecretFileTrimmedAndTheVariableAsItIs) {
    // Clears what the surrounding environment may have set, since these variables would otherwise
    // fill in the missing settings.
    for (const auto* name :
         {"LIVEKIT_URL", "LIVEKIT_WS_URL", "LIVEKIT_API_KEY", "LIVEKIT_API_SECRET"}) {
        ::unsetenv(name);
    }
    const TempDir directory;
    const auto padded = (directory / "padded").native(), blank = (directory / "blank").native();
    // Starts with an em space, so trimming has to cover more than ASCII blanks.
    write_file(padded, "\u2003 hush\t\n");
    write_file(blank, " \n\n");
    // Flattens the three outcomes, an error, no configuration and a configuration, into one
    // comparable text. The quotes make blanks around the secret visible.
    const auto resolved = [](const std::optional<std::string>& file) {
        const auto config = resolve_livekit_config("", "key", file);
        if (!config) return "error: " + config.error();
        if (!*config) return std::string("absent");
        return fmt::format("{} {} '{}'", (*config)->url, (*config)->api_key, (*config)->api_secret);
    };

    ::setenv("LIVEKIT_WS_URL", "ws://old", 1);
    EXPECT_EQ(resolved(padded), "ws://old key 'hush'");
    // Having no secret at all means LiveKit is not configured, which is not an error; a file that
    // is named but blank is one.
    EXPECT_EQ(resolved(std::nullopt), "absent");
    EXPECT_EQ(
        resolved(blank),
        fmt::format("error: --livekit-api-secret-file '{}' is empty (or whitespace-only)", blank));
    ::setenv("LIVEKIT_API_SECRET", " hush ", 1);
    // An empty file name counts as none, so the variable supplies the secret with its blanks
    // intact.
    EXPECT_EQ(resolved(""), "ws://old key ' hush '");
    ::unsetenv("LIVEKIT_WS_URL");
    // The secret variable is still set and the URL is gone, yet the unreadable file is reported:
    // neither a fallback nor "absent" may hide it.
    EXPECT_THAT(resolved("/missing"),
                StartsWith("error: failed to read --livekit-api-secret-file '/missing': "));
}

RoomServiceClient client_of(const LiveKitConfig& config) {
    return {.base_url = room_service_url(config.url).value(), .config = config};
}

TEST(RoomService, OnlyAWholeReplyGivesACount) {
    // Maps each room to its raw reply and the expected count, with -1 for an error. In "busy" an
    // unrelated field sits between 2 participants and 1 more, so the count is 3. An empty body
    // with status 200 means 0, while 204 is an error.
    const std::map<std::string, std::pair<std::string, int>> rooms{
        {"empty", {http_response(200, ""), 0}},
        {"busy",
         {http_response(200, participants_reply(2) + "\x10\x05" + participants_reply(1)), 3}},
        {"unknown-field", {http_response(200, "\x12\x01x"), 0}},
        {"error", {http_response(500, ""), -1}},
        {"no-content", {http_response(204, ""), -1}},
        {"redirect",
         {http_response(307, "", "Location: /twirp/livekit.RoomService/ListParticipants\r\n"), -1}},
        {"cut-off", {"HTTP/1.1 200 OK\r\nContent-Length: 6\r\n\r\n", -1}},
        {"short-field", {http_response(200, "\x12\x09x"), -1}},
        {"wrong-type", {http_response(200, "\x08\x01"), -1}},
        {"rubbish", {http_response(200, "<html>"), -1}},
        {"nothing", {"", -1}},
    };
    std::atomic<std::size_t> requests = 0;
    const LiveKitStandIn livekit(http, [&](const std::string& room) {
        ++requests;
        return rooms.at(room).first;
    });
    for (const auto& [room, script] : rooms) {
        const auto count = client_of(livekit.config()).list_participants(room);
        EXPECT_EQ(count ? static_cast<int>(*count) : -1, script.second) << room;
    }
    // One request for each room also rules out silent retries after a failure.
    EXPECT_EQ(requests, rooms.size()) << "no redirect is followed";

    auto impostor = client_of(livekit.config());
    // The key stays the same and only the secret differs, so it is the token's signature that gets
    // refused.
    impostor.config.api_secret = "another";
    EXPECT_EQ(impostor.list_participants("empty").error(), "HTTP status 401");
}

TEST(RoomService, CallsBelowThePathOfTheConfiguredUrl) {
    const LiveKitStandIn livekit(
        http, [](const std::string& /*room*/) { return http_response(200, participants_reply(2)); },
        "/media");
    auto client = client_of(livekit.config());
    EXPECT_EQ(client.list_participants("room").value(), 2);
    // A trailing slash on the base must lead to the same path as before.
    client.base_url += '/';
    EXPECT_EQ(client.list_participants("room").value(), 2);
}

TEST(RoomService, GivesUpOnASlowServer) {
    const LiveKitStandIn livekit(http, [](const std::string& /*room*/) {
        // Ten times the client's limit, so the reply cannot arrive in time.
        std::this_thread::sleep_for(1s);
        return http_response(200, "");
    });
    auto client = client_of(livekit.config());
    client.timeout = 100ms;
    EXPECT_EQ(client.list_participants("room").error(), "Timeout was reached");
}

TEST(RoomService, VerifiesTheCertificateAndTheHostName) {
    const LiveKitStandIn livekit(https, [](const std::string& /*room*/) {
        return http_response(200, participants_reply(1));
    });
    auto client = client_of(livekit.config());
    EXPECT_THAT(client.list_participants("room").error(), HasSubstr("certificate"));
    client.trusted_roots_file = livekit.certificate_file();
    EXPECT_EQ(client.list_participants("room").value(), 1);
    // The trusted file stays in place and only the host name changes, so this failure comes from
    // the name alone.
    client.base_url = room_service_url(livekit.config("localhost").url).value();
    EXPECT_THAT(client.list_participants("room").error(), HasSubstr("certificate"));
}

}  // namespace
}  // namespace vesk::test
