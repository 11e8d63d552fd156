// JSON reader and writers that keep member order, exact whole numbers and lone surrogates.
#include "common/json.h"

#include <array>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <system_error>
#include <unordered_map>

#include "common/error.h"
#include "common/utf8.h"

namespace inventory::json {

// ---- Value ----------------------------------------------------------------------------

namespace {

// Both number kinds read "a number", so messages do not show whether a number was stored whole or
// as a double.
const char* kind_name(Value::Kind kind) {
    switch (kind) {
        case Value::Kind::Null: return "null";
        case Value::Kind::Bool: return "a boolean";
        case Value::Kind::Integer:
        case Value::Kind::Double: return "a number";
        case Value::Kind::String: return "a string";
        case Value::Kind::Array: return "an array";
        case Value::Kind::Object: return "an object";
    }
    // Reached only for a Kind value outside the listed cases.
    return "a value";
}

// The message reads, for example, "JSON value is a string, not an object".
[[noreturn]] void wrong_kind(Value::Kind expected, Value::Kind actual) {
    throw Error(std::string("JSON value is ") + kind_name(actual) + ", not " +
                kind_name(expected));
}

// Returns a reference to the held alternative of type T; the reference is const when Data is
// const. Since wrong_kind never returns, no return is needed after it.
template <typename T, typename Data>
auto& get(Data& data, Value::Kind expected, Value::Kind actual) {
    if (auto* p = std::get_if<T>(&data)) return *p;
    wrong_kind(expected, actual);
}

}  // namespace

bool Value::as_bool() const { return get<bool>(data_, Kind::Bool, kind()); }
const Integer& Value::as_integer() const {
    return get<Integer>(data_, Kind::Integer, kind());
}
// Whole numbers read from text are held as Integer, so as_double throws on "3" and only accepts
// values written with a fraction or an exponent, or built as doubles.
double Value::as_double() const { return get<double>(data_, Kind::Double, kind()); }
const std::string& Value::as_string() const {
    return get<std::string>(data_, Kind::String, kind());
}
const Array& Value::as_array() const { return get<Array>(data_, Kind::Array, kind()); }
Array& Value::as_array() { return get<Array>(data_, Kind::Array, kind()); }
const Object& Value::as_object() const { return get<Object>(data_, Kind::Object, kind()); }
Object& Value::as_object() { return get<Object>(data_, Kind::Object, kind()); }

// A linear search that returns the first member with the name. It gives null for any non-object
// instead of throwing. The pointer refers into the object and is invalidated when members are
// added.
const Value* Value::find(std::string_view name) const {
    const auto* object = std::get_if<Object>(&data_);
    if (object == nullptr) return nullptr;
    for (const Member& m : *object) {
        if (m.name == name) return &m.value;
    }
    return nullptr;
}

// Replaces the value of the first member with this name in its place, keeping member order;
// otherwise appends. as_object throws on a non-object.
void Value::set(std::string name, Value value) {
    Object& object = as_object();
    for (Member& m : object) {
        if (m.name == name) {
            m.value = std::move(value);
            return;
        }
    }
    object.push_back(Member{std::move(name), std::move(value)});
}

bool Value::operator==(const Value& other) const { return data_ == other.data_; }

// ---- Reader ---------------------------------------------------------------------------

namespace {

// Objects with this many members or more get a name index while they are read.
constexpr std::size_t INDEXED_FROM = 16;

// A recursive-descent reader over one string_view with a single cursor, pos_. Each failure throws
// Error with a line and column.
class Reader {
public:
    explicit Reader(std::string_view text) : text_(text) {}

