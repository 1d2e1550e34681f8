/*
 * Checks the text helpers: trimming, counting characters, UTF-8 checks and repair, number parsing,
 * base64, and the text form of times. The tests are independent of each other and concentrate on
 * input that must be refused.
 */
#include "core/src/text.hpp"

#include "core/src/base64.hpp"
#include "core/src/time.hpp"
#include "tests/support/matchers.hpp"

namespace vesk::test {
namespace {

using namespace std::chrono_literals;

TEST(Text, TrimsUnicodeWhiteSpaceOnly) {
    EXPECT_EQ(trim(" \t\u00A0\u3000a b\u2028\n"), "a b");
    // U+200B, the zero width space, is not white space in Unicode's sense, so it stays.
    EXPECT_EQ(trim("\u200Bé\u200B"), "\u200Bé\u200B");
    EXPECT_EQ(trim("\u2003 \r"), "");
}

TEST(Text, CountsWhatAReaderSeesAsOneCharacterOnce) {
    for (const auto* one : {"e\u0301", "👨‍👩‍👧‍👦", "🇩🇪", "👍🏽", "\r\n", "한"}) {
        // Repeating the sample shows that neighbours do not merge: six regional indicators in a
        // row are three flags.
        EXPECT_EQ(count_graphemes(repeated(one, 3)), 3) << one;
    }
}

TEST(Text, FindsAndReplacesBadUtf8) {
    EXPECT_EQ(utf8_error("añ😀"), std::nullopt);
    EXPECT_EQ(utf8_error("abcde\xFF"), "invalid utf-8 sequence of 1 bytes from index 5");
    // Three bytes begin a valid character and `!` breaks it off. When the input ends there
    // instead, the sequence is called incomplete.
    EXPECT_EQ(utf8_error("\xF0\x9F\x98!"), "invalid utf-8 sequence of 3 bytes from index 0");
    EXPECT_EQ(utf8_error("a\xE2\x82"), "incomplete utf-8 byte sequence from index 1");
    // `C0`, `AF` and the three bytes of the surrogate can start or continue nothing valid, so each
    // gets its own mark. `E2 82` is a valid beginning cut short and gets one for both.
    EXPECT_EQ(utf8_lossy("a\xC0\xAF-\xED\xA0\x80-\xE2\x82"),
              "a\uFFFD\uFFFD-\uFFFD\uFFFD\uFFFD-\uFFFD");
}

TEST(Text, ReadsPlainDecimalsOnly) {
    EXPECT_EQ(parse_u64("+42"), 42);
    EXPECT_EQ(parse_u64("18446744073709551615"), UINT64_MAX);
    // The last text is one more than the largest 64-bit value.
    for (const auto* text :
         {"", "+", "++1", "-1", "-0", " 1", "4x", "1.0", "18446744073709551616"}) {
        EXPECT_EQ(parse_u64(text), std::nullopt) << text;
    }
}

TEST(Base64, RoundTrips) {
    const std::pair<std::string, std::string> cases[] = {
        {"", ""}, {"f", "Zg=="}, {"fo", "Zm8="}, {"foobar", "Zm9vYmFy"}, {"\xFB\xFF", "+/8="}};
    for (const auto& [bytes, text] : cases) {
        EXPECT_EQ(base64_encode(bytes), text);
        EXPECT_EQ(base64_decode(text).value(), bytes);
    }
    // The URL form swaps `+` and `/` for `-` and `_` and leaves out the padding.
    EXPECT_EQ(base64url_encode("\xFB\xFF"), "-_8");
}

TEST(Base64, SaysWhatIsWrong) {
    // Symbols are given as byte values, so 61 is `=`. In `QR==` only the top two bits of `R`
    // belong to the byte; `R` is 17, or 010001, and its low four bits are not zero.
    const std::pair<const char*, const char*> cases[] = {
        {"QQ", "Invalid padding"},
        {"QQ=", "Invalid padding"},
        {"QQ==\n", "Invalid symbol 10, offset 4."},
        {"QU JD", "Invalid symbol 32, offset 2."},
        {"QQ==QQ==", "Invalid symbol 61, offset 2."},
        {"QQ=A", "Invalid symbol 61, offset 2."},
        {"Q===", "Invalid symbol 61, offset 1."},
        {"QUJD====", "Invalid symbol 61, offset 4."},
        {"QUJDR", "Invalid input length: 5"},
        {"QR==", "Invalid last symbol 82, offset 1."},
    };
    for (const auto& [text, error] : cases) EXPECT_EQ(base64_decode(text).error(), error) << text;
}

TEST(Time, HasOneTextForm) {
    EXPECT_EQ(utc_text(UtcTime{951'827'696s}), "2000-02-29 12:34:56");
    EXPECT_EQ(parse_utc_text("2000-02-29 12:34:56"), UtcTime{951'827'696s});
    for (const auto* text : {"2000-02-29T12:34:56", "2000-02-29 12:34:56.5", "2001-02-29 12:34:56",
                             "2000-01-01 24:00:00"}) {
        EXPECT_EQ(parse_utc_text(text), std::nullopt) << text;
    }
    // Going back too far gives no time instead of wrapping round.
    EXPECT_EQ(seconds_before(utc_now(), UINT64_MAX), std::nullopt);
    // As text, the earliest time sorts before anything that starts with a four-digit year.
    EXPECT_LT(utc_text(earliest_utc_time), "0000");
}

}  // namespace
}  // namespace vesk::test
