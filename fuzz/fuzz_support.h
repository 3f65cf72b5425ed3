// What the fuzz targets share: the checks that make a finding (a failed
// check aborts, so libFuzzer keeps the input), the strictness every reader
// owes, and a scratch folder for the targets that go through real files.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace orvo::fuzz {

// Reports `what` and the input's size, then aborts.
[[noreturn]] void finding(std::string_view what, std::string_view detail = {});

inline void check(bool ok, std::string_view what, std::string_view detail = {}) {
    if (!ok) finding(what, detail);
}

// Every text a reader builds (errors, warnings, values) is valid UTF-8.
void check_utf8(std::string_view text, std::string_view what);

// A raw NUL byte, or anything but white space after the document, is never
// JSON: a reader that accepted `text` must refuse it with either added.
bool has_raw_nul(std::string_view text);

inline std::string_view as_text(const std::uint8_t* data, std::size_t size) {
    return {reinterpret_cast<const char*>(data), size};
}

// A folder of the process's own under the system's temporary folder,
// removed when the process ends.
const std::string& scratch_folder();

// Whole files, in bytes; read_file gives "" for a missing file.
void write_file(const std::string& path, std::string_view bytes);
std::string read_file(const std::string& path);
bool file_exists(const std::string& path);
void remove_file(const std::string& path);

}  // namespace orvo::fuzz