    Value parse_document() {
        // A UTF-8 byte-order mark is rejected, not skipped.
        if (text_.substr(0, 3) == "\xEF\xBB\xBF") {
            fail("unexpected byte-order mark at the start of the text");
        }
        skip_space();
        // Text made only of whitespace fails here as well.
        if (at_end()) fail("no JSON value (the text is empty)");
        // The top level is depth 0. Each object or array adds one before check_depth, and scalars
        // add nothing.
        Value value = parse_value(0);
        skip_space();
        if (!at_end()) fail("unexpected text after the JSON value");
        return value;
    }

private:
    std::string_view text_;
    std::size_t pos_ = 0;

    bool at_end() const { return pos_ >= text_.size(); }
    // There is no bounds check; every caller tests at_end first.
    char peek() const { return text_[pos_]; }

    [[noreturn]] void fail(const std::string& what) const { fail_at(pos_, what); }

    // Counts lines and columns from the start of the text. A column counts code points, not bytes,
    // through utf8::next, and only '\n' starts a new line. For example, an error just after "é" is
    // at column 2, not 3.
    [[noreturn]] void fail_at(std::size_t at, const std::string& what) const {
        std::size_t line = 1;
        std::size_t column = 1;
        for (std::size_t i = 0; i < at && i < text_.size();) {
            if (text_[i] == '\n') {
                ++line;
                column = 1;
                ++i;
            } else {
                utf8::next(text_, i);
                ++column;
            }
        }
        throw Error("Invalid JSON at line " + std::to_string(line) + ", column " +
                    std::to_string(column) + ": " + what);
    }

    // Printable ASCII is shown quoted, and anything else as a hex byte, e.g. 0xC3 as "byte 0xc3".
    [[noreturn]] void fail_unexpected(const char* expected) const {
        if (at_end()) fail(std::string("unexpected end of text, expected ") + expected);
        std::string shown;
        const auto c = static_cast<unsigned char>(peek());
        if (c >= 0x20 && c < 0x7F) {
            shown = std::string("'") + static_cast<char>(c) + "'";
        } else {
            static const char* hex = "0123456789abcdef";
            shown = std::string("byte 0x") + hex[c >> 4] + hex[c & 15];
        }
        fail("unexpected " + shown + ", expected " + expected);
    }

    void skip_space() {
        while (!at_end()) {
            const char c = peek();
            if (c != ' ' && c != '\t' && c != '\n' && c != '\r') return;
            ++pos_;
        }
    }

    // A prefix such as "tru" fails here. "trueX" passes here, and its trailing letter fails in the
    // caller that expects a separator or the end.
    void expect_word(std::string_view word) {
        if (text_.substr(pos_, word.size()) != word) fail_unexpected("a JSON value");
        pos_ += word.size();
    }

    Value parse_value(std::size_t depth) {
        if (at_end()) fail_unexpected("a JSON value");
        switch (peek()) {
            case '{': return parse_object(depth + 1);
            case '[': return parse_array(depth + 1);
            case '"': return Value(parse_string());
            case 't': expect_word("true"); return Value(true);
            case 'f': expect_word("false"); return Value(false);
            case 'n': expect_word("null"); return Value();
            default:
                // Anything else, such as '+', '.' or a bare letter, fails with "expected a JSON
                // value".
                if (peek() == '-' || (peek() >= '0' && peek() <= '9')) return parse_number();
                fail_unexpected("a JSON value");
        }
    }

    void check_depth(std::size_t depth) const {
        if (depth > MAX_DEPTH) {
            fail("nesting deeper than " + std::to_string(MAX_DEPTH) + " levels");
        }
    }

