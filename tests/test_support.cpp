#include "test_support.h"

#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>
#include <vector>

#ifdef _WIN32
#include <windows.h>
#else
#include <unistd.h>
#endif

namespace orvo::testing {
namespace fs = std::filesystem;

namespace {
std::atomic<int> g_counter{0};

fs::path to_path(const std::string& utf8) {
    return fs::path(std::u8string(utf8.begin(), utf8.end()));
}
}  // namespace

TempDir::TempDir() {
#ifdef _WIN32
    const unsigned long pid = GetCurrentProcessId();
#else
    const unsigned long pid = static_cast<unsigned long>(getpid());
#endif
    fs::path base = fs::temp_directory_path() /
                    ("orvo-test-" + std::to_string(pid) + "-" + std::to_string(g_counter++));
    fs::remove_all(base);
    fs::create_directories(base);
    const std::u8string u8 = base.u8string();
    path_.assign(u8.begin(), u8.end());
}

namespace {
// One entry at a time: under Wine, std::filesystem::remove_all spins for ever
// on a folder that holds a file someone still has open.
void remove_tree(const fs::path& path) {
    std::error_code ec;
    // A read-only folder left by a test must still go.
    fs::permissions(path, fs::perms::owner_all, fs::perm_options::add, ec);
    if (fs::is_directory(fs::symlink_status(path, ec))) {
        std::vector<fs::path> children;
        for (const auto& entry : fs::directory_iterator(path, ec)) children.push_back(entry.path());
        for (const auto& child : children) remove_tree(child);
    }
    fs::remove(path, ec);
}
}  // namespace

TempDir::~TempDir() { remove_tree(to_path(path_)); }

std::string TempDir::file(const std::string& name) const {
#ifdef _WIN32
    return path_ + "\\" + name;
#else
    return path_ + "/" + name;
#endif
}

void write_file(const std::string& path, const std::string& bytes) {
    // Under Wine the open is now and then refused as shared right after the
    // program under test looked at the file: tried again for up to 2 s, as
    // an editor's save would be, then said.
    for (int attempt = 0;; ++attempt) {
        std::ofstream out(to_path(path), std::ios::binary | std::ios::trunc);
        out << bytes;
        out.close();
        if (out) return;
        if (attempt == 200) {
            std::fprintf(stderr, "test support: could not write %s\n", path.c_str());
            return;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
}

std::string read_file(const std::string& path) {
    std::ifstream in(to_path(path), std::ios::binary);
    std::ostringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

std::string own_executable() {
#ifdef _WIN32
    wchar_t buffer[MAX_PATH];
    const DWORD n = GetModuleFileNameW(nullptr, buffer, MAX_PATH);
    const std::u8string u8 = fs::path(std::wstring(buffer, n)).u8string();
    return std::string(u8.begin(), u8.end());
#else
    char buffer[4096];
    const ssize_t n = readlink("/proc/self/exe", buffer, sizeof buffer);
    return std::string(buffer, n > 0 ? static_cast<std::size_t>(n) : 0);
#endif
}

std::string build_path(std::string path) {
#ifdef _WIN32
    if (!path.empty() && path[0] == '/') {
        for (char& c : path)
            if (c == '/') c = '\\';
        path = "Z:" + path;
    }
#endif
    return path;
}

bool file_exists(const std::string& path) {
    std::error_code ec;
    return fs::exists(to_path(path), ec);
}

std::vector<std::string> lines_of(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

}  // namespace orvo::testing
