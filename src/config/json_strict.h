// Strict reading and exact writing of the system's JSON files.
//
// nlohmann/json parses and formats; this layer adds what the files need on
// top of it:
//  - parse_document: one JSON value, only white space (space, tab, CR, LF)
//    after it, one leading UTF-8 byte-order mark ignored, at most
//    kMaxDepth nested arrays/objects, repeated keys KEPT (so each record
//    decides which repetitions it rejects), integer literals told apart from
//    fractions and exponents, and the byte position of every value.
//  - Record: one record read in object form or in array form (its fields'
//    values in declaration order, trailing absent fields left out), with
//    unknown keys rejected or skipped; a repeated known key is always
//    rejected, a skipped value is never looked at.
//  - read_* helpers for the value forms, which throw ReadError;
//    read_document turns a ReadError into "<message> at line L, column C".
//  - write_indented: two spaces per level, members in insertion order
//    (ordered_json), floats in the shortest form that reads back (with
//    ".0" for integral values) independent of the C locale, strings escaped
//    like the diagnostics log. No final line feed.
//
// Typical use:
//   Result<Plan, std::string> r = json::read_document(text, [](const json::Value& v) {
//       json::Record rec(v, "plan", {"groups"}, json::UnknownKeys::skip);
//       Plan plan;
//       for (const json::Value& g : json::read_array(rec.required(0))) ...
//       return plan;
//   });
#pragma once

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include <nlohmann/json.hpp>

#include "common/result.h"

namespace orvo::json {

inline constexpr std::size_t kMaxDepth = 128;

struct Member;

// One parsed JSON value. Objects keep every member in file order, repeated
// keys included.
struct Value {
    enum class Kind : std::uint8_t {
        null,
        boolean,
        unsigned_integer,  // an integer literal without a minus sign
        negative_integer,  // an integer literal with a minus sign ("-0" too)
        floating,          // a literal with a fraction or an exponent, or too large
        string,
        array,
        object,
    };

    Kind kind = Kind::null;
    bool boolean = false;
    std::uint64_t unsigned_value = 0;
    std::int64_t negative_value = 0;
    double float_value = 0.0;
    std::string string;
    std::vector<Value> items;
    std::vector<Member> members;
    std::size_t end_offset = 0;  // byte offset just past the value's text

    bool is_null() const { return kind == Kind::null; }
    bool is_number() const {
        return kind == Kind::unsigned_integer || kind == Kind::negative_integer ||
               kind == Kind::floating;
    }
};

struct Member {
    std::string key;
    std::size_t key_offset = 0;  // byte offset just past the key's text
    Value value;
};

// A reading error at a position of the document.
class ReadError : public std::runtime_error {
public:
    ReadError(std::string message, std::size_t offset)
        : std::runtime_error(message), offset_(offset) {}
    std::size_t offset() const { return offset_; }

private:
    std::size_t offset_;
};

[[noreturn]] void throw_at(const Value& value, std::string message);

// Parses a whole file's content (see the header comment). The error text
// names the line and column.
Result<Value, std::string> parse_document(std::string_view text);

// "line L, column C" of a byte offset in text.
std::string describe_position(std::string_view text, std::size_t offset);

// Runs `read` on `root`, parsed from `text`; a ReadError thrown by it
// becomes "<message> at line L, column C". For a document read more than
// one way, parsed once.
template <class F>
auto read_parsed(std::string_view text, const Value& root, F&& read)
    -> Result<decltype(read(std::declval<const Value&>())), std::string> {
    try {
        return read(root);
    } catch (const ReadError& e) {
        return fail(std::string(e.what()) + " at " + describe_position(text, e.offset()));
    }
}

// Parses the text and runs `read` on the root, as read_parsed does.
template <class F>
auto read_document(std::string_view text, F&& read)
    -> Result<decltype(read(std::declval<const Value&>())), std::string> {
    auto root = parse_document(text);
    if (!root) return fail(std::move(root.error()));
    return read_parsed(text, *root, std::forward<F>(read));
}

enum class UnknownKeys { reject, skip };

// One record in object or array form. `fields` are the field names in
// declaration order (they must outlive the Record). Object form: unknown
// keys are rejected or skipped; a known key given twice is rejected. Array
// form: element i is field i; more elements than fields are rejected.
class Record {
public:
    Record(const Value& value, std::string_view record_name,
           std::initializer_list<std::string_view> fields, UnknownKeys unknown);
    Record(const Value& value, std::string_view record_name,
           const std::vector<std::string_view>& fields, UnknownKeys unknown);

    // The field's value, or nullptr when it is absent.
    const Value* get(std::size_t index) const { return values_[index]; }
    // The field's value, or nullptr when it is absent or null.
    const Value* get_non_null(std::size_t index) const;
    // The field's value; throws "missing field `name`" when it is absent.
    const Value& required(std::size_t index) const;
    bool is_array_form() const { return array_form_; }
    const Value& value() const { return value_; }

private:
    void init(UnknownKeys unknown);

    const Value& value_;
    std::string_view record_name_;
    std::vector<std::string_view> fields_;
    std::vector<const Value*> values_;
    bool array_form_ = false;
};

// Value forms; each throws ReadError naming what was expected.
std::uint32_t read_u32(const Value& value);
// An integer literal from 0 to `max`.
std::uint64_t read_unsigned(const Value& value, std::uint64_t max, std::string_view what);
// Any JSON number.
double read_f64(const Value& value);
const std::string& read_string(const Value& value);
bool read_bool(const Value& value);
const std::vector<Value>& read_array(const Value& value);
// The object's members (any count, repetitions kept).
const std::vector<Member>& read_object(const Value& value);

// A one-word value: the string `word`, or an object whose only member is
// `word` with null (or, with allow_empty_object, {}) as its value. Returns
// the index in `words` or throws "unknown variant".
std::size_t read_unit_variant(const Value& value, std::initializer_list<std::string_view> words,
                              bool allow_empty_object = false);

// A name in backticks, as the messages quote a key or a word; one read from
// a file is cut to kQuotedTextLimit characters.
std::string backticked(std::string_view name);

// The short name of a value's JSON type, for messages ("a string", ...).
std::string_view describe_kind(const Value& value);

// nullptr (absent) and null read as nullopt.
template <class F>
auto read_optional(const Value* value, F&& read)
    -> std::optional<std::remove_cvref_t<decltype(read(*value))>> {
    if (value == nullptr || value->is_null()) return std::nullopt;
    return read(*value);
}

// The indented text of a value (see the header comment); fails on a string
// that is not valid UTF-8.
Result<std::string, std::string> write_indented(const nlohmann::ordered_json& value);

// Appends a JSON string literal, escaped as the diagnostics log escapes it
// (the same function).
void append_string_literal(std::string& out, std::string_view text);

}  // namespace orvo::json
