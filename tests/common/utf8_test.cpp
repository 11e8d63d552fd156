// UTF-8 helpers: white space, trimming, lossy decoding, surrogates, line ends.
#include <gtest/gtest.h>

#include "common/utf8.h"

using namespace inventory;

TEST(WhiteSpace, ExactlyTheTwentyNineCharacters) {
    int count = 0;
    // Every code point up to 0x10FFFF is scanned, so adding or dropping any member of the set
    // changes the count. The four checked next look blank but must stay outside it.
    for (char32_t cp = 0; cp <= 0x10FFFF; ++cp) count += utf8::is_white_space(cp) ? 1 : 0;
    EXPECT_EQ(count, 29);
    for (char32_t cp : {0x200B, 0x2060, 0xFEFF, 0x180E}) {
        EXPECT_FALSE(utf8::is_white_space(cp)) << static_cast<unsigned>(cp);
    }
}

TEST(Trim, RemovesWhiteSpaceAtBothEndsOnly) {
    struct Case {
        const char* in;
        const char* out;
    };
    // Besides ASCII space and controls, the set covers NBSP, ideographic space, the paragraph
    // separator, NEL, the narrow no-break space and \x1C to \x1F. Inner runs of spaces are kept.
    const Case cases[] = {
        {"", ""},
        {"   ", ""},
        {"\t a b \n", "a b"},
        {"\u00A0\u3000Tân  Phú\u2029", "Tân  Phú"},
        {"\u200Bx\u200B", "\u200Bx\u200B"},  // zero-width space is not white space
        {"\x1C" "x" "\x1F", "x"},
        {"\u0085x\u202F", "x"},
    };
    for (const Case& c : cases) EXPECT_EQ(utf8::trimmed(c.in), c.out) << c.in;
}

// A truncated sequence that starts well gives one U+FFFD, while each byte of an encoded surrogate
// gives its own.
TEST(DecodeLossy, ReplacesEachInvalidSequence) {
    EXPECT_EQ(utf8::decode_lossy("a\xFF" "b"), "a\uFFFD" "b");
    EXPECT_EQ(utf8::decode_lossy("\xE1\xBA"), "\uFFFD");  // truncated: one maximal subpart
    EXPECT_EQ(utf8::decode_lossy("\xED\xA0\x80"), "\uFFFD\uFFFD\uFFFD");  // encoded surrogate
    EXPECT_EQ(utf8::decode_lossy("Việt"), "Việt");
}

TEST(Surrogates, KeptInternallyAndReplacedOnOutput) {
    std::string s = "a";
    utf8::append(s, 0xD800);
    EXPECT_EQ(s, "a\xED\xA0\x80");
    EXPECT_TRUE(utf8::has_surrogate(s));
    EXPECT_FALSE(utf8::is_valid(s));
    EXPECT_EQ(utf8::replace_surrogates(s), "a?");
    // replace_surrogates puts a single '?' in place of the three bytes, and length counts the
    // encoded half as one code point, giving 2 for "a" plus the half.
    EXPECT_EQ(utf8::length(s), 2u);
}

TEST(CodePoints, CountAndRoundTrip) {
    EXPECT_EQ(utf8::length("Phường"), 6u);
    EXPECT_EQ(utf8::length("\U0001F600"), 1u);
    const std::string text = "Đông Hòa \U0001F600";
    EXPECT_EQ(utf8::from_code_points(utf8::to_code_points(text)), text);
}

TEST(LineEnds, CrLfAndLoneCrBecomeLf) {
    // CRLF is taken as one line end before a lone CR is converted, so "\r\n" never yields two
    // newlines.
    EXPECT_EQ(utf8::normalize_line_ends("a\r\nb\rc\n\r\n"), "a\nb\nc\n\n");
}
