/*
 * Turns JSON text into a tree of values that remember where they ended, reads typed data out of
 * that tree, and writes JSON back as indented text. For parsing, nlohmann's SAX parser pulls
 * characters through an iterator that publishes its progress, and a builder stamps each value with
 * that progress. Syntax errors come back as a failed Result with a position in the text. The typed
 * readers instead throw ReadError with the byte offset of the offending value or key, so a caller
 * needs the original text to turn it into a line and column. Writing is separate: it starts from
 * nlohmann's ordered tree and fails on text that is not valid UTF-8.
 */
#include "config/json_strict.h"

#include <charconv>
#include <cmath>
#include <iterator>

#include <fmt/format.h>

#include "common/text.h"
#include "diagnostics/diagnostics.h"

namespace orvo::json {
namespace {

// An input iterator that publishes how far the parser has read, so that the
// SAX events can be given byte positions.
class TrackedIterator {
public:
    using iterator_category = std::input_iterator_tag;
    using value_type = char;
    using difference_type = std::ptrdiff_t;
    using pointer = const char*;
    using reference = const char&;

    TrackedIterator() = default;
    // The second pointer is shared by the copies the parser makes of this iterator, so progress is
    // seen whichever copy advances. It may be null, as it is for the end iterator.
    TrackedIterator(const char* p, const char** published) : p_(p), published_(published) {}
    reference operator*() const { return *p_; }
    TrackedIterator& operator++() {
        ++p_;
        // Published after the step, so the pointer is one past the last character taken, and its
        // distance from the start is the number of characters read.
        if (published_ != nullptr) *published_ = p_;
        return *this;
    }
    TrackedIterator operator++(int) {
        TrackedIterator old = *this;
        ++*this;
        return old;
    }
    // Compares positions only: the end iterator has no published pointer and must still equal one
    // that has.
    friend bool operator==(const TrackedIterator& a, const TrackedIterator& b) {
        return a.p_ == b.p_;
    }
    friend bool operator!=(const TrackedIterator& a, const TrackedIterator& b) {
        return a.p_ != b.p_;
    }

private:
    const char* p_ = nullptr;
    const char** published_ = nullptr;
};

std::string strip_library_prefix(std::string text) {
    // "[json.exception.parse_error.101] parse error at line 1, ..."
    if (!text.empty() && text.front() == '[') {
        const std::size_t close = text.find("] ");
        if (close != std::string::npos) text.erase(0, close + 2);
    }
    return text;
}

// The library's "last read: '<token>'" with the token cut short; its end
// is where the library stopped.
std::string cut_last_read(std::string text, const std::string& token) {
    static constexpr std::string_view kLastRead = "; last read: '";
    const std::size_t at = text.find(kLastRead);
    if (at == std::string::npos) return text;
    const std::size_t start = at + kLastRead.size();
    // The token is replaced only if it really follows the marker. If the library words its message
    // otherwise, the text is passed on unchanged.
    if (text.compare(start, token.size(), token) != 0) return text;
    text.replace(start, token.size(), cut_text_keeping_end(token));
    return text;
}

// Receives the parser's events in document order and grows the tree under root. A handler that
// returns false stops the parse, and error then holds the reason if the builder has one.
class TreeBuilder {
public:
    TreeBuilder(const char* begin, const char** read_up_to)
        : begin_(begin), read_up_to_(read_up_to) {}

    Value root;
    std::string error;
    // Stays 0 when the nesting limit stops the parse, because only parse_error sets it.
    // parse_document compares it with the place of the first NUL.
    std::size_t error_position = 0;  // characters read when the library found its error

