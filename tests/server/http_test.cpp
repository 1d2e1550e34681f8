/*
 * Sends raw HTTP requests to a server in dev mode and checks status and body: routes, content
 * types, size limits, framing and broken connections. A shared client keeps its connection from
 * one request to the next; a test that must write piecemeal or hang up opens a stream of its own.
 * The console of the server shows what was logged, which tells a harmless close from an error.
 */
#include <sys/socket.h>

#include "core/src/base64.hpp"
#include "core/src/text.hpp"
#include "tests/support/fixture.hpp"

namespace vesk::test {
namespace {

class Http : public ServerTest {
protected:
    void SetUp() override { server.start({"--auth-mode=dev"}); }

    /// The status, a blank and the body.
    std::string answer(std::string_view request) {
        const auto response = client.http(request);
        // A reply without a body leaves the blank at the end, as in "404 ".
        return fmt::format("{} {}", response.status(), response.body);
    }

    const std::string ping = R"({"method":"system.ping"})";
    const std::string pong = R"(200 {"id":null,"jsonrpc":"2.0","result":{"pong":true}})";
    const std::string too_large = "413 Failed to buffer the request body: length limit exceeded";
    Client client{server};
};

TEST_F(Http, Routes) {
    EXPECT_EQ(answer(http_get("/health?verbose")),
              R"(200 {"service":"vesk_palisk","status":"ok","version":"0.5.0"})");
    EXPECT_EQ(client.get("/health").header("content-type"), "application/json");
    EXPECT_THAT(answer(http_get("/.well-known/veskservice.json")),
                StartsWith(R"(200 {"auth_mode":"dev","capabilities":["chat","threads",)"));
    EXPECT_EQ(client.get("/openrpc.json").body, json_text(client.ok("rpc.discover")));
    // A known path with the wrong method gives 405, an unknown one 404. A trailing slash makes a
    // path unknown.
    EXPECT_EQ(answer(http_get("/rpc")), "405 ");
    EXPECT_EQ(answer("POST /health HTTP/1.1\r\nContent-Length: 2\r\n\r\n{}"), "405 ");
    for (const auto* path : {"/", "/health/", "/api/attachment/", "/api/attachment/1/x"}) {
        EXPECT_EQ(answer(http_get(path)), "404 ") << path;
    }
    // The path fits the route but its last part is no id, hence 400 and not 404.
    for (const auto* path : {"/api/attachment/abc", "/api/attachment/-1"}) {
        EXPECT_EQ(client.get(path).status(), 400);
    }
}

TEST_F(Http, RejectsWhatIsNotJsonWithoutCountingIt) {
    // Two of the raw strings end inside a quoted value: one lacks the closing quote after `utf-8`,
    // the other stops at a backslash.
    for (const auto* type :
         {"text/plain", "application/jsonp", "json", "", "application/json; charset",
          "application/json; =x", "application/j(s)on+json",
          "application/json;charset=utf-8,text/html", "application/json charset=utf-8",
          "application /json", R"(application/json; charset="utf-8)", R"(application/json; a="\)",
          "application/json; a=b=c"}) {
        EXPECT_EQ(answer(http_post(ping, fmt::format("Content-Type: {}\r\n", type))),
                  "415 Expected request with `Content-Type: application/json`");
    }
    // Empty, followed by more text, nested too deep, not UTF-8, and an escape that is half of a
    // surrogate pair.
    for (const auto& body : {std::string(), ping + "x", repeated("[", 1'000'000),
                             std::string("\"\xC0\""), std::string(R"("\udc00")")}) {
        EXPECT_THAT(answer(http_post(body)),
                    StartsWith("400 Failed to parse the request body as JSON: "));
    }
    EXPECT_EQ(client.http(http_post("")).header("content-type"), "text/plain; charset=utf-8");
    // The count is still 0, so nothing above reached a method; the call that asks is not in the
    // figure itself.
    EXPECT_THAT(
        client.text("system.metrics"),
        HasSubstr(
            R"("avg_latency_ms":0.0,"channels":0,"documents":0,"groups":0,"messages":0,"rpc_calls_total":0,)"));

    // Case does not matter, a `+json` suffix will do, empty parameters are skipped, and a
    // semicolon or an escaped quote inside quotes does not end the value.
    for (const auto* type :
         {"Application/JSON; charset=utf-8", "application/vnd.api+json", "application/json;",
          "application/json ;charset=\"utf-8\"\t;\tq=\"a \\\"b\\\" ;c\"",
          "application/+json; ;a=b"}) {
        EXPECT_EQ(answer(http_post(ping, fmt::format("Content-Type: {}\r\n", type))), pong);
    }
}

TEST_F(Http, OnlyTheDataOfAnUploadMayExceedTwoMebibytes) {
    constexpr std::size_t limit = 2'097'152;
    EXPECT_EQ(answer(http_post(ping + repeated(" ", limit - ping.size()))), pong);
    EXPECT_EQ(answer(http_post(ping + repeated(" ", limit - ping.size() + 1))), too_large);

    // BIG alone fills the 2 MiB, so a body that holds it is over the limit and passes only if its
    // `data` is exempt.
    const auto post = [&](std::string_view body) {
        return answer(http_post(replace_all(body, "BIG", std::string(limit, 'A'))));
    };
    // `data` comes before the method that exempts it, and the bracket and quote inside the nested
    // string must not be taken for an end. Each `\/` is one character: 2097152 + 4 = 2097156 of
    // base64, and 2097156 / 4 * 3 = 1572867 bytes.
    EXPECT_THAT(
        post(
            R"({"params":{"data":"BIG\/\/\/\/","x":{"data":"]\""},"filename":"f"},"method":"attachment.upload"})"),
        HasSubstr(R"("size_bytes":1572867)"));
    // BIG stands where the exemption does not reach: another method, another member, a `data` that
    // a later one replaces or that lies elsewhere, a method replaced by a later `method` spelt
    // with an escape, and a string that is cut off.
    for (const auto* body :
         {R"({"method":"system.ping","params":{"data":"BIG"}})",
          R"({"method":"attachment.upload","params":{"data":"QQ==","filename":"BIG"}})",
          R"({"method":"attachment.upload","params":{"data":"BIG","data":"QQ=="}})",
          R"({"method":"attachment.upload","params":{"data":"BIG","x":"BIG"}})",
          R"({"method":"attachment.upload","params":{"x":{"data":"BIG"}}})",
          R"({"method":"attachment.upload","id":{"data":"BIG"}})",
          R"({"method":"attachment.upload","params":{"data":"BIG"},"metho\u0064":"system.ping"})",
          R"({"method":"attachment.upload","params":{"data":"BIG)"}) {
        EXPECT_EQ(post(body), too_large) << body;
    }
    EXPECT_EQ(answer(http_post(std::string(37'748'737, ' '))), too_large)
        << "sent whole, without waiting";
}

