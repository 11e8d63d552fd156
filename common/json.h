// JSON values that keep member order and whole numbers exactly; reader and two writers.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

namespace inventory::json {

class Value;
struct Member;
using Array = std::vector<Value>;
using Object = std::vector<Member>;  // members in document order, names unique

// A number without fraction or exponent, kept as the digits it was written with
// (an optional leading '-'), whatever its size.
struct Integer {
    std::string digits;
    bool operator==(const Integer&) const = default;
};

class Value {
public:
    enum class Kind { Null, Bool, Integer, Double, String, Array, Object };

    // Defined below Member: clang needs Member complete to build the variant.
    Value();  // null
    Value(std::nullptr_t);
    Value(bool b);
    Value(Integer i);
    Value(double d);
    Value(std::string s);
    Value(const char* s);
    Value(Array a);
    Value(Object o);
    static Value integer(long long n);

    Kind kind() const noexcept { return static_cast<Kind>(data_.index()); }
    bool is_null() const noexcept { return kind() == Kind::Null; }
    bool is_string() const noexcept { return kind() == Kind::String; }
    bool is_array() const noexcept { return kind() == Kind::Array; }
    bool is_object() const noexcept { return kind() == Kind::Object; }

    // Typed access; each throws inventory::Error naming the expected kind on a mismatch.
    bool as_bool() const;
    const Integer& as_integer() const;
    double as_double() const;
    const std::string& as_string() const;
    const Array& as_array() const;
    Array& as_array();
    const Object& as_object() const;
    Object& as_object();

    // Object member by exact name, or nullptr (also when this is not an object).
    const Value* find(std::string_view name) const;
    // Sets a member of an object: replaces the value in place or appends a new member.
    void set(std::string name, Value value);

    bool operator==(const Value& other) const;

private:
    std::variant<std::nullptr_t, bool, Integer, double, std::string, Array, Object> data_;
};

struct Member {
    std::string name;
    Value value;
    bool operator==(const Member&) const = default;
};

inline Value::Value() = default;
inline Value::Value(std::nullptr_t) {}
inline Value::Value(bool b) : data_(b) {}
inline Value::Value(Integer i) : data_(std::move(i)) {}
inline Value::Value(double d) : data_(d) {}
inline Value::Value(std::string s) : data_(std::move(s)) {}
inline Value::Value(const char* s) : data_(std::string(s)) {}
inline Value::Value(Array a) : data_(std::move(a)) {}
inline Value::Value(Object o) : data_(std::move(o)) {}
inline Value Value::integer(long long n) { return Value(Integer{std::to_string(n)}); }

// Parses one whole JSON text (RFC 8259). Keeps member order; a duplicate name keeps
// its first place and takes the last value. Whole numbers stay Integer; other numbers
// become doubles, and numbers beyond the double range are rejected, as are NaN and
// Infinity. A lone \uD800-style escape is kept as a generalized-UTF-8 surrogate.
// A byte-order mark, invalid UTF-8, control characters in strings, nesting deeper
// than MAX_DEPTH and text after the value are errors. Throws inventory::Error whose
// message names the line and column.
inline constexpr std::size_t MAX_DEPTH = 1000;
Value parse(std::string_view text);

// One line: ", " between members and elements, ": " after names. Non-ASCII text is
// written as itself. Throws inventory::Error on a text holding a lone surrogate.
std::string write_compact(const Value& value);

// Indented by 2 spaces per level, no final line end. Lone surrogates are written
// through unchanged (the output layer replaces them).
std::string write_indented(const Value& value);

// Shortest text that reads back to `d`: positional for decimal exponents -4..15
// (with ".0" when integral), else d.ddde+XX.
std::string format_double(double d);

}  // namespace inventory::json