    bool null() {
        place().kind = Value::Kind::null;
        return true;
    }
    bool boolean(bool b) {
        Value& v = place();
        v.kind = Value::Kind::boolean;
        v.boolean = b;
        return true;
    }
    bool number_integer(std::int64_t n) {
        Value& v = place();
        // The library sends only numbers with a minus sign here. That includes -0, which arrives
        // as the integer 0 and keeps its sign through this kind.
        v.kind = Value::Kind::negative_integer;
        v.negative_value = n;
        return true;
    }
    bool number_unsigned(std::uint64_t n) {
        Value& v = place();
        v.kind = Value::Kind::unsigned_integer;
        v.unsigned_value = n;
        return true;
    }
    bool number_float(double d, const std::string& raw) {
        Value& v = place();
        // Integers too large for 64 bits also arrive here, so 18446744073709551616 is a floating
        // value and an unsigned reader refuses it by type.
        v.kind = Value::Kind::floating;
        // from_chars is locale-independent and correctly rounded.
        double parsed = 0.0;
        const auto res = std::from_chars(raw.data(), raw.data() + raw.size(), parsed);
        // The library's own value is kept unless from_chars took the entire text without an error.
        // For example, 1e-400 is out of range for from_chars, which leaves parsed at 0.0 and
        // reports an error, so d is used.
        v.float_value = (res.ec == std::errc() && res.ptr == raw.data() + raw.size()) ? parsed : d;
        return true;
    }
    bool string(std::string& s) {
        Value& v = place();
        v.kind = Value::Kind::string;
        v.string = std::move(s);
        return true;
    }
    // JSON text has no binary values, so this event is not expected. Returning false would end the
    // parse.
    bool binary(nlohmann::json::binary_t&) { return false; }
    bool start_object(std::size_t) { return open(Value::Kind::object); }
    bool end_object() { return close(); }
    bool start_array(std::size_t) { return open(Value::Kind::array); }
    bool end_array() { return close(); }
    bool key(std::string& k) {
        Value* object = stack_.back();
        // Members are appended without looking for an equal key, so that Record can report
        // duplicates. The value is a placeholder that place() fills at the next event, and the
        // offset is the one just after the key's closing quote.
        object->members.push_back(Member{std::move(k), offset(), Value{}});
        return true;
    }
    bool parse_error(std::size_t position, const std::string& token, const nlohmann::json::exception& ex) {
        // Only the first error is kept. The size test guards the subtraction below, which would
        // wrap around if the token were longer than what was read.
        if (error.empty() && ex.id == kNumberOverflow && token.size() <= position) {
            // The library quotes the whole number, however long; this says
            // where it starts and quotes its beginning.
            const std::size_t start = position - token.size();
            constexpr std::size_t kQuoted = 16;
            // Tokens of up to 20 characters are quoted whole; longer ones keep their first 16 and
            // an ellipsis.
            const std::string quoted = token.size() > kQuoted + 4 ? token.substr(0, kQuoted) + "…" : token;
            error = fmt::format("number overflow parsing '{}' at {}", quoted,
                                describe_position(std::string_view(begin_, start + 1), start + 1));
            error_position = position;
        }
        if (error.empty()) {
            // The library quotes the bytes it stopped in, which can end in
            // the middle of a character, and all it read for the token, which
            // can be a whole file of white space before one wrong byte.
            error = sanitize_utf8(cut_last_read(strip_library_prefix(ex.what()), token));
            error_position = position;
        }
        return false;
    }

private:
    static constexpr int kNumberOverflow = 406;  // the library's out_of_range id for it

    std::size_t offset() const { return static_cast<std::size_t>(*read_up_to_ - begin_); }

    // Where the next value goes: the root, the next array element, or the
    // value of the member whose key was just read.
    Value& place() {
        Value* v = nullptr;
        if (stack_.empty()) {
            v = &root;
        } else if (stack_.back()->kind == Value::Kind::array) {
            // Growing this vector moves only earlier elements that are already closed. The
            // containers on the stack sit in vectors that do not grow while they are open, so the
            // stored pointers stay valid.
            v = &stack_.back()->items.emplace_back();
        } else {
            v = &stack_.back()->members.back().value;
        }
        // For a scalar this is the final offset. A container gets the offset of its opening
        // bracket here, and close() replaces it.
        v->end_offset = offset();
        return *v;
    }
    bool open(Value::Kind kind) {
        // Checked before place(), so a refused container adds nothing to the tree. The limit also
        // bounds the recursion of code that walks or destroys the nested values, one call level
        // for each level of nesting.
        if (stack_.size() >= kMaxDepth) {
            error = fmt::format("recursion limit exceeded: nesting deeper than {} levels at {}",
                                kMaxDepth,
                                describe_position(std::string_view(begin_, offset()), offset()));
            return false;
        }
        Value& v = place();
        v.kind = kind;
        stack_.push_back(&v);
        return true;
    }
    bool close() {
        // Errors about a whole array or object thus point at its closing bracket: the array in
        // "[1,2]" first gets offset 1 and ends with 5.
        stack_.back()->end_offset = offset();
        stack_.pop_back();
        return true;
    }

