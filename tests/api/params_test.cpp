/*
 * Pins down how JSON parameters become typed records and which texts the validators accept,
 * including the exact wording of errors. Decoding cases go through `decoded` and validator cases
 * through `verdict`; both fold success and failure into one string, so that a table can pair an
 * input with a single expected text. Changing a message or the order in which checks are made
 * therefore shows up here.
 */
#include "api/param_types.hpp"
#include "tests/support/matchers.hpp"

namespace vesk::test {
namespace {

// Success gives the record as JSON text without its unset fields, and failure gives the bare
// message.
template <class T>
std::string decoded(const Params& params) {
    const auto input = parse_params<T>(params);
    return input ? record_text(*input) : input.error().message;
}

template <class T>
void expect_decodings(const std::vector<std::pair<const char*, const char*>>& cases) {
    for (const auto& [json, expected] : cases) {
        // `value()` throws if a table entry is not JSON at all, so malformed input cannot pass for
        // a decoding error. The input is printed on a mismatch to tell the rows apart.
        EXPECT_EQ(decoded<T>(Params::claimed(parse_json(json).value())), expected) << json;
    }
}

TEST(TypedParams, DecodeByName) {
    // The first row shows several rules at once: the name is trimmed, a null optional field counts
    // as absent, and `_vesk_user` is passed over although other unknown fields are refused.
    // Numbers are not converted, so 7.0 is no id even though it is whole.
    expect_decodings<WorkspaceUpdate>({
        {R"({"id":4,"name":" x ","description":null,"_vesk_user":"u"})", R"({"id":4,"name":"x"})"},
        {R"({})", "missing field `id`"},
        {R"({"id":null})", "invalid type: null, expected u64"},
        {R"({"id":-1})", "invalid value: integer `-1`, expected u64"},
        {R"({"id":7.0})", "invalid type: floating point `7.0`, expected u64"},
        {R"({"id":"7\n\""})", R"(invalid type: string "7\n\"", expected u64)"},
        {R"({"id":true})", "invalid type: boolean `true`, expected u64"},
        {R"({"id":1,"name":{}})", "invalid type: map, expected a string"},
        {R"({"title":1})",
         "unknown field `title`, expected one of `id`, `name`, `description`, `avatar_url`, "
         "`caller_id`"},
        // Members are met in the order of their names, and missing ones looked for last.
        {R"({"title":1,"name":" "})", "field `name`: must not be empty"},
        {"null", "invalid type: null, expected struct WorkspaceUpdate"},
        {R"("x")", R"(invalid type: string "x", expected struct WorkspaceUpdate)"},
    });
    // The second row lacks `workspace_id` too, yet the wrong type is what gets reported, because
    // missing fields are looked for last.
    expect_decodings<CanvasCreate>({
        {"{}", "missing field `workspace_id`"},
        {R"({"is_public":1})", "invalid type: integer `1`, expected a boolean"},
    });
    // An empty list is kept in the record, unlike a null, which would be dropped. One bad element
    // fails the whole list.
    expect_decodings<MessageSend>({
        {R"({"channel_id":1,"attachment_ids":[]})", R"({"channel_id":1,"attachment_ids":[]})"},
        {R"({"attachment_ids":5})", "invalid type: integer `5`, expected a sequence"},
        {R"({"attachment_ids":[1,-2]})", "invalid value: integer `-2`, expected u64"},
    });
    expect_decodings<CanvasRoleChange>(
        {{R"({"role":"Owner"})", R"(field `role`: must be "viewer" or "editor", got "Owner")"}});
}

TEST(TypedParams, DecodeByPosition) {
    // Null skips a position, and trailing optional positions may be left out: three elements
    // suffice for a struct of six. For "[]" the length reported is 2, because the first two
    // positions are optional and the third, the name, is the first that is missed.
    expect_decodings<GroupCreate>({
        {R"([null,[2]," g "])", R"({"workspace_ids":[2],"name":"g"})"},
        {"[]", "invalid length 2, expected struct GroupCreate with 6 elements"},
        {R"([1,"g"])", R"(invalid type: string "g", expected a sequence)"},
        {R"([1,null,"g",null,null,null,7])", "invalid length 7, expected fewer elements in array"},
    });
}

TEST(TypedParams, TakeAVouchedCallerOverAnyClaim) {
    const auto vouched = [](const char* json, Caller caller) {
        return decoded<ChannelCreate>(
            Params::vouched(parse_json(json).value(), caller, std::nullopt));
    };
    // The caller's place is the seventh position. Whatever stands there is ignored, even a value
    // of the wrong type, and so is a `caller_id` given by name.
    for (const auto* json :
         {R"({"workspace_id":1,"name":"c","caller_id":"junk","_vesk_user":"root"})", R"([1,"c"])",
          R"([1,"c",null,null,null,null,1])", R"([1,"c",null,null,null,null,"junk"])",
          R"([1,"c",null,null,null,null,[2]])", R"([1,"c",null,null,null,null,{}])"}) {
        EXPECT_EQ(vouched(json, 7), R"({"workspace_id":1,"name":"c","caller_id":7})");
        // Without a vouched caller the field stays unset; the claim is not used in its stead.
        EXPECT_EQ(vouched(json, std::nullopt), R"({"workspace_id":1,"name":"c"})");
    }
    EXPECT_EQ(vouched("[1]", 7), "invalid length 1, expected struct ChannelCreate with 8 elements");
    // The ignored position still counts: [2] stands in the caller's place and is dropped, and [3]
    // after it lands in `peer_ids`.
    EXPECT_EQ(vouched(R"([1,"c",null,"dm",null,null,[2],[3]])", 7),
              R"({"workspace_id":1,"name":"c","kind":"dm","caller_id":7,"peer_ids":[3]})");
    // The same list without vouching has its seventh position decoded as an id, so here [2] is an
    // error.
    EXPECT_EQ(decoded<ChannelCreate>(
                  Params::claimed(parse_json(R"([1,"c",null,"dm",null,null,[2]])").value())),
              "invalid type: sequence, expected u64");
}

// Drops the text that the validator kept, so tests of trimming call `value()` themselves.
std::string verdict(Validator validator, std::string_view text) {
    const auto kept = validator(text);
    return kept ? "ok" : kept.error();
}

TEST(Validators, CountCharactersUpToTheirLimits) {
    const std::pair<Validator, std::size_t> limits[] = {{validate_name, 100},
                                                        {validate_title, 200},
                                                        {validate_icon, 32},
                                                        {validate_description, 1000},
                                                        {validate_message_content, 40'000},
                                                        {validate_document_content, 500'000}};
    for (const auto& [validator, limit] : limits) {
        // An "e" with a combining accent is two code points and three bytes but counts once, so a
        // name of 100 such pairs passes with 300 bytes.
        EXPECT_EQ(verdict(validator, repeated("e\u0301", limit)), "ok");
        // One character over the limit fails, and the message gives both numbers, for a name 100
        // and 101.
        EXPECT_EQ(verdict(validator, repeated("e", limit + 1)),
                  fmt::format("must be ≤ {} characters ({} given)", limit, limit + 1));
    }
    // The title is trimmed before it is counted: 202 characters go in, and the 200 that are kept
    // just fit. Message content keeps its outer spaces, but may not consist of whitespace alone,
    // which includes the ideographic space.
    EXPECT_EQ(validate_title(" " + repeated("t", 200) + " ").value(), repeated("t", 200));
    EXPECT_EQ(validate_message_content(" hi ").value(), " hi ");
    EXPECT_EQ(verdict(validate_message_content, "\u3000\n"),
              "must not be empty or whitespace-only");
}

TEST(Validators, ChannelNamesAreSlugs) {
    // The prefix has 5 characters, so 75 more make exactly the 80 allowed. It also shows that a
    // digit may come first.
    EXPECT_EQ(verdict(validate_channel_name, "0a_b-" + repeated("c", 75)), "ok");
    EXPECT_EQ(verdict(validate_channel_name, repeated("c", 81)), "must be ≤ 80 characters");
    // "a\n" is there because `$` in some regex dialects also matches before a final line break.
    // Only the start of the message is compared.
    for (const auto* name : {"General", "-a", "_a", "a b", "é", "a\n"}) {
        EXPECT_THAT(verdict(validate_channel_name, name),
                    StartsWith("must match ^[a-z0-9][a-z0-9_-]*$ ("))
            << name;
    }
}

TEST(Validators, EmailAddresses) {
    // Length is checked before form: 254 letters without an '@' are faulted for the missing '@',
    // and 255 for their size. The 65-letter local part and the 64-letter sub-domain are each one
    // over their limit. Quotes and nested comments may hold characters that are refused elsewhere.
    const std::pair<std::string, std::string> cases[] = {
        {"First.Last+tag@Example.test", "ok"},
        {"Zoë Doe <zoë@example.test>", "ok"},
        {R"("odd \" (@ <name"@example.test)", "ok"},
        {"(a (nested) note)me(more)@example.test(end)", "ok"},
        {"me@[127.0.0.1]", "ok"},
        {repeated("a", 254), "Missing separator character '@'."},
        {repeated("a", 255), "must be ≤ 254 bytes"},
        {"", "Missing separator character '@'."},
        {"@example.test", "Local part is empty."},
        {repeated("a", 65) + "@example.test", "Local part is too long. Length limit: 64"},
        {"a b@example.test", "Invalid character."},
        {"a..b@example.test", "Invalid character."},
        {"a@b@example.test", "Invalid character."},
        {"me@-example.test", "Invalid character."},
        {"x\r\n <me@example.test>", "Invalid character."},
        {"me@", "Domain is empty."},
        {"me@localhost", "domain must contain at least one '.'"},
        {"me@a..test", "A sub-domain is empty."},
        {"me@.test", "Invalid placement of the domain separator ''.'"},
        {"me@" + repeated("a", 64) + ".test", "A sub-domain is too long. Length limit: 63"},
        {"\"me@example.test", "Quotes around the local-part are unbalanced."},
        {"(oops me@example.test", "A comment was badly formed."},
        {"me(\\@example.test", "A comment was badly formed."},
        {"me@[1.2.3.400]", "Invalid IP Address specified for domain."},
        {"<me@example.test>", "Display name was not supplied, but email starts with '<'."},
        {"Me <me@example.test", "Terminating '>' is missing."},
    };
    for (const auto& [address, expected] : cases) {
        EXPECT_EQ(verdict(validate_email, address), expected) << address;
    }
}

}  // namespace
}  // namespace vesk::test
