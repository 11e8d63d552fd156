// JSON reader and writers: order, exact whole numbers, doubles, escapes, errors.
#include <gtest/gtest.h>

#include "common/error.h"
#include "common/json.h"

using namespace inventory;

namespace {
// Runs text through the reader and then the compact writer, so each check sees the compact form
// after one full round; a parse failure escapes as Error.
std::string compact(std::string_view text) { return json::write_compact(json::parse(text)); }
// Returns the message of the Error that parsing throws, or an empty string when the text is
// accepted. An accepted input then fails the caller's search, because no expected message is
// empty.
std::string error_of(std::string_view text) {
    try {
        json::parse(text);
    } catch (const Error& e) {
        return e.what();
    }
    return "";
}
}  // namespace

// Member order stays as written. Whole numbers keep their digit string, so 30 digits and "-0"
// survive. Numbers with a fraction or exponent become doubles and are written in shortest form:
// 2.50 becomes 2.5 and 1E3 becomes 1000.0.
TEST(JsonReader, KeepsMemberOrderAndExactWholeNumbers) {
    const json::Value v = json::parse(
        R"({"z": 1, "a": 123456789012345678901234567890, "m": -0, "n": [1, 2.50, 1E3]})");
    const json::Object& o = v.as_object();
    ASSERT_EQ(o.size(), 4u);
    EXPECT_EQ(o[0].name, "z");
    EXPECT_EQ(o[1].name, "a");
    EXPECT_EQ(o[1].value.as_integer().digits, "123456789012345678901234567890");
    EXPECT_EQ(o[2].value.as_integer().digits, "-0");
    EXPECT_EQ(json::write_compact(v),
              R"({"z": 1, "a": 123456789012345678901234567890, "m": -0, "n": [1, 2.5, 1000.0]})");
}

// `{"k<from>": <from>, ..., "k<to-1>": <to-1>` without the closing brace, in compact form.
std::string members(int from, int to) {
    std::string text;
    for (int i = from; i < to; ++i) {
        // The separator depends on whether text is still empty. So members(0, 3) gives `"k0": 0,
        // "k1": 1, "k2": 2`, and an empty range such as members(5, 5) gives "".
        text += (text.empty() ? "" : ", ") + ("\"k" + std::to_string(i) + "\": " + std::to_string(i));
    }
    return text;
}

// Objects of 16 or more members are looked up through an index; a repeated name must merge
// there exactly as in a small object, whether it comes before or after the index exists.
TEST(JsonReader, DuplicateNameKeepsFirstPlaceAndLastValue) {
    struct Case {
        std::string in;
        std::string out;
    };
    // Last case traced: k3 first sits fourth, after k0 to k2. Its repeats with 50 and 51 come
    // before the object reaches 16 members, and those with 52 and 53 come after. The output keeps
    // k3 fourth with 53, followed by k4 to k17.
    const Case cases[] = {
        {R"({"a": 1, "b": 2, "a": 3})", R"({"a": 3, "b": 2})"},
        // The repeat after the 16th member.
        {"{" + members(0, 17) + ", \"k0\": 99}", "{\"k0\": 99, " + members(1, 17) + "}"},
        {"{" + members(0, 17) + ", \"k16\": 99}", "{" + members(0, 16) + ", \"k16\": 99}"},
        // The repeat before the 16th member, then the object grows past it.
        {"{" + members(0, 6) + ", \"k0\": 99, " + members(6, 20) + "}",
         "{\"k0\": 99, " + members(1, 20) + "}"},
        // A repeat of a repeat, on both sides of the 16th member.
        {"{" + members(0, 5) + ", \"k3\": 50, \"k3\": 51, " + members(5, 18) +
             ", \"k3\": 52, \"k3\": 53}",
         "{" + members(0, 3) + ", \"k3\": 53, " + members(4, 18) + "}"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(compact(c.in), c.out) << c.in;
        const json::Value v = json::parse(c.out);
        // Comparing member counts directly catches a repeat stored as an extra member, which the
        // written text alone would not single out.
        EXPECT_EQ(json::parse(c.in).as_object().size(), v.as_object().size()) << c.in;
    }
}

TEST(JsonReader, StringEscapesAndSurrogates) {
    struct Case {
        const char* in;
        const char* decoded;
    };
    const Case cases[] = {
        {R"("\u00e9\n\t\/\\\"")", "é\n\t/\\\""},
        {R"("\ud83d\ude00")", "\U0001F600"},
        {R"("\uD800")", "\xED\xA0\x80"},              // lone high half kept
        {R"("\uDC00x")", "\xED\xB0\x80x"},            // lone low half kept
        {R"("\uD800\u0041")", "\xED\xA0\x80" "A"},    // high half then a plain escape
        {R"("\uD800\uD800\uDC00")", "\xED\xA0\x80\U00010000"},
        {"\"Việt Nam\"", "Việt Nam"},
    };
    for (const Case& c : cases) EXPECT_EQ(json::parse(c.in).as_string(), c.decoded) << c.in;
}