TEST_F(Http, TheLargestUploadFitsAndOneByteMoreIsRefused) {
    // Both sizes encode to 34,952,536 characters and differ only in the padding, so the length of
    // the text cannot decide; the decoded size must.
    const auto upload = [&](std::size_t size) {
        return answer(
            http_post(R"({"method":"attachment.upload","params":{"filename":"f","data":")" +
                      base64_encode(std::string(size, 'x')) + "\"}}"));
    };
    [[maybe_unused]] const auto peak_before = server.process().memory_mib("VmHWM");
    EXPECT_THAT(upload(26'214'400), HasSubstr(R"("size_bytes":26214400)"));
    // Compared outside the macro, so that a failure does not print 25 MiB twice.
    EXPECT_TRUE(client.get("/api/attachment/1").body == std::string(26'214'400, 'x'));
    EXPECT_THAT(
        upload(26'214'401),
        HasSubstr(
            R"json({"actual_bytes":26214401,"field":"data","max_bytes":26214400,"reason":"too_large"},)json"
            R"json("message":"attachment too large (26214401 bytes, max 25 MB)")json"));
#ifndef PALISK_SANITIZED
    // VmHWM is the peak of resident memory and VmRSS the present amount; both are held against the
    // peak before the uploads.
    EXPECT_LT(server.process().memory_mib("VmHWM") - peak_before, 200);
    EXPECT_LT(server.process().memory_mib("VmRSS") - peak_before, 20) << "and it is given back";
#endif
}

TEST_F(Http, AnswersExpectContinueAtOnce) {
    const auto head = [](std::size_t length) {
        return fmt::format(
            "POST /rpc HTTP/1.1\r\nContent-Type: application/json\r\nExpect: "
            "100-continue\r\nContent-Length: {}\r\n\r\n",
            length);
    };
    // Only the head is sent, so the interim 100 must come before any body. The body follows on the
    // same connection and gets the real answer.
    EXPECT_EQ(answer(head(ping.size())), "100 ");
    EXPECT_EQ(answer(ping), pong);
    // Refused from the Content-Length alone, as no body follows.
    EXPECT_EQ(answer(head(37'748'737)), too_large);
}