    Value parse_object(std::size_t depth) {
        check_depth(depth);
        ++pos_;  // '{'
        Object object;
        // Filled only once the object reaches INDEXED_FROM members. Until then it stays empty and
        // costs nothing.
        std::unordered_map<std::string, std::size_t> index;  // name -> place, once wide
        skip_space();
        // Only an immediate '}' ends the object here. After a comma the loop demands a name, so
        // {"a":1,} fails.
        if (!at_end() && peek() == '}') {
            ++pos_;
            return Value(std::move(object));
        }
        for (;;) {
            skip_space();
            if (at_end() || peek() != '"') fail_unexpected("a member name in double quotes");
            std::string name = parse_string();
            skip_space();
            if (at_end() || peek() != ':') fail_unexpected("':'");
            ++pos_;
            skip_space();
            Value value = parse_value(depth);
            // A repeated name keeps its first place and takes the last value. A wide object
            // is searched through an index: a linear search per member made reading a
            // 1 MB object of distinct names take many seconds.
            Member* earlier = nullptr;
            if (object.size() < INDEXED_FROM) {
                for (Member& m : object) {
                    if (m.name == name) {
                        earlier = &m;
                        break;
                    }
                }
            } else {
                // The index is built lazily from the members already held, the first time the
                // object reaches 16 members. The emplace below then keeps it current. Each new
                // name is recorded at object.size(), the place push_back gives it; e.g. the 17th
                // distinct name is indexed at 16.
                if (index.empty()) {
                    for (std::size_t i = 0; i < object.size(); ++i) index.emplace(object[i].name, i);
                }
                const auto [at, added] = index.emplace(name, object.size());
                // On a repeat, emplace leaves the index untouched and returns the first place.
                if (!added) earlier = &object[at->second];
            }
            // For example, {"a":1,"b":2,"a":3} reads as a:3, b:2, in that order.
            if (earlier != nullptr) {
                earlier->value = std::move(value);
            } else {
                object.push_back(Member{std::move(name), std::move(value)});
            }
            skip_space();
            if (at_end()) fail_unexpected("',' or '}'");
            if (peek() == ',') {
                ++pos_;
                continue;
            }
            if (peek() == '}') {
                ++pos_;
                return Value(std::move(object));
            }
            fail_unexpected("',' or '}'");
        }
    }

    Value parse_array(std::size_t depth) {
        check_depth(depth);
        ++pos_;  // '['
        Array array;
        skip_space();
        if (!at_end() && peek() == ']') {
            ++pos_;
            return Value(std::move(array));
        }
        for (;;) {
            skip_space();
            // There is no empty check after a comma, so [1,] fails in parse_value on ']'.
            array.push_back(parse_value(depth));
            skip_space();
            if (at_end()) fail_unexpected("',' or ']'");
            if (peek() == ',') {
                ++pos_;
                continue;
            }
            if (peek() == ']') {
                ++pos_;
                return Value(std::move(array));
            }
            fail_unexpected("',' or ']'");
        }
    }

    // Accepts hex digits in either case. pos_ advances one digit at a time, so an error column
    // points at the bad digit.
    unsigned read_hex4() {
        unsigned v = 0;
        for (int i = 0; i < 4; ++i) {
            if (at_end()) fail_unexpected("four hexadecimal digits");
            const char c = peek();
            unsigned d = 0;
            if (c >= '0' && c <= '9') {
                d = static_cast<unsigned>(c - '0');
            } else if (c >= 'a' && c <= 'f') {
                d = static_cast<unsigned>(c - 'a' + 10);
            } else if (c >= 'A' && c <= 'F') {
                d = static_cast<unsigned>(c - 'A' + 10);
            } else {
                fail_unexpected("four hexadecimal digits");
            }
            v = v * 16 + d;
            ++pos_;
        }
        return v;
    }