TEST(JsonReader, RejectsMalformedInputNamingLineAndColumn) {
    struct Case {
        const char* in;
        const char* message;
    };
    const Case cases[] = {
        {"", "line 1, column 1"},
        {"\xEF\xBB\xBF{}", "byte-order mark"},
        {"{\n  \"a\": NaN}", "line 2, column 8"},
        {"[Infinity]", "line 1, column 2"},
        {"[-Infinity]", "line 1, column 3"},
        {"[1e400]", "too large"},
        {"[-1.5e309]", "too large"},
        {"{} x", "after the JSON value"},
        {"[1,]", "line 1, column 4"},
        {"\"a\tb\"", "control character"},
        {"\"\xFF\"", "invalid UTF-8"},
        {"\"\xED\xA0\x80\"", "invalid UTF-8"},
        {"[01]", "line 1, column 3"},
        {"{\"a\" 1}", "expected ':'"},
        {"\"\\x\"", "invalid escape"},
        {"[\"abc", "unterminated"},
    };
    for (const Case& c : cases) {
        const std::string message = error_of(c.in);
        EXPECT_NE(message.find(c.message), std::string::npos) << c.in << " -> " << message;
    }
}

TEST(JsonReader, UnderflowBecomesZeroAndDeepNestingIsRefused) {
    // Values below the smallest double become zero and keep their sign, while values beyond the
    // largest are refused with "too large".
    EXPECT_EQ(compact("[1e-400, -1e-400]"), "[0.0, -0.0]");
    EXPECT_NO_THROW(json::parse(std::string(json::MAX_DEPTH, '[') + std::string(json::MAX_DEPTH, ']')));
    // 100000 unclosed brackets report the nesting limit, not "unterminated", so depth is checked
    // while descending, before the end of input is reached.
    EXPECT_NE(error_of(std::string(100000, '[')).find("nesting deeper"), std::string::npos);
}

TEST(JsonWriter, DoublesInShortestForm) {
    struct Case {
        double in;
        const char* out;
    };
    // Output uses the shortest digits that read back to the same double. Whole values keep ".0":
    // 1e15 is written in full, but from 1e16 an exponent with at least two digits is used. Small
    // values switch too: 0.0001 stays plain, while 1.5e-5 becomes 1.5e-05.
    const Case cases[] = {
        {12.5, "12.5"},      {1000.0, "1000.0"},  {1e16, "1e+16"},  {1.5e-5, "1.5e-05"},
        {0.0001, "0.0001"},  {1e15, "1000000000000000.0"},          {0.1, "0.1"},
        {-2.25, "-2.25"},    {1.7976931348623157e308, "1.7976931348623157e+308"},
        {5e-324, "5e-324"},  {123456789.125, "123456789.125"},      {-0.0, "-0.0"},
    };
    for (const Case& c : cases) EXPECT_EQ(json::format_double(c.in), c.out);
}

TEST(JsonWriter, CompactEscapesAndNonAscii) {
    json::Object o;
    o.push_back({"text", json::Value("Ủy ban\t\"x\"\\/\x01\x1f\b\f\r\n")});
    o.push_back({"list", json::Value(json::Array{json::Value(true), json::Value(nullptr),
                                                 json::Value(json::Object{})})});
    EXPECT_EQ(json::write_compact(json::Value(o)),
              "{\"text\": \"Ủy ban\\t\\\"x\\\"\\\\/\\u0001\\u001f\\b\\f\\r\\n\", "
              "\"list\": [true, null, {}]}");
}

TEST(JsonWriter, CompactRefusesLoneSurrogate) {
    const json::Value v = json::parse(R"({"a": ["\ud800"]})");
    EXPECT_THROW(json::write_compact(v), Error);
    // The indented writer passes the encoded surrogate through unchanged, while the compact writer
    // refuses it.
    EXPECT_EQ(json::write_indented(v), "{\n  \"a\": [\n    \"\xED\xA0\x80\"\n  ]\n}");
}

TEST(JsonWriter, IndentedLayout) {
    struct Case {
        const char* in;
        const char* out;
    };
    // Two spaces per level, with each member or element on its own line. Empty arrays and objects
    // stay on one line, and a scalar at top level is written bare.
    const Case cases[] = {
        {R"({"id": 42})", "{\n  \"id\": 42\n}"},
        {"[]", "[]"},
        {"{}", "{}"},
        {R"("Đã nhận")", "\"Đã nhận\""},
        {"7", "7"},
        {R"({"a": [1, {"b": []}], "c": {}})",
         "{\n  \"a\": [\n    1,\n    {\n      \"b\": []\n    }\n  ],\n  \"c\": {}\n}"},
    };
    for (const Case& c : cases) EXPECT_EQ(json::write_indented(json::parse(c.in)), c.out);
}

TEST(JsonValue, TypedAccessNamesTheMismatch) {
    const json::Value v = json::parse("[1]");
    try {
        v.as_object();
        FAIL();
    } catch (const Error& e) {
        EXPECT_STREQ(e.what(), "JSON value is an array, not an object");
    }
    // find on a value that is not an object returns null instead of throwing as as_object does.
    EXPECT_EQ(v.find("id"), nullptr);
}
