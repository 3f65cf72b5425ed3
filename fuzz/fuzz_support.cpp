/*
 * Ends the process on a failed check and gives the targets a scratch folder with plain file
 * helpers. The folder's path is built on the first call of scratch_folder, kept in one global, and
 * read again by the exit handler registered in that same call. The file helpers take full paths
 * and do not create folders, so scratch_folder comes first.
 */
#include "fuzz_support.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include <unistd.h>

#include "common/text.h"

namespace orvo::fuzz {

void finding(std::string_view what, std::string_view detail) {
    // The precision bounds the print, as a string_view need not end in a NUL.
    std::fprintf(stderr, "fuzz finding: %.*s\n", static_cast<int>(what.size()), what.data());
    if (!detail.empty())
        std::fprintf(stderr, "  detail: %.*s\n", static_cast<int>(std::min<std::size_t>(detail.size(), 400)),
                     detail.data());
    std::abort();
}

void check_utf8(std::string_view text, std::string_view what) {
    if (!is_valid_utf8(text)) finding(std::string(what) + " is not valid UTF-8", text);
}

bool has_raw_nul(std::string_view text) { return text.find('\0') != std::string_view::npos; }

namespace {
std::string g_scratch;
void remove_scratch() {
    std::error_code ec;
    if (!g_scratch.empty()) std::filesystem::remove_all(g_scratch, ec);
}
}  // namespace

const std::string& scratch_folder() {
    if (g_scratch.empty()) {
        std::error_code ec;
        auto base = std::filesystem::temp_directory_path(ec);
        if (ec) base = "/tmp";
        // The process id keeps fuzz jobs that run side by side apart.
        g_scratch = (base / ("orvo-fuzz-" + std::to_string(::getpid()))).string();
        std::filesystem::create_directories(g_scratch, ec);
        std::atexit(remove_scratch);
    }
    return g_scratch;
}

void write_file(const std::string& path, std::string_view bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    if (!out) finding("cannot write the scratch file", path);
}

std::string read_file(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    // An empty or missing file puts nothing in the stream, so both give "".
    text << in.rdbuf();
    return text.str();
}

bool file_exists(const std::string& path) {
    std::error_code ec;
    return std::filesystem::exists(path, ec);
}

void remove_file(const std::string& path) {
    std::error_code ec;
    std::filesystem::remove(path, ec);
}

}  // namespace orvo::fuzz
