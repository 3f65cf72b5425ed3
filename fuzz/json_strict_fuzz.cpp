// The strict JSON layer: the reader's errors are valid UTF-8; what it
// accepts has no raw NUL and nothing after the value; the writer writes an
// accepted value so that it reads back to the same value.
#include <set>

#include "config/json_strict.h"
#include "fuzz_support.h"

namespace {

using orvo::json::Value;
using namespace orvo::fuzz;

// Looks for a key used twice within one object, at any depth. The same key in two different
// objects is no repeat: {"a":{"a":1}} gives false, {"a":1,"a":2} true.
bool has_repeated_keys(const Value& v) {
    if (v.kind == Value::Kind::object) {
        std::set<std::string_view> keys;
        for (const auto& m : v.members) {
            if (!keys.insert(m.key).second) return true;
            if (has_repeated_keys(m.value)) return true;
        }
    }
    for (const auto& item : v.items)
        if (has_repeated_keys(item)) return true;
    return false;
}

// Rebuilds the reader's value as the type the writer takes, keeping integers apart from floating
// values so that the writer sees the kind the reader found.
nlohmann::ordered_json to_ordered(const Value& v) {
    switch (v.kind) {
        case Value::Kind::null: return nullptr;
        case Value::Kind::boolean: return v.boolean;
        case Value::Kind::unsigned_integer: return v.unsigned_value;
        case Value::Kind::negative_integer: return v.negative_value;
        case Value::Kind::floating: return v.float_value;
        case Value::Kind::string: return v.string;
        case Value::Kind::array: {
            auto out = nlohmann::ordered_json::array();
            for (const auto& item : v.items) out.push_back(to_ordered(item));
            return out;
        }
        case Value::Kind::object: {
            auto out = nlohmann::ordered_json::object();
            // ordered_json keeps members in insertion order. A repeated key would replace the
            // earlier value here, which is why the caller leaves such documents out first.
            for (const auto& m : v.members) out[m.key] = to_ordered(m.value);
            return out;
        }
    }
    return nullptr;
}

bool is_integer(const Value& v) {
    return v.kind == Value::Kind::unsigned_integer || v.kind == Value::Kind::negative_integer;
}

// The same JSON value; "-0" and "0" are the same integer.
bool same_value(const Value& a, const Value& b) {
    if (is_integer(a) && is_integer(b)) {
        if (a.kind == b.kind)
            return a.kind == Value::Kind::unsigned_integer ? a.unsigned_value == b.unsigned_value
                                                           : a.negative_value == b.negative_value;
        // The kinds differ here, so one side is the negative integer and the other the unsigned
        // one.
        const Value& neg = a.kind == Value::Kind::negative_integer ? a : b;
        const Value& pos = a.kind == Value::Kind::negative_integer ? b : a;
        // A negative and an unsigned integer are equal just at zero: -0 against 0 gives true, -5
        // against 5 false.
        return neg.negative_value == 0 && pos.unsigned_value == 0;
    }
    if (a.kind != b.kind) return false;
    switch (a.kind) {
        case Value::Kind::boolean: return a.boolean == b.boolean;
        // Exact, with no tolerance: the written digits must read back to the same floating value.
        case Value::Kind::floating: return a.float_value == b.float_value;
        case Value::Kind::string: return a.string == b.string;
        case Value::Kind::array:
            if (a.items.size() != b.items.size()) return false;
            for (std::size_t i = 0; i < a.items.size(); ++i)
                if (!same_value(a.items[i], b.items[i])) return false;
            return true;
        case Value::Kind::object:
            if (a.members.size() != b.members.size()) return false;
            // Members are compared by position, so a change of their order counts as a change of
            // value.
            for (std::size_t i = 0; i < a.members.size(); ++i)
                if (a.members[i].key != b.members[i].key || !same_value(a.members[i].value, b.members[i].value))
                    return false;
            return true;
        // Null has no content to compare, and two integers have returned above.
        default: return true;
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text = as_text(data, size);
    auto parsed = orvo::json::parse_document(text);
    if (!parsed) {
        check_utf8(parsed.error(), "the reader's error");
        return 0;
    }
    check(!has_raw_nul(text), "a document with a raw NUL was accepted");
    check(!orvo::json::parse_document(std::string(text) + "x").ok(), "text after the value was accepted");
    // The length 2 is needed: without it the string would end at the NUL and the x would be lost.
    check(!orvo::json::parse_document(std::string(text) + std::string("\0x", 2)).ok(),
          "a NUL and text after the value were accepted");
    if (has_repeated_keys(*parsed)) return 0;  // the writer's objects hold each key once

    // The comparison is of values, not bytes, since the input's white space and escapes need not
    // survive the writer.
    auto written = orvo::json::write_indented(to_ordered(*parsed));
    if (!written) finding("the writer refused what the reader accepted", written.error());
    auto again = orvo::json::parse_document(*written);
    if (!again) finding("the reader refused what the writer wrote", again.error());
    check(same_value(*parsed, *again), "write then read changed the value", *written);
    return 0;
}
