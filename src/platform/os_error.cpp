/*
 * Turns numeric system codes into error values and into the texts shown for them. win32_error
 * joins the two halves: it sorts the code into a kind and has system_error_text build the message,
 * which lifts the code to an HRESULT, looks up its text and appends the hexadecimal form. On
 * Windows the messages and the last error come from the system; elsewhere a fixed table and a
 * per-thread variable take their place, so callers work alike on both. The last error must be read
 * before another call replaces it.
 */
#include "platform/os_error.h"

#include <fmt/format.h>

#include "common/text.h"

#ifdef _WIN32
#include <windows.h>
#endif

namespace orvo::platform {

// Expects a plain Win32 code: the HRESULT 0x80070002 would land in other, while 2 is not_found.
// Several codes share a kind, so a caller that must tell a sharing violation from a denied access
// has to compare codes.
ErrorKind kind_from_win32(std::uint32_t code) {
    switch (code) {
        case win32::kFileNotFound:
        case win32::kPathNotFound:
            return ErrorKind::not_found;
        case win32::kFileExists:
        case win32::kAlreadyExists:
            return ErrorKind::already_exists;
        case win32::kAccessDenied:
        case win32::kSharingViolation:
            return ErrorKind::permission_denied;
        case win32::kInvalidParameter:
            return ErrorKind::invalid_input;
        default:
            return ErrorKind::other;
    }
}

#ifdef _WIN32
std::string system_message(std::uint32_t code) {
    wchar_t* buffer = nullptr;
    // With FORMAT_MESSAGE_ALLOCATE_BUFFER the call stores a pointer through this argument, hence
    // the cast of the pointer's address. Inserts are ignored because no arguments are passed for
    // messages that contain placeholders such as %1.
    const DWORD len = FormatMessageW(
        FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
        nullptr, code, 0, reinterpret_cast<wchar_t*>(&buffer), 0, nullptr);
    if (len == 0 || buffer == nullptr) return {};
    // Copied by length before the buffer is released; wchar_t and char16_t have the same size on
    // Windows. The buffer comes from the system's local heap, so LocalFree must release it.
    std::u16string wide(reinterpret_cast<const char16_t*>(buffer), len);
    LocalFree(buffer);
    std::string text = utf16_to_utf8(wide);
    // System messages usually end in a line break, which would split the text from the code that
    // system_error_text puts after it.
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r' || text.back() == ' '))
        text.pop_back();
    return text;
}

std::uint32_t last_error() { return GetLastError(); }
void set_last_error(std::uint32_t code) { SetLastError(code); }
#else
// The simulated machine speaks Win32 codes; these are the system's texts for
// the codes it reports, so host output reads as it would on Windows.
std::string system_message(std::uint32_t code) {
    // Small numbers are Win32 codes, usually reached through the fallback in hresult_message; the
    // large ones are HRESULTs matched whole.
    switch (code) {
        case 0: return "The operation completed successfully.";
        case 1: return "Incorrect function.";
        case 2: return "The system cannot find the file specified.";
        case 3: return "The system cannot find the path specified.";
        case 5: return "Access is denied.";
        case 6: return "The handle is invalid.";
        case 8: return "Not enough memory resources are available to process this command.";
        case 31: return "A device attached to the system is not functioning.";
        case 32: return "The process cannot access the file because it is being used by another process.";
        case 50: return "The request is not supported.";
        case 87: return "The parameter is incorrect.";
        case 112: return "There is not enough space on the disk.";
        case 122: return "The data area passed to a system call is too small.";
        case 183: return "Cannot create a file when that file already exists.";
        case 1175: return "Unable to remove the file to be replaced.";
        case 1176: return "Unable to move the replacement file to the file to be replaced. The file to be replaced has retained its original name.";
        case 1177: return "Unable to move the replacement file to the file to be replaced. The file to be replaced has been renamed using the backup name.";
        case 1400: return "Invalid window handle.";
        case 1223: return "The operation was canceled by the user.";
        case 1460: return "This operation returned because the timeout period expired.";
        case 0x80004001u: return "Not implemented";
        case 0x80004005u: return "Unspecified error";
        case 0x80070057u: return "The parameter is incorrect.";
        case 0x887A0001u: return "The application made a call that is invalid. Either the parameters of the call or the state of some object was incorrect.";
        case 0x887A0004u: return "The specified device interface or feature level is not supported on this system.";
        case 0x887A0005u: return "The GPU device instance has been suspended. Use GetDeviceRemovedReason to determine the appropriate action.";
        case 0x887A0026u: return "The keyed mutex was abandoned.";
        case 0x887A0027u: return "The time-out interval elapsed before the next desktop frame was available.";
        // An empty text makes system_error_text show the number alone: code 80 has no entry, so it
        // reads "0x80070050".
        default: return {};
    }
}

namespace {
// Kept per thread as on Windows, so a failure on one thread never shows up on another.
thread_local std::uint32_t t_last_error = 0;
}
std::uint32_t last_error() { return t_last_error; }
void set_last_error(std::uint32_t code) { t_last_error = code; }
#endif

std::string hex_code(std::uint32_t code) { return fmt::format("0x{:08X}", code); }

std::string hresult_message(std::uint32_t hresult) {
    std::string message = system_message(hresult);
    // The whole code is tried first, then the low 16 bits if the upper half is 0x8007: 0x80070005
    // is looked up again as 5. Other HRESULTs, such as 0x887A0001, have no Win32 code inside and
    // stay without a message.
    if (message.empty() && (hresult & 0xFFFF0000u) == 0x80070000u) message = system_message(hresult & 0xFFFFu);
    return message;
}

std::string system_error_text(std::uint32_t code) {
    // Zero and codes with the top bit set pass through unchanged, so an HRESULT can be given here
    // as well as a Win32 code.
    const std::uint32_t hresult = hresult_from_win32(code);
    std::string message = hresult_message(hresult);
    if (message.empty()) return hex_code(hresult);
    return fmt::format("{} ({})", message, hex_code(hresult));
}

std::string win32_failure_text(std::string_view call, std::uint32_t code) {
    return fmt::format("{} failed with Win32 error {}", call, code);
}

std::string hresult_code_text(std::uint32_t hresult) { return fmt::format("HRESULT({})", hex_code(hresult)); }

std::string status_text(std::int32_t status) { return fmt::format("status {}", status); }

std::string ntstatus_text(std::int32_t status) {
    // The cast keeps the bits, so a negative status prints as its usual form: -1073741823 gives
    // "0xc0000001", not a minus sign.
    return fmt::format("0x{:08x}", static_cast<std::uint32_t>(status));
}

std::string os_error_debug(std::string_view code, std::string_view message) {
    // Doubled braces print as single ones. The code is inserted as given, while the message goes
    // through debug_quote.
    return fmt::format("Os {{ code: {}, message: {} }}", code, debug_quote(message));
}

OsError win32_error(std::uint32_t code) {
    // Keeps the code as passed, while the text shows its HRESULT form. Zero is not replaced here,
    // as it is in Status::failure.
    return OsError{kind_from_win32(code), code, system_error_text(code)};
}

// Call it right after the failed call. If that left 0, the status still fails, with code 1, and
// reported_code() stays 0.
Status Status::last_error_failure() { return failure(last_error()); }

}  // namespace orvo::platform
