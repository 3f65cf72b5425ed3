// A stand-in for powershell.exe running the instance-manager script, for
// the tests. It reads what to do from the "script" named after -File, one
// directive a line:
//   out TEXT / err TEXT   write TEXT (escapes \n \r \t \\ \xHH; $action,
//                         $group, $port, $pid replaced) to stdout / stderr
//   outfill N / errfill N write N bytes to stdout / stderr
//   sleep MS              wait
//   hold MS PATH          start a process that keeps our stdout and stderr
//                         open for MS milliseconds, write its pid to PATH,
//                         and go on
//   pid PATH              write our process id to PATH
//   args PATH             write our path and arguments as a JSON object
//   stdin PATH            read standard input to its end, write how much came
//   log PATH              append "ACTION GROUP begin" now and "... end" at exit
//   handle VALUE PATH     write the file behind that handle value (on host a
//                         descriptor), or "absent"
//   exit CODE             end now with CODE
//   when ACTION DIRECTIVE only for that -Action
#include <chrono>
#include <cstdio>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#ifdef _WIN32
#include <windows.h>
#include <shellapi.h>
#include <fcntl.h>
#include <io.h>
#include "common/text.h"
#else
#include <fcntl.h>
#include <unistd.h>
#endif

namespace {

std::filesystem::path file_path(const std::string& utf8) {
    return std::filesystem::path(std::u8string(utf8.begin(), utf8.end()));
}

std::vector<std::string> g_args;  // after the program name
std::string g_self;
std::string g_log_path;
std::string g_action, g_group, g_port;

std::string arg_after(const std::string& flag) {
    for (std::size_t i = 0; i + 1 < g_args.size(); ++i)
        if (g_args[i] == flag) return g_args[i + 1];
    return {};
}

unsigned long own_pid() {
#ifdef _WIN32
    return GetCurrentProcessId();
#else
    return static_cast<unsigned long>(getpid());
#endif
}

std::string expand(const std::string& text) {
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (c == '\\' && i + 1 < text.size()) {
            const char n = text[++i];
            if (n == 'n') out += '\n';
            else if (n == 'r') out += '\r';
            else if (n == 't') out += '\t';
            else if (n == 'x' && i + 2 < text.size()) {
                out += static_cast<char>(std::stoi(text.substr(i + 1, 2), nullptr, 16));
                i += 2;
            } else out += n;
            continue;
        }
        if (c == '$') {
            const std::string rest = text.substr(i + 1);
            auto take = [&](const char* word, const std::string& value) {
                const std::string w = word;
                if (rest.compare(0, w.size(), w) != 0) return false;
                out += value;
                i += w.size();
                return true;
            };
            if (take("action", g_action) || take("group", g_group) || take("port", g_port) ||
                take("pid", std::to_string(own_pid())))
                continue;
        }
        out += c;
    }
    return out;
}

void write_stream(FILE* stream, const std::string& bytes) {
    std::fwrite(bytes.data(), 1, bytes.size(), stream);
    std::fflush(stream);
}

void append_log(const std::string& what) {
    if (g_log_path.empty()) return;
    std::ofstream log(file_path(g_log_path), std::ios::app | std::ios::binary);
    log << g_action << ' ' << g_group << ' ' << what << '\n';
}

void finish(int code) {
    append_log("end");
    std::exit(code);
}

void hold(unsigned long ms, const std::string& pid_path) {
    unsigned long pid = 0;
#ifdef _WIN32
    wchar_t path[MAX_PATH];
    GetModuleFileNameW(nullptr, path, MAX_PATH);
    std::wstring line = L"\"" + std::wstring(path) + L"\" --hold " + std::to_wstring(ms);
    STARTUPINFOW si{};
    si.cb = sizeof si;
    si.dwFlags = STARTF_USESTDHANDLES;
    si.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
    si.hStdOutput = GetStdHandle(STD_OUTPUT_HANDLE);
    si.hStdError = GetStdHandle(STD_ERROR_HANDLE);
    PROCESS_INFORMATION pi{};
    if (CreateProcessW(path, line.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr, &si, &pi)) {
        pid = pi.dwProcessId;
        CloseHandle(pi.hThread);
        CloseHandle(pi.hProcess);
    }
#else
    const pid_t child = fork();
    if (child == 0) {
        std::this_thread::sleep_for(std::chrono::milliseconds(ms));
        _exit(0);
    }
    pid = child > 0 ? static_cast<unsigned long>(child) : 0;
#endif
    std::ofstream(file_path(pid_path), std::ios::binary) << pid;
}

