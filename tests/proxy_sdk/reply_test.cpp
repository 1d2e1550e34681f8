/*
 * Feeds literal reply texts to the JSON-RPC response parser and compares the outcome as plain
 * text. The helpers turn a parsed record and a failure alike into one string, so a table can hold
 * both side by side. The first two tests cover the envelope, where a parse failure carries a line
 * and column; the third covers the result inside it, whose decoding failures carry no position.
 */
#include "proxy_sdk/src/lib.hpp"
#include "tests/support/matchers.hpp"

namespace vesk::test {
namespace {

using namespace vesk_proxy_sdk;

template <class Output>
std::string read_as(std::string_view reply) {
    const auto output = vesk_rpc::parse_json_rpc_response<Output>(reply);
    return output ? record_text(*output) : output.error().display();
}

// The envelope around `result` is sound, so whatever fails is the decoding of the result itself.
template <class Output>
std::string result_as(const std::string& result) {
    return read_as<Output>(R"({"jsonrpc":"2.0","id":1,"result":)" + result + "}");
}

TEST(ProxyReply, TheEnvelope) {
    const std::string unparsed = "Deserialization error: Failed to parse response: ";
    // A null `error` or `result` counts as absent, and an error beats a result. Envelope and error
    // refuse a repeated member, but inside `result` the last `ok` wins. The array form has the
    // order jsonrpc, result, error, id. Columns point at the closing brace or the repeated key:
    // `{"id":1,` is 8 characters and `"id"` 4 more, hence 12. `["2.0",` is 7 long, so column 135
    // is the 128th bracket after it. UTF-8 is checked before parsing, as `abcde` would already
    // fail as JSON.
    const std::pair<std::string, std::string> cases[] = {
        {R"({"jsonrpc":"1.0","id":9,"error":null,"more":1,"result":{"ok":false,"ok":true}})",
         R"({"ok":true})"},
        {R"(["2.0",[true],null,1])", R"({"ok":true})"},
        {R"({"jsonrpc":"2.0","id":1,"result":[true],"error":{"code":-1,"message":"no","data":{"b":1,"a":2}}})",
         R"(RPC error -1: no (data: {"a":2,"b":1}))"},
        {R"({"jsonrpc":"2.0","id":1,"result":null})",
         "Invalid response: Response contains neither result nor error"},
        {R"({"id":1,"result":[true]})"
         "\n ",
         unparsed + "missing field `jsonrpc` at line 1 column 24"},
        {R"({"id":1,"id":1})", unparsed + "duplicate field `id` at line 1 column 12"},
        {R"({"error":{"code":1,"code":1}})",
         unparsed + "duplicate field `code` at line 1 column 25"},
        {R"(["2.0",null,{"code":1,"code":2,"message":"m"},1])",
         unparsed + "duplicate field `code` at line 1 column 28"},
        {"7", unparsed +
                  "invalid type: integer `7`, expected struct JsonRpcResponse at line 1 column 1"},
        {R"(["2.0",)" + repeated("[", 100'000),
         unparsed + "recursion limit exceeded at line 1 column 135"},
        {"abcde\xFF",
         "Deserialization error: Response is not valid UTF-8: invalid utf-8 sequence of 1 bytes "
         "from index 5"},
    };
    for (const auto& [reply, expected] : cases) {
        EXPECT_EQ(read_as<GroupsAddRoleOutput>(reply), expected);
    }
}

TEST(ProxyReply, AFailureNamesThePlaceWhereReadingStopped) {
    // Lines and columns count from 1. In `{"id":-1 ,` the number ends at column 8, and the blank
    // after it is not counted. Of two wrong values the first in the text is named: 5 at column 12,
    // not the later "x". Text behind the failure is not looked at, so `[1,}` and the `x` after a
    // closing brace go unmentioned. An array that is too long is read to its end first, hence
    // length 6 and not 5.
    const std::pair<std::string, std::string> cases[] = {
        // After the value that failed, in the order of the text.
        {"{\n  \"jsonrpc\": \"2.0\",\n  \"id\": \"x\",\n  \"result\": {\"ok\": true}\n}\n",
         R"(invalid type: string "x", expected u64 at line 3 column 11)"},
        {R"({"jsonrpc":"2.0","id":null})", "invalid type: null, expected u64 at line 1 column 26"},
        {R"({"jsonrpc":5,"id":"x"})",
         "invalid type: integer `5`, expected a string at line 1 column 12"},
        {R"({"id":-1 ,"jsonrpc":"2.0"})",
         "invalid value: integer `-1`, expected u64 at line 1 column 8"},
        {R"({"jsonrpc":"2.0","id":1,"error":"no","result":1})",
         R"(invalid type: string "no", expected struct JsonRpcError at line 1 column 36)"},
        {R"(["2.0",null,[1,2.5],1])",
         "invalid type: floating point `2.5`, expected a string at line 1 column 18"},
        // Before the bracket of an object or array that cannot stand there, unread.
        {R"({"jsonrpc":"2.0","id":[1,}])",
         "invalid type: sequence, expected u64 at line 1 column 22"},
        {repeated("[", 100'000), "invalid type: sequence, expected a string at line 1 column 1"},
        // After the bracket that closes a record without all of its members.
        {R"({"jsonrpc":"2.0","error":{"code":1},"id":1})",
         "missing field `message` at line 1 column 35"},
        {R"(["2.0",null,[1,"m"],1])",
         "invalid length 2, expected struct JsonRpcError with 3 elements at line 1 column 19"},
        {R"(["2.0",[true],null,1,"x",{}])",
         "invalid length 6, expected fewer elements in array at line 1 column 28"},
        {R"({"id":1} x)", "missing field `jsonrpc` at line 1 column 8"},
    };
    for (const auto& [reply, expected] : cases) {
        EXPECT_EQ(read_as<GroupsAddRoleOutput>(reply),
                  "Deserialization error: Failed to parse response: " + expected)
            << reply;
    }
}

TEST(ProxyReply, TheRecords) {
    // In array form the members stand in alphabetical order of their names. A null `target_id` is
    // left out of the text, while 42 is kept.
    EXPECT_EQ(
        result_as<AuditListOutput>(
            R"({"entries":[["a","b","c","d",-1,null,"e"],["a","b","c","d",2,42,"e"]]})"),
        R"({"entries":[{"action":"a","actor":"b","created_at":"c","detail":"d","id":-1,"target_type":"e"},)"
        R"({"action":"a","actor":"b","created_at":"c","detail":"d","id":2,"target_id":42,"target_type":"e"}]})");

    // 9223372036854775808 is 2^63, one more than an i64 holds. The null in second place is
    // refused, unlike that of `target_id` above.
    const std::pair<std::string, std::string> failures[] = {
        {result_as<GroupsAddRoleOutput>("[]"),
         "invalid length 0, expected struct GroupsAddRoleOutput with 1 element"},
        {result_as<AuthResolveUserOutput>(R"([[],"u",3])"),
         "invalid length 3, expected fewer elements in array"},
        {result_as<RolesListOutput>(R"({"roles":[{"created_at":"","id":1,"name":""}]})"),
         "missing field `description`"},
        {result_as<RolesAddOutput>(R"({"role":["",null,1,""]})"),
         "invalid type: null, expected a string"},
        {result_as<RolesAddOutput>(R"({"role":["","",9223372036854775808,""]})"),
         "invalid value: integer `9223372036854775808`, expected i64"},
    };
    for (const auto& [found, reason] : failures) {
        EXPECT_EQ(found, "Deserialization error: Failed to deserialize result: " + reason);
    }
}

}  // namespace
}  // namespace vesk::test
