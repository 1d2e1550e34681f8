/*
 * Checks the JSON parser through what it writes back, how deep it lets input nest, and what its
 * errors say about input it refuses.
 */
#include "core/src/json.hpp"

#include "tests/support/matchers.hpp"

namespace vesk::test {
namespace {

using namespace std::string_literals;

TEST(ParseJson, WritesBackSortedWithTheLastOfARepeatedMember) {
    EXPECT_EQ(json_text(parse_json(R"( {"b":[1,-2,0.5,{}],"a":1,"a":"é\n\u0001\/"} )").value()),
              R"({"a":"é\n\u0001/","b":[1,-2,0.5,{}]})");
    // `-0` is valid JSON but does not count as an id.
    EXPECT_EQ(as_id(parse_json("-0").value()), std::nullopt);
}

TEST(ParseJson, BoundsNesting) {
    EXPECT_TRUE(parse_json(repeated("[", 128) + repeated("]", 128)));
    EXPECT_EQ(parse_json(repeated("[", 129) + repeated("]", 129)).error(),
              "recursion limit exceeded at line 1 column 129");
}

TEST(ParseJson, RefusesWithThePlaceAndWithoutEchoingTheInput) {
    // The `s` suffix keeps the length of a literal, so the zero bytes after `{}` reach the parser.
    // `1e999` is well formed but too large for a double.
    for (const auto& text : {""s, "{\"secret\":"s, "1 2"s, "{}\0"s, "{}\0x"s, "\uFEFF{}"s,
                             "\"secret\xFF\""s, R"("secret\ud800")"s, "1e999"s}) {
        const auto parsed = parse_json(text);
        ASSERT_FALSE(parsed) << text;
        EXPECT_THAT(parsed.error(), HasSubstr(" at line 1 column "));
        EXPECT_THAT(parsed.error(), Not(HasSubstr("secret")));
    }
    EXPECT_THAT(parse_json("[\n\n  x").error(), EndsWith("at line 3 column 3"));
}

}  // namespace
}  // namespace vesk::test
