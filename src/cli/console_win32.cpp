// Windows console: binary-mode standard streams, the wide command line and
// the console control handler.
#include <windows.h>
#include <shellapi.h>
#include <fcntl.h>
#include <io.h>

#include <cstdio>

#include "cli/console.h"
#include "common/text.h"

namespace orvo::cli {
namespace {

std::mutex g_output_mutex;

// A console shows UTF-16: write the text there as wide characters, or the
// bytes would be read in the console's code page. Pipes and files get the
// UTF-8 bytes unchanged.
void write_console(HANDLE h, std::string_view text) {
    const std::u16string wide = utf8_to_utf16(text);
    std::u16string_view rest = wide;
    while (!rest.empty()) {
        DWORD written = 0;
        const DWORD chunk = static_cast<DWORD>(std::min<std::size_t>(rest.size(), 1u << 14));
        if (!WriteConsoleW(h, rest.data(), chunk, &written, nullptr) || written == 0) return;
        rest.remove_prefix(written);
    }
}

void write_bytes(HANDLE h, std::string_view text) {
    while (!text.empty()) {
        DWORD written = 0;
        const DWORD chunk = static_cast<DWORD>(std::min<std::size_t>(text.size(), 1u << 20));
        if (!WriteFile(h, text.data(), chunk, &written, nullptr) || written == 0) return;
        text.remove_prefix(written);
    }
}

void write_handle(DWORD which, std::string_view text) {
    HANDLE h = GetStdHandle(which);
    if (h == nullptr || h == INVALID_HANDLE_VALUE) return;
    DWORD mode = 0;
    if (GetConsoleMode(h, &mode)) {
        write_console(h, text);
    } else {
        write_bytes(h, text);
    }
}

class WindowsConsole final : public Console {
public:
    WindowsConsole() {
        // The C runtime would turn each line feed into CR LF; nothing here
        // writes through it, but keep any other writer byte-exact too.
        _setmode(_fileno(stdout), _O_BINARY);
        _setmode(_fileno(stderr), _O_BINARY);
    }
    void out_line(std::string_view line) override { write_line(STD_OUTPUT_HANDLE, line); }
    void err_line(std::string_view line) override { write_line(STD_ERROR_HANDLE, line); }
    void err_text(std::string_view text) override {
        std::lock_guard lock(g_output_mutex);
        write_handle(STD_ERROR_HANDLE, text);
    }
    Result<void, platform::OsError> read_line() override {
        HANDLE h = GetStdHandle(STD_INPUT_HANDLE);
        if (h == nullptr || h == INVALID_HANDLE_VALUE) return {};
        char c = 0;
        for (;;) {
            DWORD read = 0;
            if (!ReadFile(h, &c, 1, &read, nullptr)) {
                const DWORD code = GetLastError();
                if (code == ERROR_BROKEN_PIPE || code == ERROR_HANDLE_EOF) return {};
                return fail(platform::win32_error(code));
            }
            if (read == 0 || c == '\n') return {};
        }
    }

private:
    static void write_line(DWORD which, std::string_view line) {
        std::string whole;
        whole.reserve(line.size() + 1);
        whole.append(line);
        whole.push_back('\n');
        std::lock_guard lock(g_output_mutex);
        write_handle(which, whole);
    }
};

std::mutex g_signal_mutex;
std::shared_ptr<StopSignal> g_signal_target;

BOOL WINAPI on_console_event(DWORD type) {
    std::shared_ptr<StopSignal> target;
    {
        std::lock_guard lock(g_signal_mutex);
        target = g_signal_target;
    }
    if (!target) return FALSE;
    target->request(StopCause::console_event);
    if (type == CTRL_CLOSE_EVENT || type == CTRL_LOGOFF_EVENT || type == CTRL_SHUTDOWN_EVENT) {
        // The process ends when this returns: hold it until the run has
        // put the windows and modes back.
        target->wait_restored(std::chrono::seconds(30));
    }
    return TRUE;
}

}  // namespace

Console& default_console() {
    static WindowsConsole console;
    return console;
}

std::vector<std::string> process_arguments(int argc, char** argv) {
    std::vector<std::string> args;
    int count = 0;
    LPWSTR* wide = CommandLineToArgvW(GetCommandLineW(), &count);
    if (wide == nullptr) {
        for (int i = 0; i < argc; ++i) args.emplace_back(argv[i]);
        return args;
    }
    for (int i = 0; i < count; ++i) {
        args.push_back(utf16_to_utf8(reinterpret_cast<const char16_t*>(wide[i])));
    }
    LocalFree(wide);
    return args;
}

ConsoleStopGuard::ConsoleStopGuard(std::shared_ptr<StopSignal> signal) : signal_(std::move(signal)) {
    {
        std::lock_guard lock(g_signal_mutex);
        g_signal_target = signal_;
    }
    SetConsoleCtrlHandler(on_console_event, TRUE);
}

ConsoleStopGuard::~ConsoleStopGuard() {
    SetConsoleCtrlHandler(on_console_event, FALSE);
    std::lock_guard lock(g_signal_mutex);
    g_signal_target.reset();
}

}  // namespace orvo::cli