    std::string parse_string() {
        ++pos_;  // opening quote
        std::string out;
        for (;;) {
            // Copy a run of plain characters at once.
            const std::size_t start = pos_;
            while (!at_end()) {
                const auto c = static_cast<unsigned char>(peek());
                // Stops at a quote, a backslash, a control byte or any non-ASCII byte; the plain
                // run before it is appended in one call.
                if (c == '"' || c == '\\' || c < 0x20 || c >= 0x80) break;
                ++pos_;
            }
            out.append(text_.substr(start, pos_ - start));
            if (at_end()) fail("unterminated string");
            const auto c = static_cast<unsigned char>(peek());
            if (c == '"') {
                ++pos_;
                return out;
            }
            if (c < 0x20) fail("control character in a string must be escaped");
            // A non-ASCII sequence is checked strictly and copied as its original bytes; an
            // overlong or truncated sequence fails.
            if (c >= 0x80) {
                std::size_t p = pos_;
                char32_t cp = 0;
                if (!utf8::next_strict(text_, p, cp)) fail("invalid UTF-8 in a string");
                out.append(text_.substr(pos_, p - pos_));
                pos_ = p;
                continue;
            }
            // Escape.
            ++pos_;
            if (at_end()) fail("unterminated string");
            const char e = peek();
            ++pos_;
            switch (e) {
                case '"': out.push_back('"'); break;
                case '\\': out.push_back('\\'); break;
                case '/': out.push_back('/'); break;
                case 'b': out.push_back('\b'); break;
                case 'f': out.push_back('\f'); break;
                case 'n': out.push_back('\n'); break;
                case 'r': out.push_back('\r'); break;
                case 't': out.push_back('\t'); break;
                case 'u': {
                    char32_t cp = read_hex4();
                    if (cp >= 0xD800 && cp <= 0xDBFF && text_.substr(pos_, 2) == "\\u") {
                        const std::size_t save = pos_;
                        pos_ += 2;
                        const unsigned low = read_hex4();
                        if (low >= 0xDC00 && low <= 0xDFFF) {
                            cp = 0x10000 + ((cp - 0xD800) << 10) + (low - 0xDC00);
                        } else {
                            // A lone surrogate, high or low, is still appended through
                            // utf8::append; that is how the reader keeps lone surrogates in the
                            // stored text.
                            pos_ = save;  // the high half stays alone; reread the next escape
                        }
                    }
                    utf8::append(out, cp);
                    break;
                }
                default:
                    // Steps back so the error column points at the escape letter.
                    --pos_;
                    fail("invalid escape in a string");
            }
        }
    }