// The file behind a handle (a descriptor on host) of ours, or "absent".
std::string file_behind(const std::string& value) {
#ifdef _WIN32
    const auto h = reinterpret_cast<HANDLE>(static_cast<std::uintptr_t>(std::stoull(value, nullptr, 0)));
    wchar_t path[MAX_PATH];
    const DWORD n = GetFinalPathNameByHandleW(h, path, MAX_PATH, FILE_NAME_NORMALIZED);
    if (n == 0 || n >= MAX_PATH) return "absent";
    return orvo::utf16_to_utf8(std::u16string(path, path + n));
#else
    char path[4096];
    const ssize_t n = readlink(("/proc/self/fd/" + value).c_str(), path, sizeof path);
    if (n <= 0) return "absent";
    return std::string(path, static_cast<std::size_t>(n));
#endif
}

void run_directive(const std::string& line) {
    std::istringstream in(line);
    std::string word;
    in >> word;
    std::string rest;
    std::getline(in, rest);
    if (!rest.empty() && rest.front() == ' ') rest.erase(0, 1);
    if (word == "out") write_stream(stdout, expand(rest));
    else if (word == "err") write_stream(stderr, expand(rest));
    else if (word == "outfill") write_stream(stdout, std::string(std::stoul(rest), 'o'));
    else if (word == "errfill") write_stream(stderr, std::string(std::stoul(rest), 'e'));
    else if (word == "sleep") std::this_thread::sleep_for(std::chrono::milliseconds(std::stoul(rest)));
    else if (word == "hold") {
        std::istringstream parts(rest);
        unsigned long ms = 0;
        std::string path;
        parts >> ms >> path;
        hold(ms, path);
    }
    else if (word == "exit") finish(std::stoi(rest));
    else if (word == "pid") std::ofstream(file_path(rest), std::ios::binary) << own_pid();
    else if (word == "args") {
        nlohmann::json doc = {{"program", g_self}, {"arguments", g_args}};
        std::ofstream(file_path(rest), std::ios::binary) << doc.dump();
    } else if (word == "stdin") {
        std::size_t total = 0;
        char buffer[256];
        for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, stdin)) > 0;) total += n;
        std::ofstream(file_path(rest), std::ios::binary) << "eof after " << total << " bytes";
    } else if (word == "log") {
        g_log_path = rest;
        append_log("begin");
    } else if (word == "handle") {
        std::istringstream parts(rest);
        std::string value, path;
        parts >> value >> path;
        std::ofstream(file_path(path), std::ios::binary) << file_behind(value);
    } else if (word == "when") {
        std::istringstream parts(rest);
        std::string action;
        parts >> action;
        std::string inner;
        std::getline(parts, inner);
        if (!inner.empty() && inner.front() == ' ') inner.erase(0, 1);
        if (action == g_action) run_directive(inner);
    }
}

}  // namespace

int main(int argc, char** argv) {
#ifdef _WIN32
    (void)argc;
    (void)argv;
    _setmode(_fileno(stdout), _O_BINARY);
    _setmode(_fileno(stderr), _O_BINARY);
    int count = 0;
    wchar_t** wide = CommandLineToArgvW(GetCommandLineW(), &count);
    for (int i = 1; i < count; ++i) {
        const std::wstring w = wide[i];
        g_args.push_back(orvo::utf16_to_utf8(std::u16string(w.begin(), w.end())));
    }
    wchar_t path[MAX_PATH];
    const DWORD n = GetModuleFileNameW(nullptr, path, MAX_PATH);
    g_self = orvo::utf16_to_utf8(std::u16string(path, path + n));
#else
    for (int i = 1; i < argc; ++i) g_args.emplace_back(argv[i]);
    g_self = argv[0];
#endif
    if (!g_args.empty() && g_args[0] == "--hold") {
        std::this_thread::sleep_for(std::chrono::milliseconds(std::stoul(g_args.at(1))));
        return 0;
    }
    g_action = arg_after("-Action");
    g_group = arg_after("-GroupId");
    g_port = arg_after("-Port");
    std::ifstream script(file_path(arg_after("-File")), std::ios::binary);
    std::string line;
    while (std::getline(script, line)) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (!line.empty()) run_directive(line);
    }
    finish(0);
}
