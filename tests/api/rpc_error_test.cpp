/*
 * Checks how errors made by the `RpcError` factories become a JSON-RPC reply for the caller and a
 * display text for the log. The first test compares both forms against a table. The second follows
 * two internal errors, whose text stays out of the reply and is found in the log through a trace
 * id.
 */
#include "api/rpc_error.hpp"

#include <unistd.h>

#include "tests/support/log_capture.hpp"
#include "tests/support/matchers.hpp"

namespace vesk::test {
namespace {

TEST(RpcErrors, AnswerWithTheirCodeMessageAndDataAndShowTheirKindInTheLog) {
    struct Expected {
        RpcError error;
        std::string reply_error;
        std::string display;
    };
    // Replies are compared as text, so the order of members counts: `code`, `data`, `message`. A
    // `nullptr` given as data is written as `null`, while leaving the argument out leaves out the
    // member.
    const Expected cases[] = {
        {RpcError::Validation("bad").error(), R"({"code":-32602,"message":"bad"})",
         "Validation: bad"},
        {RpcError::Validation("bad", nullptr).error(),
         R"({"code":-32602,"data":null,"message":"bad"})", "Validation: bad"},
        {RpcError::Validation("bad", "why").error(),
         R"({"code":-32602,"data":"why","message":"bad"})", "Validation: bad"},
        {RpcError::Unauthenticated().error(),
         R"({"code":-32001,"message":"Authentication required"})", "Unauthenticated"},
        {RpcError::PermissionDenied("no").error(), R"({"code":-32002,"message":"no"})",
         "Permission denied: no"},
        {RpcError::NotFound("gone").error(), R"({"code":-32003,"message":"gone"})",
         "Not found: gone"},
        {RpcError::Conflict("taken").error(), R"({"code":-32004,"message":"taken"})",
         "Conflict: taken"},
        {RpcError::RateLimited(1).error(),
         R"({"code":-32005,"data":{"retry_after_ms":1},"message":"Rate limited — retry in 1 ms"})",
         "Rate limited (1ms)"},
        {RpcError::MethodNotFound("foo.bar").error(),
         R"({"code":-32601,"message":"Method not found: foo.bar"})", "Method not found: foo.bar"},
        {RpcError::InvalidRequest("missing method").error(),
         R"({"code":-32600,"message":"missing method"})", "Invalid request: missing method"},
    };
    for (const auto& [error, reply_error, display] : cases) {
        EXPECT_EQ(rpc_error_display(error), display);
        EXPECT_EQ(json_text(rpc_error_response(error, "x")),
                  R"({"error":)" + reply_error + R"(,"id":"x","jsonrpc":"2.0"})");
    }
    // Internal errors are not in the table because their reply holds a trace id that changes with
    // each one.
    EXPECT_EQ(rpc_error_display(RpcError::Internal("disk: full").error()), "Internal: disk: full");
}

TEST(RpcErrors, AnInternalErrorShowsATraceIdThatLeadsToItsChainInTheLog) {
    // Building the reply is what logs an internal error, so the capture has to exist before the
    // first response.
    const LogCapture log;
    const auto first = rpc_error_response(RpcError::Internal("a: b").error(), 7);
    const auto second = rpc_error_response(RpcError::Internal("c").error(), {{"k", 1}});

    // A trace id is `e`, the low 16 bits of the process id in four hex digits, and a hex counter
    // without padding. In process 0x1a2b a counter of 15 gives `e1a2bf`, and the next id is
    // `e1a2b10`.
    const auto prefix = fmt::format("e{:04x}", ::getpid() & 0xFFFF);
    const auto trace_id = *text_at(first["error"]["data"], "trace_id");
    ASSERT_THAT(trace_id, StartsWith(prefix));
    const auto counter = std::stoull(std::string(trace_id.substr(prefix.size())), nullptr, 16);
    // The second id can be foretold only while nothing else in the process takes a trace id
    // between the two replies.
    const auto next = fmt::format("{}{:x}", prefix, counter + 1);
    EXPECT_EQ(json_text(second), R"({"error":{"code":-32603,"data":{"trace_id":")" + next +
                                     R"("},"message":"Internal error — please retry or contact )"
                                     R"(support"},"id":{"k":1},"jsonrpc":"2.0"})");
    EXPECT_EQ(first["id"], 7);
    // Both lines of an error carry the id that its reply showed, so the id alone leads to the
    // text.
    EXPECT_EQ(log.text(), fmt::format("[WARN] Internal RPC error trace_id=\"{0}\" error=\"a: b\"\n"
                                      "[WARN] trace {0}: a: b\n"
                                      "[WARN] Internal RPC error trace_id=\"{1}\" error=\"c\"\n"
                                      "[WARN] trace {1}: c\n",
                                      trace_id, next));
}

}  // namespace
}  // namespace vesk::test
