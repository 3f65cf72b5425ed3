// Operating-system errors as values, with their texts built in one place.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <type_traits>

namespace orvo::platform {

// Win32 codes used by the code above the seams (the same numbers on host,
// where the simulated machine and the POSIX seams report them).
namespace win32 {
inline constexpr std::uint32_t kSuccess = 0;
inline constexpr std::uint32_t kFileNotFound = 2;
inline constexpr std::uint32_t kPathNotFound = 3;
inline constexpr std::uint32_t kAccessDenied = 5;
inline constexpr std::uint32_t kInvalidHandle = 6;
inline constexpr std::uint32_t kNotEnoughMemory = 8;
inline constexpr std::uint32_t kWriteFault = 29;
inline constexpr std::uint32_t kSharingViolation = 32;
inline constexpr std::uint32_t kNotSupported = 50;
inline constexpr std::uint32_t kFileExists = 80;
inline constexpr std::uint32_t kInvalidParameter = 87;
inline constexpr std::uint32_t kDiskFull = 112;
inline constexpr std::uint32_t kInsufficientBuffer = 122;
inline constexpr std::uint32_t kAlreadyExists = 183;
inline constexpr std::uint32_t kUnableToMoveReplacement = 1176;
inline constexpr std::uint32_t kUnableToMoveReplacement2 = 1177;
inline constexpr std::uint32_t kUnableToRemoveReplaced = 1175;
inline constexpr std::uint32_t kTimeout = 1460;
}  // namespace win32

enum class ErrorKind { not_found, already_exists, permission_denied, invalid_input, other };

// Which kind a Win32 code is; both "file" and "path" not found count as not
// found, so a profile without the ORVO folder reads as absent files.
ErrorKind kind_from_win32(std::uint32_t code);

struct OsError {
    ErrorKind kind = ErrorKind::other;
    std::uint32_t code = 0;  // Win32 code (windows build), errno or Win32 code (host)
    std::string text;        // the full text shown to the user

    bool is_not_found() const { return kind == ErrorKind::not_found; }
};

// The system's message for a Win32 code or an HRESULT, without trailing
// line breaks; empty when the system has none.
std::string system_message(std::uint32_t code);

// The HRESULT form of a Win32 code (HRESULT_FROM_WIN32).
constexpr std::uint32_t hresult_from_win32(std::uint32_t code) {
    return (code == 0 || (code & 0x80000000u) != 0) ? code : ((code & 0xFFFFu) | 0x80070000u);
}

// The system's message for an HRESULT; a Win32-facility HRESULT falls back
// to the message of its Win32 code.
std::string hresult_message(std::uint32_t hresult);

// Every form in which the texts show an operating-system code.
// "0x" and eight upper-case hexadecimal digits.
std::string hex_code(std::uint32_t code);
// The display form of an operating-system error, for a Win32 code or an
// HRESULT alike: the system's message, then the code as an HRESULT in
// parentheses ("Access is denied. (0x80070005)"), or the HRESULT alone when
// the system has no message for it.
std::string system_error_text(std::uint32_t code);
// "{call} failed with Win32 error {code}", the code in decimal.
std::string win32_failure_text(std::string_view call, std::uint32_t code);
// "HRESULT(0x887A0001)".
std::string hresult_code_text(std::uint32_t hresult);
// A status result (DISP_CHANGE_*): "status {}" in decimal.
std::string status_text(std::int32_t status);
// An NTSTATUS as "0x" and eight lower-case hexadecimal digits.
std::string ntstatus_text(std::int32_t status);
// The debug form of an operating-system error: "Os { code: {}, message: "…" }".
std::string os_error_debug(std::string_view code, std::string_view message);

// An OsError for a Win32 code, with system_error_text as its text.
OsError win32_error(std::uint32_t code);

// ERROR_INVALID_FUNCTION: what a failed call stands for when it left no
// last error.
inline constexpr std::uint32_t kFailedWithoutCode = 1;

// The one status of an operating-system call at a seam: success, or the
// code it failed with (a Win32 code or an HRESULT). A failure never reads
// as success: a failed call that left last error 0 is ERROR_INVALID_FUNCTION.
// It also keeps the code exactly as the call reported it, for the two cases
// the callers tell apart: a COM call that succeeded with a code that means
// something (S_FALSE, DXGI_STATUS_OCCLUDED), and a failed call that left no
// last error at all. A plain pair of codes: copying one never allocates.
class [[nodiscard]] Status {
public:
    constexpr Status() = default;
    static constexpr Status failure(std::uint32_t code) {
        return Status(code == 0 ? kFailedWithoutCode : code, code);
    }
    // A failure with the calling thread's last error.
    static Status last_error_failure();
    // For the calls whose FALSE with no last error is not a failure
    // (EnumWindows stopped by its visitor, an asynchronous SetWindowPos):
    // success when `code` is 0, else a failure with it.
    static constexpr Status unless_no_error(std::uint32_t code) {
        return code == 0 ? Status() : Status(code, code);
    }
    // An HRESULT (or an NTSTATUS: the same sign rule): a failure when its top
    // bit is set, else a success that remembers its success code.
    static constexpr Status from_hresult(std::uint32_t hresult) {
        return (hresult & 0x80000000u) != 0 ? Status(hresult, hresult) : Status(0, hresult);
    }

    constexpr bool ok() const { return code_ == 0; }
    constexpr explicit operator bool() const { return ok(); }
    // 0 on success.
    constexpr std::uint32_t code() const { return code_; }
    // The code as the call gave it: a success code (0 for a plain success),
    // or the last error a failure left, 0 when it left none.
    constexpr std::uint32_t reported_code() const { return reported_; }
    // A failure that came with a code of its own.
    constexpr bool failed_with_code() const { return !ok() && reported_ != 0; }
    std::string text() const { return system_error_text(code_); }
    // Failures are equal by their code; successes by their success code.
    friend constexpr bool operator==(const Status& a, const Status& b) {
        return a.code_ == b.code_ && (a.code_ != 0 || a.reported_ == b.reported_);
    }

private:
    constexpr Status(std::uint32_t code, std::uint32_t reported) : code_(code), reported_(reported) {}
    std::uint32_t code_ = 0;
    std::uint32_t reported_ = 0;
};
static_assert(std::is_trivially_copyable_v<Status>);

// The last error of the calling thread (GetLastError on Windows; on host the
// seam's own per-thread value).
std::uint32_t last_error();
void set_last_error(std::uint32_t code);

}  // namespace orvo::platform