    const char* begin_;
    const char** read_up_to_;
    std::vector<Value*> stack_;
};

}  // namespace

// Names taken from the input can be very long, so they are cut before they are put into a message.
std::string backticked(std::string_view name) { return fmt::format("`{}`", cut_text(name)); }

// Never returns. Several readers below end with this call in place of a return statement.
void throw_at(const Value& value, std::string message) {
    throw ReadError(std::move(message), value.end_offset);
}

std::string describe_position(std::string_view text, std::size_t offset) {
    if (offset > text.size()) offset = text.size();
    std::size_t line = 1;
    std::size_t line_start = 0;
    for (std::size_t i = 0; i < offset; ++i) {
        if (text[i] == '\n') {
            ++line;
            line_start = i + 1;
        }
    }
    return fmt::format("line {}, column {}", line, offset - line_start);
}

Result<Value, std::string> parse_document(std::string_view text) {
    const char* begin = text.data();
    // Shared by the iterator, which moves it, and the builder, which measures from begin. It must
    // live until the parse has finished.
    const char* read_up_to = begin;
    TreeBuilder builder(begin, &read_up_to);
    const TrackedIterator first(begin, &read_up_to);
    const TrackedIterator last(begin + text.size(), nullptr);
    // strict: nothing but white space may follow the value. nlohmann skips
    // one leading UTF-8 byte-order mark itself; a second one is an error.
    const bool ok = nlohmann::json::sax_parse(first, last, &builder,
                                              nlohmann::json::input_format_t::json, true, false);
    // The library takes a NUL byte for the end of its input, so whatever
    // follows one would go unread: a raw NUL is refused wherever it is,
    // unless the document was already broken before it.
    const std::size_t nul = text.find('\0');
    // In "[1]" followed by a NUL the parse succeeds, yet the NUL at index 3 is reported at column
    // 4. In "[x]" followed by a NUL the library stopped after 2 characters, which is not beyond
    // the NUL, so its own message stands.
    if (nul != std::string_view::npos && (ok || builder.error_position > nul)) {
        return fail(fmt::format("invalid character NUL (U+0000) at {}", describe_position(text, nul + 1)));
    }
    if (!ok) {
        // Covers a handler that stopped the parse without leaving a message.
        if (builder.error.empty()) builder.error = "invalid JSON";
        return fail(std::move(builder.error));
    }
    // The move is explicit because a member of a local object is not moved on return by itself,
    // and the whole tree would be copied.
    return std::move(builder.root);
}

// These words become part of error messages that tests compare, such as "a floating-point number".
std::string_view describe_kind(const Value& value) {
    switch (value.kind) {
        case Value::Kind::null: return "null";
        case Value::Kind::boolean: return "a boolean";
        case Value::Kind::unsigned_integer: return "an integer";
        case Value::Kind::negative_integer: return "a negative integer";
        case Value::Kind::floating: return "a floating-point number";
        case Value::Kind::string: return "a string";
        case Value::Kind::array: return "an array";
        case Value::Kind::object: return "an object";
    }
    return "a value";
}

Record::Record(const Value& value, std::string_view record_name,
               std::initializer_list<std::string_view> fields, UnknownKeys unknown)
    : value_(value), record_name_(record_name), fields_(fields) {
    init(unknown);
}

Record::Record(const Value& value, std::string_view record_name,
               const std::vector<std::string_view>& fields, UnknownKeys unknown)
    : value_(value), record_name_(record_name), fields_(fields) {
    init(unknown);
}

// Matches the input to the field list once, so that later lookups go by index. The order of the
// list is both the numbering used by the getters and the element order of the array form.
void Record::init(UnknownKeys unknown) {
    // One slot for each field; a null pointer means the field was not given. A field given as JSON
    // null has a non-null pointer.
    values_.assign(fields_.size(), nullptr);
    if (value_.kind == Value::Kind::array) {
        array_form_ = true;
        // Only too many elements fail here. A short array is accepted, and the missing fields
        // matter only when required() asks for one.
        if (value_.items.size() > fields_.size())
            throw_at(value_, fmt::format("invalid length {}, expected {} with at most {} elements",
                                         value_.items.size(), record_name_, fields_.size()));
        for (std::size_t i = 0; i < value_.items.size(); ++i) values_[i] = &value_.items[i];
        return;
    }
    if (value_.kind != Value::Kind::object)
        throw_at(value_, fmt::format("invalid type: {}, expected {}", describe_kind(value_),
                                     record_name_));
    for (const Member& m : value_.members) {
        // The number of fields serves as "not found", since no valid index reaches it.
        std::size_t index = fields_.size();
        for (std::size_t i = 0; i < fields_.size(); ++i) {
            if (fields_[i] == m.key) {
                index = i;
                break;
            }
        }
        if (index == fields_.size()) {
            // A skipped key leaves no trace, so repeating it is no error either.
            if (unknown == UnknownKeys::skip) continue;
            std::string expected;
            for (std::size_t i = 0; i < fields_.size(); ++i) {
                // The last name is joined with "or", the earlier ones with commas: `a`, `b` or
                // `c`.
                if (i > 0) expected += i + 1 == fields_.size() ? " or " : ", ";
                expected += backticked(fields_[i]);
            }
            throw ReadError(fmt::format("unknown field {} in {}, expected {}", backticked(m.key),
                                        record_name_, expected.empty() ? "no fields" : expected),
                            m.key_offset);
        }
        // Tests the pointer and not the value, so a second entry is refused even if the first was
        // null.
        if (values_[index] != nullptr)
            throw ReadError(fmt::format("duplicate field {} in {}", backticked(m.key), record_name_),
                            m.key_offset);
        values_[index] = &m.value;
    }
}

// For optional fields, where leaving one out and writing null mean the same. The index must be
// below the number of fields, as it is not checked.
const Value* Record::get_non_null(std::size_t index) const {
    const Value* v = values_[index];
    return (v == nullptr || v->is_null()) ? nullptr : v;
}

const Value& Record::required(std::size_t index) const {
    const Value* v = values_[index];
    // A null that was written counts as present and is returned, so the typed reader that follows
    // reports it as "invalid type: null" and not as a missing field.
    if (v != nullptr) return *v;
    // Array elements have no names in the input, so the message gives the length found and the
    // index needed. One element where two are required gives "invalid length 1".
    if (array_form_)
        throw_at(value_, fmt::format("invalid length {}, expected {} with field {} at index {}",
                                     value_.items.size(), record_name_, backticked(fields_[index]),
                                     index));
    throw_at(value_, fmt::format("missing field {} in {}", backticked(fields_[index]), record_name_));
}

// Accepts 0 to max inclusive, and only numbers written as integers: 2.0 fails by type even though
// it is whole. The parameter what names the expected type in the message.
std::uint64_t read_unsigned(const Value& value, std::uint64_t max, std::string_view what) {
    if (value.kind == Value::Kind::unsigned_integer) {
        if (value.unsigned_value <= max) return value.unsigned_value;
        throw_at(value, fmt::format("invalid value: integer `{}`, expected {}",
                                    value.unsigned_value, what));
    }
    if (value.kind == Value::Kind::negative_integer)
        throw_at(value, fmt::format("invalid value: integer `{}`, expected {}",
                                    value.negative_value, what));
    throw_at(value, fmt::format("invalid type: {}, expected {}", describe_kind(value), what));
}

std::uint32_t read_u32(const Value& value) {
    // The cast loses nothing, because larger values have already been refused.
    return static_cast<std::uint32_t>(read_unsigned(value, 0xFFFFFFFFu, "u32"));
}

// Integers are accepted too, so 1 reads as 1.0. Beyond 2 to the power of 53 the conversion can
// round.
double read_f64(const Value& value) {
    switch (value.kind) {
        case Value::Kind::unsigned_integer: return static_cast<double>(value.unsigned_value);
        case Value::Kind::negative_integer:
            // An integer has no negative zero, so the sign of "-0" is restored here.
            return value.negative_value == 0 ? -0.0 : static_cast<double>(value.negative_value);
        case Value::Kind::floating: return value.float_value;
        default:
            throw_at(value, fmt::format("invalid type: {}, expected f64", describe_kind(value)));
    }
}

// Returns a reference into the tree, valid only as long as the value itself, as read_array and
// read_object do.
const std::string& read_string(const Value& value) {
    if (value.kind != Value::Kind::string)
        throw_at(value, fmt::format("invalid type: {}, expected a string", describe_kind(value)));
    return value.string;
}

bool read_bool(const Value& value) {
    if (value.kind != Value::Kind::boolean)
        throw_at(value, fmt::format("invalid type: {}, expected a boolean", describe_kind(value)));
    return value.boolean;
}

const std::vector<Value>& read_array(const Value& value) {
    if (value.kind != Value::Kind::array)
        throw_at(value, fmt::format("invalid type: {}, expected an array", describe_kind(value)));
    return value.items;
}

const std::vector<Member>& read_object(const Value& value) {
    if (value.kind != Value::Kind::object)
        throw_at(value, fmt::format("invalid type: {}, expected an object", describe_kind(value)));
    return value.members;
}

// Returns the position of the matched word in words. Both "deg90" and {"deg90": null} are
// accepted, and {"deg90": {}} only when the flag is set.
std::size_t read_unit_variant(const Value& value, std::initializer_list<std::string_view> words,
                              bool allow_empty_object) {
    std::string expected;
    std::size_t i = 0;
    for (std::string_view w : words) {
        if (i > 0) expected += i + 1 == words.size() ? " or " : ", ";
        expected += backticked(w);
        ++i;
    }
    // The comparison is exact, including case. The offset is passed in because a word can be a
    // string value or an object key, and the error must point at the right one.
    auto find = [&](const std::string& word, std::size_t offset) -> std::size_t {
        std::size_t index = 0;
        for (std::string_view w : words) {
            if (w == word) return index;
            ++index;
        }
        throw ReadError(fmt::format("unknown variant {}, expected {}", backticked(word), expected),
                        offset);
    };
    if (value.kind == Value::Kind::string) return find(value.string, value.end_offset);
    if (value.kind == Value::Kind::object) {
        // Repeated keys are kept as separate members, so {"deg90": null, "deg90": null} counts as
        // two entries and is refused.
        if (value.members.size() != 1)
            throw_at(value, fmt::format("invalid type: map with {} entries, expected one of {}",
                                        value.members.size(), expected));
        const Member& m = value.members.front();
        // The name is looked up before its content is checked, so an unknown word is reported as
        // such whatever it holds.
        const std::size_t index = find(m.key, m.key_offset);
        const bool empty_object =
            m.value.kind == Value::Kind::object && m.value.members.empty();
        if (!m.value.is_null() && !(allow_empty_object && empty_object))
            throw_at(m.value, fmt::format("invalid type: {}, expected unit variant {}",
                                          describe_kind(m.value), backticked(m.key)));
        return index;
    }
    throw_at(value, fmt::format("invalid type: {}, expected one of {}", describe_kind(value),
                                expected));
}

void append_string_literal(std::string& out, std::string_view text) {
    diagnostics::append_json_string(out, text);
}

namespace {

void indent(std::string& out, std::size_t level) { out.append(level * 2, ' '); }

// The shortest digits that read back (std::to_chars guarantees it, and it
// never looks at the C locale), in plain notation for ordinary magnitudes
// with ".0" kept on integral values; null when not finite.
void append_float(std::string& out, double value) {
    if (!std::isfinite(value)) {
        out += "null";
        return;
    }
    const double magnitude = std::fabs(value);
    // The plain range runs from 1e-5 up to but not including 1e16: 1e-5 is written as 0.00001 and
    // 1e16 as 1e+16. Zero is listed separately as it lies below the range.
    const bool plain = magnitude == 0.0 || (magnitude >= 1e-5 && magnitude < 1e16);
    // Ample for both notations: the plain range excludes the magnitudes that would need hundreds
    // of digits, so the conversion is not checked for lack of room.
    char buffer[400];
    const auto res = std::to_chars(buffer, buffer + sizeof buffer, value,
                                   plain ? std::chars_format::fixed : std::chars_format::scientific);
    const std::string_view text(buffer, static_cast<std::size_t>(res.ptr - buffer));
    out += text;
    // Without this 600 would be read back as an integer. Scientific text needs no suffix, as its
    // exponent already marks it as a float.
    if (plain && text.find('.') == std::string_view::npos) out += ".0";
}

// Appends one value and calls itself for nested ones. The opening bracket goes on the current
// line, so level indents only the children, at level + 1, and the closing bracket. After a failure
// out holds a partial text that must be dropped.
Result<void, std::string> write_value(std::string& out, const nlohmann::ordered_json& value,
                                      std::size_t level) {
    switch (value.type()) {
        case nlohmann::ordered_json::value_t::object: {
            // Handled apart so that an empty object stays on one line as {}. The array case does
            // the same.
            if (value.empty()) {
                out += "{}";
                return {};
            }
            out += '{';
            bool first = true;
            for (auto it = value.begin(); it != value.end(); ++it) {
                // The separator goes before each member, which leaves no comma after the last one.
                out += first ? "\n" : ",\n";
                first = false;
                indent(out, level + 1);
                // Checked before the name is appended, so bad bytes end the whole write with an
                // error.
                if (!is_valid_utf8(it.key()))
                    return fail(std::string("invalid UTF-8 in a member name"));
                append_string_literal(out, it.key());
                out += ": ";
                auto r = write_value(out, it.value(), level + 1);
                // The first failure is passed up unchanged through the enclosing levels.
                if (!r) return r;
            }
            out += '\n';
            indent(out, level);
            out += '}';
            return {};
        }
        case nlohmann::ordered_json::value_t::array: {
            if (value.empty()) {
                out += "[]";
                return {};
            }
            out += '[';
            bool first = true;
            for (const auto& item : value) {
                out += first ? "\n" : ",\n";
                first = false;
                indent(out, level + 1);
                auto r = write_value(out, item, level + 1);
                if (!r) return r;
            }
            out += '\n';
            indent(out, level);
            out += ']';
            return {};
        }
        case nlohmann::ordered_json::value_t::string: {
            const auto& s = value.get_ref<const std::string&>();
            if (!is_valid_utf8(s)) return fail(std::string("invalid UTF-8 in a string value"));
            append_string_literal(out, s);
            return {};
        }
        case nlohmann::ordered_json::value_t::number_float:
            // Floats do not go through dump() below, because the notation rules of append_float
            // apply to them.
            append_float(out, value.get<double>());
            return {};
        case nlohmann::ordered_json::value_t::binary:
            return fail(std::string("binary values cannot be written"));
        default:
            // Integers, booleans and null: nlohmann's own formatting, which
            // does not depend on the C locale.
            out += value.dump();
            return {};
    }
}

}  // namespace

// Returns the text only when the whole tree could be written; a partial one is discarded with the
// local string. No newline is added at the end.
Result<std::string, std::string> write_indented(const nlohmann::ordered_json& value) {
    std::string out;
    auto r = write_value(out, value, 0);
    if (!r) return fail(std::move(r.error()));
    return out;
}

}  // namespace orvo::json