TEST_F(Http, HandlesChunksPipelinesAndOldClients) {
    // Chunk sizes are hexadecimal: `a` covers the 10 characters of `{"method":`, `e` the 14 of
    // `"system.ping"}`.
    EXPECT_EQ(answer("POST http://localhost/rpc HTTP/1.1\r\nContent-Type: "
                     "application/json\r\nTransfer-Encoding: chunked\r\n\r\n"
                     "a\r\n{\"method\":\r\ne\r\n\"system.ping\"}\r\n0\r\n\r\n"),
              pong);

    Stream stream(server.rpc_socket());
    // One byte per write, then two requests in a single write. The replies come in order, and the
    // HTTP/1.0 request ends the connection without counting as an error.
    for (const char c : http_post(ping)) stream.write({&c, 1});
    stream.write(http_get("/none") + "GET /health HTTP/1.0\r\n\r\n");
    for (const int status : {200, 404, 200}) EXPECT_EQ(read_http(stream).value().status(), status);
    EXPECT_FALSE(read_http(stream));
    EXPECT_THAT(console(), Not(HasSubstr("[ERROR]")));
}

TEST_F(Http, ABrokenClientHarmsOnlyItself) {
    const std::pair<std::string, int> requests[] = {
        {"\x16\x03\x01 rubbish\r\n\r\n", 400},
        {"POST /rpc HTTP/1.1\r\nContent-Length: -1\r\n\r\n", 400},
        {http_post(ping).substr(0, 90), 400},
        {http_get("/health", "X: " + repeated("x", 100'000) + "\r\n"), 431},
    };
    for (const auto& [request, status] : requests) {
        Stream stream(server.rpc_socket());
        // Only the sending side is shut afterwards: that ends the request cut after 90 bytes,
        // while the reply can still be read.
        stream.write(request);
        ::shutdown(stream.fd(), SHUT_WR);
        EXPECT_EQ(read_http(stream).value().status(), status) << request.substr(0, 60);
    }
    // Vanish mid-request, and while replies are still being written: each is reported once.
    Stream(server.rpc_socket()).write(http_post(ping).substr(0, 90));
    // The temporary stream closes at the end of the statement with its replies unread, which gives
    // the broken pipe.
    Stream(server.rpc_socket()).write(repeated(http_get("/openrpc.json"), 50));

    // Four errors from the table and two from the streams that vanished. The log may trail behind
    // the replies, hence the wait.
    EXPECT_TRUE(eventually([&] {
        return occurrences(console(), "[ERROR] HTTP connection error: ") == 6;
    })) << console();
    EXPECT_THAT(console(), HasSubstr("[ERROR] HTTP connection error: Broken pipe\n"));
    EXPECT_EQ(answer(http_post(ping)), pong);
}

TEST_F(Http, LogsTheAuthHeaders) {
    for (const auto* headers :
         {"X-Vesk-Context: 7\r\n", "X-Vesk-User: zoë\r\n",
          "x-vesk-user: a\"b\r\nX-Vesk-User: second\r\nX-Vesk-Context: +42\r\n",
          "X-Vesk-User:\r\nX-Vesk-Claims: x\ty\r\nX-Vesk-Context: -1\r\n"}) {
        client.http(http_post(ping, headers));
    }
    // The two requests with a usable X-Vesk-User are logged: a context alone is not enough, and
    // the non-ASCII `zoë` does not count. The first of two such headers wins, `+42` reads as 42
    // and `-1` as 0, and an empty user is still shown as present.
    EXPECT_EQ(occurrences(console(), "Auth headers"), 2);
    EXPECT_THAT(
        console(),
        HasSubstr(
            R"([INFO] Auth headers: X-Vesk-User=Some("a\"b") X-Vesk-Context=42 X-Vesk-Claims=None (claims NOT yet)"));
    EXPECT_THAT(console(),
                HasSubstr(R"(X-Vesk-User=Some("") X-Vesk-Context=0 X-Vesk-Claims=Some("x\ty") ()"));
}

}  // namespace
}  // namespace vesk::test
