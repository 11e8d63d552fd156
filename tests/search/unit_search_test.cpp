// Tests of the unit search: comparison forms, ranks, result order, prepared lists.
#include "search/unit_search.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "common/json.h"
#include "common/utf8.h"
#include "plain_unit_search.h"

namespace inventory {
namespace {

using Names = std::vector<std::string>;

struct FormCase {
    const char* why;
    std::string input;
    std::string form;
};

class NormalizeTextTest : public ::testing::TestWithParam<FormCase> {};

TEST_P(NormalizeTextTest, GivesTheComparisonForm) {
    EXPECT_EQ(normalize_text(GetParam().input), GetParam().form) << GetParam().why;
}

// The cases show the rules: lower case; combining marks dropped, decomposed or not; đ and Đ to d,
// while look-alikes such as eth and African D only change case; ligatures, fractions and circled
// digits kept; the Kelvin sign to k; white space trimmed at the ends only; zero-width characters
// kept; final sigma chosen by what follows; no Turkish tailoring; spacing and enclosing marks
// kept; characters beyond the BMP lowered too.
INSTANTIATE_TEST_SUITE_P(
    Forms, NormalizeTextTest,
    ::testing::Values(
        FormCase{"tone and vowel marks", "Phường Bến Nghé", "phuong ben nghe"},
        FormCase{"capital đ", "ĐỒNG THÁP", "dong thap"},
        FormCase{"horn and hook", "Xã Tân Hưng", "xa tan hung"},
        FormCase{"capital with hook above", "Ủy ban", "uy ban"},
        FormCase{"empty", "", ""},
        FormCase{"small đ", "đường", "duong"},
        FormCase{"decomposed input", "Phu\u031Bo\u031B\u0300ng Be\u0302\u0301n",
                 "phuong ben"},
        FormCase{"decomposed capital", "U\u031B\u0309", "u"},
        FormCase{"look-alike capital eth", "\u00D0\u00F4ng", "\u00F0ong"},
        FormCase{"look-alike small eth", "\u00F0a", "\u00F0a"},
        FormCase{"African D", "\u0189", "\u0256"},
        FormCase{"ligature stays", "\uFB01le", "\uFB01le"},
        FormCase{"fraction stays", "\u00BD", "\u00BD"},
        FormCase{"circled digit stays", "\u2460", "\u2460"},
        FormCase{"Kelvin sign", "\u212A", "k"},
        FormCase{"ends trimmed", "\t\u00A0\u3000X\u00E3 T\u00E2n\u3000\u00A0\n", "xa tan"},
        FormCase{"inner white space kept", "T\u00E2n\t\u00A0 Ph\u00FA", "tan\t\u00A0 phu"},
        FormCase{"zero-width space is not white space", "\u200BX\u00E3 ", "\u200Bxa"},
        FormCase{"other zero-width characters", "\u2060a\uFEFF\u180E", "\u2060a\uFEFF\u180E"},
        FormCase{"white space and marks only", " \u0301\t\u0323\u3000", ""},
        FormCase{"final sigma", "\u039F\u0394\u039F\u03A3", "\u03BF\u03B4\u03BF\u03C2"},
        FormCase{"sigma alone", "\u03A3", "\u03C3"},
        FormCase{"sigma before a letter", "\u03A3\u0391", "\u03C3\u03B1"},
        FormCase{"no Turkish tailoring", "I", "i"},
        FormCase{"capital I with dot decomposes", "\u0130", "i"},
        FormCase{"spacing mark stays", "\u0915\u0903", "\u0915\u0903"},
        FormCase{"enclosing mark stays", "a\u20DD", "a\u20DD"},
        FormCase{"beyond the BMP", "\U0001D400\U00010400", "\U0001D400\U00010428"}));

// Each malformed sequence becomes one U+FFFD: the stray byte, the cut-off lead byte at the end,
// and the two-byte start of a three-byte character each give exactly one.
TEST(NormalizeText, TreatsInvalidBytesAsReplacementCharacters) {
    EXPECT_EQ(normalize_text("A\xFF" "B\xC3"), "a\uFFFDb\uFFFD");
    EXPECT_EQ(normalize_text("\xE1\xBA"), "\uFFFD");
}

TEST(NormalizeText, KeepsLoneSurrogatesApart) {
    // Two lone surrogates in generalized UTF-8 must not fuse into U+10000.
    const std::string pair_like = "\xED\xA0\x80\xED\xB0\x80";
    EXPECT_EQ(normalize_text(pair_like), pair_like);
    // Worked: the ends are trimmed, Á loses its mark, Đ becomes d, and the surrogate between them
    // stays as its three bytes.
    EXPECT_EQ(normalize_text(" \xC3\x81\xED\xA0\x80\xC4\x90 "), "a\xED\xA0\x80" "d");
    // A surrogate is not a cased letter: the sigma after it is not final-form.
    EXPECT_EQ(normalize_text("\u0391\xED\xA0\x80\u03A3"), "\u03B1\xED\xA0\x80\u03C3");
}

// A fixed seed makes the 3000 random texts, each 0 to 40 bytes long, the same on every run, so a
// failure can be reproduced.
TEST(NormalizeText, NeverFailsOnArbitraryBytes) {
    std::mt19937 random(12345);
    std::uniform_int_distribution<int> byte(0, 255);
    std::uniform_int_distribution<int> length(0, 40);
    for (int round = 0; round < 3000; ++round) {
        std::string text;
        const int n = length(random);
        for (int i = 0; i < n; ++i) text.push_back(static_cast<char>(byte(random)));
        std::string form;
        ASSERT_NO_THROW(form = normalize_text(text));
        // The form is well-formed UTF-8 apart from surrogates carried over unchanged.
        EXPECT_TRUE(utf8::is_valid(utf8::replace_surrogates(form)));
        // The form has no white space left at either end.
        EXPECT_EQ(utf8::trim(form), form);
        // The raw bytes also serve as a query, as a name, and as one listed unit next to an empty
        // name.
        ASSERT_NO_THROW(rank_unit(text, "Phường Tân Phú"));
        ASSERT_NO_THROW(rank_unit("p", text));
        ASSERT_NO_THROW(find_units(text, Names{text, "An Phú", ""}));
    }
}

struct SubsequenceCase {
    std::string needle;
    std::string haystack;
    bool expected;
};

class IsSubsequenceTest : public ::testing::TestWithParam<SubsequenceCase> {};

TEST_P(IsSubsequenceTest, MatchesWholeCharactersInOrder) {
    const auto& c = GetParam();
    EXPECT_EQ(is_subsequence(c.needle, c.haystack), c.expected)
        << "'" << c.needle << "' in '" << c.haystack << "'";
}

// The cases: the empty needle matches anything; characters must come in order and each is used
// once ("aa" is not in "a"); a multi-byte character matches only whole, never by its bytes spread
// over two characters; a lone surrogate does not match the character it would half encode. As the
// last case shows, two different invalid bytes count as the same character.
INSTANTIATE_TEST_SUITE_P(
    Cases, IsSubsequenceTest,
    ::testing::Values(SubsequenceCase{"", "", true}, SubsequenceCase{"", "abc", true},
                      SubsequenceCase{"abc", "axbxc", true}, SubsequenceCase{"acb", "abc", false},
                      SubsequenceCase{"aa", "a", false}, SubsequenceCase{"a", "", false},
                      SubsequenceCase{"aa", "aba", true},
                      // U+00E9 is C3 A9; U+00C3 U+00A9 hold those bytes in order.
                      SubsequenceCase{"\u00E9", "\u00C3\u00A9", false},
                      SubsequenceCase{"\u00E9", "x\u00E9y", true},
                      SubsequenceCase{"\U0001F600", "a\U0001F600", true},
                      SubsequenceCase{"\U0001F600", "\xED\xA0\xBD", false},
                      SubsequenceCase{"\xED\xA0\x80", "a\xED\xA0\x80", true},
                      SubsequenceCase{"\xFF", "a\xFE", true}));

// Both names are graded against each query. Xã Tân Phú has an extra word in front, so a query
// equal to Tân Phú is only contained in it.
const std::string TAN_PHU = "Tân Phú";
const std::string XA_TAN_PHU = "Xã Tân Phú";

struct RankCase {
    const char* why;
    std::string query;
    int tan_phu;
    int xa_tan_phu;
};

class RankUnitTest : public ::testing::TestWithParam<RankCase> {};

TEST_P(RankUnitTest, GradesBothNames) {
    const auto& c = GetParam();
    EXPECT_EQ(rank_unit(c.query, TAN_PHU), c.tan_phu) << c.why;
    EXPECT_EQ(rank_unit(c.query, XA_TAN_PHU), c.xa_tan_phu) << c.why;
}

// The ranks, as the cases show: 0 when the name's form starts with the query's, 1 when it contains
// it, 2 when each query word is found but not as one run, 3 when the query's characters come in
// order, 999 for no match, and 100 for a query whose form is empty. Example: "an" is inside "tan
// phu", rank 1; "tp" is only in order, rank 3; "pt" is not in order, 999.
INSTANTIATE_TEST_SUITE_P(
    TanPhu, RankUnitTest,
    ::testing::Values(RankCase{"plain", "tan phu", 0, 1}, RankCase{"capitals", "TÂN PHÚ", 0, 1},
                      RankCase{"other diacritics", "tấn phụ", 0, 1},
                      RankCase{"decomposed query", "ta\u0302n phu\u0301", 0, 1},
                      RankCase{"padded query", " \ttan phu\u00A0", 0, 1},
                      RankCase{"one word inside another", "an", 1, 1},
                      RankCase{"words swapped", "phu tan", 2, 2},
                      RankCase{"two spaces", "tan  phu", 2, 2},
                      RankCase{"tab between", "tan\tphu", 2, 2},
                      RankCase{"no space", "tanphu", 3, 3}, RankCase{"missing letter", "tan pu", 3, 3},
                      RankCase{"initials", "tp", 3, 3}, RankCase{"initials reversed", "pt", 999, 999},
                      RankCase{"tab stays in compact query", "tan\tphx", 999, 999},
                      RankCase{"unknown word", "hue", 999, 999},
                      RankCase{"empty", "", 100, 100},
                      RankCase{"white space only", " \t\u3000", 100, 100},
                      RankCase{"marks only", "\u0301\u0323", 100, 100}));

TEST(RankUnit, ComparesWholeCharacters) {
    // The bytes of U+00F0 (C3 B0) occur in order in U+00E6 U+00B0, the character does not.
    EXPECT_EQ(rank_unit("\u00F0", "\u00E6\u00B0"), 999);
    // Ð (eth) lowers to ð, never to d, so d finds nothing. Đ becomes d, and the form "dong" starts
    // with it, rank 0.
    EXPECT_EQ(rank_unit("d", "\u00D0\u00F4ng"), 999);
    EXPECT_EQ(rank_unit("d", "\u0110\u00F4ng"), 0);
}

// A name of white space alone has an empty form, so only the empty query, at rank 100, matches it.
TEST(RankUnit, BlankNameMatchesOnlyTheEmptyQuery) {
    EXPECT_EQ(rank_unit("", " \t"), 100);
    EXPECT_EQ(rank_unit("a", " \t"), 999);
    EXPECT_EQ(rank_unit("a", ""), 999);
}

struct FindCase {
    const char* why;
    std::string query;
    Names units;
    Names expected;
};

const Names EIGHT = {"Xã Tân An", "An Phú",   "Phường 10", "Phường 2",
                     "Đông Hòa",  "Giang Điền", "Phuong 2", "Ông Ích"};
// EIGHT_BY_FORM is EIGHT sorted by form. "phuong 10" comes before "phuong 2" because '1' sorts
// before '2', and Phường 2 comes before Phuong 2 because their forms are equal and that is their
// order in EIGHT.
const Names EIGHT_BY_FORM = {"An Phú",    "Đông Hòa", "Giang Điền", "Ông Ích",
                             "Phường 10", "Phường 2", "Phuong 2",   "Xã Tân An"};
const Names AN_UNITS = {"Xã Tân An", "An Phú", "Phường An Lạc", "Bình An", "Tân Phú", "Hòa Nhơn"};
// Worked: with "an", An Phú starts with it (rank 0), the next four contain it (rank 1) in form
// order, and hoa nhon only has a then n in order (rank 3).
const Names AN_RESULT = {"An Phú", "Bình An", "Phường An Lạc", "Tân Phú", "Xã Tân An", "Hòa Nhơn"};
// With "d", Đông Hòa and Dương Minh Châu start with d (rank 0, in form order), while Giang Điền
// only contains it (rank 1).
const Names D_UNITS = {"Đông Hòa", "Giang Điền", "Dương Minh Châu"};
const Names D_RESULT = {"Đông Hòa", "Dương Minh Châu", "Giang Điền"};

// Twenty spellings of one name that share one comparison form (letter case, marks and
// white space at the ends differ), in a fixed order: a sort that does not keep the list's
// order for equal keys shows on a list this long.
Names twenty_spellings() {
    Names names;
    for (int i = 0; i < 20; ++i) {
        std::string name = "phuong";
        for (std::size_t letter = 0; letter < 5; ++letter) {
            // Bit k of i capitalises letter k of "phuong", so the twenty values give twenty
            // different spellings. Every third one also ends in a no-break space, which the form
            // trims. Example: i = 6 sets bits 1 and 2, giving "pHUong 2" plus the space.
            if ((i >> letter) & 1) name[letter] = static_cast<char>(name[letter] - 'a' + 'A');
        }
        names.push_back(name + " 2" + (i % 3 == 0 ? "\u00A0" : ""));
    }
    return names;
}

// Failures name the case, not its bytes.
void PrintTo(const FindCase& c, std::ostream* out) { *out << c.why; }

class FindUnitsTest : public ::testing::TestWithParam<FindCase> {};

TEST_P(FindUnitsTest, ListsMatchesBestFirst) {
    const auto& c = GetParam();
    EXPECT_EQ(find_units(c.query, c.units), c.expected) << c.why;
    // The prepared list has to give the same names in the same order as the plain list.
    EXPECT_EQ(find_units(c.query, prepare_units(c.units)), c.expected) << c.why << " (prepared)";
}

// Results go by rank, then by form in code point order, with equal keys kept in list order. A
// blank name is found only by the empty query, and duplicates stay.
INSTANTIATE_TEST_SUITE_P(
    Lists, FindUnitsTest,
    ::testing::Values(
        FindCase{"empty query orders by form", "", EIGHT, EIGHT_BY_FORM},
        FindCase{"white-space query", " \t\u3000", EIGHT, EIGHT_BY_FORM},
        FindCase{"marks-only query", "\u0300", EIGHT, EIGHT_BY_FORM},
        FindCase{"an", "an", AN_UNITS, AN_RESULT},
        FindCase{"d", "d", D_UNITS, D_RESULT},
        FindCase{"small đ", "đ", D_UNITS, D_RESULT},
        FindCase{"capital Đ", "Đ", D_UNITS, D_RESULT},
        FindCase{"look-alike eth is not d", "d", {"\u00D0\u00F4ng", "Dinh"}, {"Dinh"}},
        FindCase{"nothing matches", "zzz", EIGHT, {}},
        FindCase{"empty list", "an", {}, {}},
        FindCase{"blank name first for the empty query", "", {"Bình An", " \t", "An Phú"},
                 {" \t", "An Phú", "Bình An"}},
        FindCase{"blank name left out otherwise", "an", {"Bình An", " \t", "An Phú"},
                 {"An Phú", "Bình An"}},
        FindCase{"duplicates kept", "phu", {"Tân Phú", "An Phú", "Tân Phú"},
                 {"An Phú", "Tân Phú", "Tân Phú"}},
        FindCase{"equal forms keep list order", "phuong 2", {"Phuong 2", "PHƯỜNG 2", "Phường 2"},
                 {"Phuong 2", "PHƯỜNG 2", "Phường 2"}},
        FindCase{"twenty equal forms keep list order", "", twenty_spellings(), twenty_spellings()},
        FindCase{"twenty equal forms and ranks keep list order", "phuong 2", twenty_spellings(),
                 twenty_spellings()},
        FindCase{"rank before form", "tp", {"Tân Phú", "Xã Tân Phú", "Tp"},
                 {"Tp", "Tân Phú", "Xã Tân Phú"}},
        FindCase{"prefix first", "", {"ab", "a", "abc"}, {"a", "ab", "abc"}},
        // U+FF5E orders before U+1D400 by code point, though not by UTF-16 units.
        FindCase{"beyond the BMP orders last", "", {"\U0001D400", "\uFF5E", "z"},
                 {"z", "\uFF5E", "\U0001D400"}}));

using inventory::test::find_units_as_written;
using inventory::test::load_communes;

TEST(FindUnits, PreparedListGivesTheResultOfTheRulesOnACountry) {
    Names units = load_communes();
    // The count holds the loaded commune list to a known size before the comparisons depend on it.
    ASSERT_EQ(units.size(), 10047u);
    // Names that only differ in ways the form ignores, and odd ones, in the middle.
    units.insert(units.begin() + 5000,
                 {"PHƯỜNG TÂN PHÚ", "Phuong Tan Phu", " ", "Phường\tTân Phú", "\u00D0\u00F4ng",
                  "\xED\xA0\x80", "\xFF"});
    // The list is prepared once and used for every query below.
    const PreparedUnits prepared = prepare_units(units);
    // The queries cover the empty query, single letters, accents and case, double and tab spacing,
    // initials, no match, the invalid byte and eth.
    for (const std::string query :
         {"", "p", "phuong", "tan phu", "xa tan", "tp", "q1", "zzz", "an", "Phường  Tân", "h",
          "tan\tphu", "1", "ĐÔNG", "\xFF", "\u00F0"}) {
        // The expected result comes from the as-written search; the prepared, plain and index
        // searches each have to equal it.
        const Names expected = find_units_as_written(query, units);
        EXPECT_EQ(find_units(query, prepared), expected) << query;
        EXPECT_EQ(find_units(query, units), expected) << query;
        const std::vector<std::size_t> indices = find_unit_indices(query, prepared);
        ASSERT_EQ(indices.size(), expected.size()) << query;
        // Indices point into units, the list as given with the inserted names, so each one maps
        // back to the expected name at that place.
        for (std::size_t k = 0; k < indices.size(); ++k) {
            EXPECT_EQ(units[indices[k]], expected[k]) << query;
        }
    }
}

}  // namespace
}  // namespace inventory
