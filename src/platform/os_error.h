// Operating-system errors as values, with their texts built in one place.
#pragma once

#include <cstdint>
#include <string>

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

// The system's message for a Win32 code, without trailing line breaks;
// empty when the system has none.
std::string system_message(std::uint32_t code);

// "message (0x00000005)", or "0x00000005" alone when there is no message.
std::string win32_error_text(std::uint32_t code);

// The HRESULT form of a Win32 code (HRESULT_FROM_WIN32).
constexpr std::uint32_t hresult_from_win32(std::uint32_t code) {
    return (code == 0 || (code & 0x80000000u) != 0) ? code : ((code & 0xFFFFu) | 0x80070000u);
}

// "message (0x80070005)" for an HRESULT, or "0x80070005" alone when the
// system has no message; a Win32-facility HRESULT falls back to the message
// of its Win32 code.
std::string hresult_error_text(std::uint32_t hresult);

// An OsError for a Win32 code, with win32_error_text as its text.
OsError win32_error(std::uint32_t code);

// The last error of the calling thread (GetLastError on Windows; on host the
// seam's own per-thread value).
std::uint32_t last_error();
void set_last_error(std::uint32_t code);

}  // namespace orvo::platform
