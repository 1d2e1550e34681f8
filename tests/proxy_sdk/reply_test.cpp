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

template <class Output>
std::string result_as(const std::string& result) {
    return read_as<Output>(R"({"jsonrpc":"2.0","id":1,"result":)" + result + "}");
}

TEST(ProxyReply, TheEnvelope) {
    const std::string unparsed = "Deserialization error: Failed to parse response: ";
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
        {R"({"jsonrpc":"2.0","id":null})",
         unparsed + "invalid type: null, expected u64 at line 1 column 27"},
        {R"({"id":1,"id":1})", unparsed + "duplicate field `id` at line 1 column 12"},
        {R"({"error":{"code":1,"code":1}})",
         unparsed + "duplicate field `code` at line 1 column 25"},
        {"7", unparsed +
                  "invalid type: integer `7`, expected struct JsonRpcResponse at line 1 column 1"},
        {repeated("[", 100'000), unparsed + "recursion limit exceeded at line 1 column 129"},
        {"abcde\xFF",
         "Deserialization error: Response is not valid UTF-8: invalid utf-8 sequence of 1 bytes "
         "from index 5"},
    };
    for (const auto& [reply, expected] : cases) {
        EXPECT_EQ(read_as<GroupsAddRoleOutput>(reply), expected);
    }
}

TEST(ProxyReply, TheRecords) {
    EXPECT_EQ(
        result_as<AuditListOutput>(
            R"({"entries":[["a","b","c","d",-1,null,"e"],["a","b","c","d",2,42,"e"]]})"),
        R"({"entries":[{"action":"a","actor":"b","created_at":"c","detail":"d","id":-1,"target_type":"e"},)"
        R"({"action":"a","actor":"b","created_at":"c","detail":"d","id":2,"target_id":42,"target_type":"e"}]})");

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