    // A number with no fraction and no exponent is kept as Integer holding its own text, so
    // "12345678901234567890" and "-0" survive exactly. Any other number becomes a double.
    Value parse_number() {
        const std::size_t start = pos_;
        if (peek() == '-') ++pos_;
        const auto digit = [&] { return !at_end() && peek() >= '0' && peek() <= '9'; };
        if (!digit()) fail_unexpected("a digit");
        const std::size_t int_start = pos_;
        // A leading zero ends the integer part, so "01" reads as 0 and the "1" then fails in the
        // caller.
        if (peek() == '0') {
            ++pos_;
        } else {
            while (digit()) ++pos_;
        }
        const std::size_t int_end = pos_;
        bool whole = true;
        std::size_t frac_start = pos_;
        std::size_t frac_end = pos_;
        if (!at_end() && peek() == '.') {
            whole = false;
            ++pos_;
            if (!digit()) fail_unexpected("a digit after the decimal point");
            frac_start = pos_;
            while (digit()) ++pos_;
            frac_end = pos_;
        }
        long long exponent = 0;
        if (!at_end() && (peek() == 'e' || peek() == 'E')) {
            whole = false;
            ++pos_;
            bool negative = false;
            if (!at_end() && (peek() == '+' || peek() == '-')) {
                negative = peek() == '-';
                ++pos_;
            }
            if (!digit()) fail_unexpected("a digit in the exponent");
            while (digit()) {
                // Digits stop accumulating once the value reaches 1e8, which keeps a very long
                // exponent from overflowing long long. The value is used only to decide between
                // overflow and underflow.
                if (exponent < 100000000) exponent = exponent * 10 + (peek() - '0');
                ++pos_;
            }
            if (negative) exponent = -exponent;
        }
        const std::string_view text = text_.substr(start, pos_ - start);
        if (whole) return Value(Integer{std::string(text)});

        double value = 0;
        const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
        // magnitude is the decimal exponent of the first significant digit. "123e400" gives 400 +
        // 3 - 1 = 402 > 0, so it is too large. "0.00123e-400" gives -400 - 2 - 1 = -403, so it
        // underflows to zero.
        if (ec == std::errc::result_out_of_range) {
            // Decide between overflow and underflow from the first significant digit.
            long long magnitude = 0;
            bool found = false;
            for (std::size_t i = int_start; i < int_end; ++i) {
                if (text_[i] != '0') {
                    magnitude = exponent + static_cast<long long>(int_end - i) - 1;
                    found = true;
                    break;
                }
            }
            if (!found) {
                for (std::size_t i = frac_start; i < frac_end; ++i) {
                    if (text_[i] != '0') {
                        magnitude = exponent - static_cast<long long>(i - frac_start) - 1;
                        found = true;
                        break;
                    }
                }
            }
            if (found && magnitude > 0) {
                fail_at(start, "number is too large for a double-precision value");
            }
            // Underflow is not an error; the value becomes zero and keeps its sign.
            value = text[0] == '-' ? -0.0 : 0.0;
        } else if (ec != std::errc() || end != text.data() + text.size() || !std::isfinite(value)) {
            fail_at(start, "invalid number");
        }
        return Value(value);
    }
};

}  // namespace

// The whole text must hold exactly one value, with only whitespace around it.
Value parse(std::string_view text) { return Reader(text).parse_document(); }

// ---- Writers --------------------------------------------------------------------------

std::string format_double(double d) {
    // Zero keeps its sign and a ".0", so reading the output back gives a double, not an Integer.
    if (d == 0) return std::signbit(d) ? "-0.0" : "0.0";
    std::array<char, 64> buf{};
    // Scientific to_chars without a precision gives the shortest digits that read back to the same
    // double.
    const auto res = std::to_chars(buf.data(), buf.data() + buf.size(), d,
                                   std::chars_format::scientific);
    const std::string_view sci(buf.data(), static_cast<std::size_t>(res.ptr - buf.data()));
    // sci looks like "-1.2345e+07": split sign, digits and exponent.
    const bool negative = sci[0] == '-';
    const std::size_t e = sci.find('e');
    std::string digits;
    for (std::size_t i = negative ? 1 : 0; i < e; ++i) {
        if (sci[i] != '.') digits.push_back(sci[i]);
    }
    int exponent = 0;
    std::from_chars(sci.data() + e + 1 + (sci[e + 1] == '+' ? 1 : 0), sci.data() + sci.size(),
                    exponent);
    std::string out = negative ? "-" : "";
    // Exponents from -4 to 15 are written in plain decimal. For example, 15.87 comes out as
    // "1.587e+01", then digits "1587" with int_len 2, giving "15.87". And 0.00012 gives "0." +
    // "000" + "12".
    if (exponent >= -4 && exponent < 16) {
        if (exponent < 0) {
            out += "0.";
            out.append(static_cast<std::size_t>(-exponent - 1), '0');
            out += digits;
        } else {
            const auto int_len = static_cast<std::size_t>(exponent) + 1;
            if (digits.size() <= int_len) {
                out += digits;
                out.append(int_len - digits.size(), '0');
                // Whole doubles get ".0" so they stay doubles when reread; e.g. 2e4 becomes
                // "20000.0".
                out += ".0";
            } else {
                out += digits.substr(0, int_len);
                out += '.';
                out += digits.substr(int_len);
            }
        }
        return out;
    }
    out += digits[0];
    if (digits.size() > 1) {
        out += '.';
        out += digits.substr(1);
    }
    out += 'e';
    out += exponent < 0 ? '-' : '+';
    const int abs_exp = exponent < 0 ? -exponent : exponent;
    // The exponent always has at least two digits: 1e-5 is written "1e-05" and 1e16 "1e+16".
    if (abs_exp < 10) out += '0';
    out += std::to_string(abs_exp);
    return out;
}

namespace {

// indented chooses newlines with two spaces per level. reject_surrogates makes write_string throw
// on text holding a lone surrogate.
struct Layout {
    bool indented;
    bool reject_surrogates;
};

void write_string(std::string& out, std::string_view s, const Layout& layout) {
    if (layout.reject_surrogates && utf8::has_surrogate(s)) {
        throw Error(
            "A text cannot be encoded as UTF-8: it holds an unpaired surrogate (from a "
            "\\uD800-style escape).");
    }
    static const char* hex = "0123456789abcdef";
    out.push_back('"');
    std::size_t run = 0;
    for (std::size_t i = 0; i < s.size(); ++i) {
        const auto c = static_cast<unsigned char>(s[i]);
        // Bytes from 0x20 up, other than the quote and the backslash, are copied in runs;
        // non-ASCII bytes and 0x7F are written unescaped.
        if (c >= 0x20 && c != '"' && c != '\\') continue;
        out.append(s.substr(run, i - run));
        run = i + 1;
        switch (c) {
            case '"': out += "\\\""; break;
            case '\\': out += "\\\\"; break;
            case '\b': out += "\\b"; break;
            case '\f': out += "\\f"; break;
            case '\n': out += "\\n"; break;
            case '\r': out += "\\r"; break;
            case '\t': out += "\\t"; break;
            default:
                out += "\\u00";
                out.push_back(hex[c >> 4]);
                out.push_back(hex[c & 15]);
        }
    }
    out.append(s.substr(run));
    out.push_back('"');
}

void write_value(std::string& out, const Value& v, const Layout& layout, std::size_t depth) {
    const auto newline = [&](std::size_t level) {
        out.push_back('\n');
        out.append(level * 2, ' ');
    };
    switch (v.kind()) {
        case Value::Kind::Null: out += "null"; return;
        case Value::Kind::Bool: out += v.as_bool() ? "true" : "false"; return;
        // An Integer is written from its stored digits, exactly as they were read.
        case Value::Kind::Integer: out += v.as_integer().digits; return;
        case Value::Kind::Double: out += format_double(v.as_double()); return;
        case Value::Kind::String: write_string(out, v.as_string(), layout); return;
        case Value::Kind::Array: {
            const Array& a = v.as_array();
            out.push_back('[');
            if (a.empty()) {
                out.push_back(']');
                return;
            }
            for (std::size_t i = 0; i < a.size(); ++i) {
                // The compact layout still puts a space after each comma and, below, after each
                // colon, so its output is one line but not minimal.
                if (i > 0) out += layout.indented ? "," : ", ";
                if (layout.indented) newline(depth + 1);
                write_value(out, a[i], layout, depth + 1);
            }
            // The closing bracket goes on its own line, at the parent's indentation.
            if (layout.indented) newline(depth);
            out.push_back(']');
            return;
        }
        case Value::Kind::Object: {
            const Object& o = v.as_object();
            out.push_back('{');
            if (o.empty()) {
                out.push_back('}');
                return;
            }
            for (std::size_t i = 0; i < o.size(); ++i) {
                if (i > 0) out += layout.indented ? "," : ", ";
                if (layout.indented) newline(depth + 1);
                write_string(out, o[i].name, layout);
                out += ": ";
                write_value(out, o[i].value, layout, depth + 1);
            }
            if (layout.indented) newline(depth);
            out.push_back('}');
            return;
        }
    }
}

}  // namespace

std::string write_compact(const Value& value) {
    std::string out;
    write_value(out, value, Layout{false, true}, 0);
    return out;
}

std::string write_indented(const Value& value) {
    std::string out;
    // Lone surrogates are written through, so text read by parse can always be written back in
    // this form.
    write_value(out, value, Layout{true, false}, 0);
    return out;
}

}  // namespace inventory::json
