// The gate's Win32 seam when a call fails: with a real code and with last
// error 0 (which must never read as success), each call in turn. The other
// calls are the system's own, counted, so a leaked handle shows.
#include <gtest/gtest.h>

#include <string>

#include "mapping/session_gate.h"
#include "mapping/session_gate_win32.h"

#include <sddl.h>

namespace orvo::mapping::session_gate_win32_test {
namespace {

// Opens the session gate through wrappers that either fail on demand or pass on to Windows, and
// checks that a failure is reported by name and leaves no token, descriptor or mapping behind. The
// table takes plain function pointers, which carry no state, so the chosen failure and the counts
// live in the one global g. A case must therefore reset g before it opens a gate. A second test
// lets the calls through and follows the gate from opening to closing.
enum class Call { token, token_info, sid, descriptor, mapping, view };

struct Counts {
    Call failing = Call::token;
    DWORD code = 0;
    int tokens = 0, token_closes = 0;
    int descriptors = 0, descriptor_frees = 0;
    int mappings = 0, mapping_closes = 0;
    // The handles still open, so that the closing wrappers can tell what they are given. One of
    // each kind is remembered; null means none is open.
    HANDLE token = nullptr;
    HANDLE mapping = nullptr;
    PSECURITY_DESCRIPTOR descriptor = nullptr;
};
Counts g;

// Sets last error just before the wrapper returns its failure value, as the real function would,
// so the seam reads exactly g.code.
bool failing(Call call) {
    if (g.failing != call) return false;
    SetLastError(g.code);
    return true;
}

BOOL WINAPI open_token(HANDLE process, DWORD access, PHANDLE out) {
    if (failing(Call::token)) return FALSE;
    const BOOL ok = OpenProcessToken(process, access, out);
    if (ok) ++g.tokens, g.token = *out;
    return ok;
}
BOOL WINAPI token_info(HANDLE token, TOKEN_INFORMATION_CLASS cls, LPVOID buffer, DWORD size, PDWORD needed) {
    // The size query passes a null buffer and goes through; only the read that follows it is made
    // to fail.
    if (buffer != nullptr && failing(Call::token_info)) return FALSE;
    return GetTokenInformation(token, cls, buffer, size, needed);
}
BOOL WINAPI sid_string(PSID sid, LPWSTR* out) {
    if (failing(Call::sid)) return FALSE;
    return ConvertSidToStringSidW(sid, out);
}
BOOL WINAPI descriptor(LPCWSTR sddl, DWORD revision, PSECURITY_DESCRIPTOR* out, PULONG size) {
    if (failing(Call::descriptor)) return FALSE;
    const BOOL ok = ConvertStringSecurityDescriptorToSecurityDescriptorW(sddl, revision, out, size);
    if (ok) ++g.descriptors, g.descriptor = *out;
    return ok;
}
HANDLE WINAPI mapping(HANDLE file, LPSECURITY_ATTRIBUTES sa, DWORD protect, DWORD high, DWORD low, LPCWSTR name) {
    if (failing(Call::mapping)) return nullptr;
    HANDLE h = CreateFileMappingW(file, sa, protect, high, low, name);
    if (h) ++g.mappings, g.mapping = h;
    return h;
}
LPVOID WINAPI view(HANDLE h, DWORD access, DWORD high, DWORD low, SIZE_T size) {
    if (failing(Call::view)) return nullptr;
    return MapViewOfFile(h, access, high, low, size);
}
// Handle values are reused once closed: count each open handle once.
BOOL WINAPI close(HANDLE h) {
    if (h == g.token) ++g.token_closes, g.token = nullptr;
    else if (h == g.mapping) ++g.mapping_closes, g.mapping = nullptr;
    return CloseHandle(h);
}
HLOCAL WINAPI local_free(HLOCAL p) {
    // The SID's string is freed through this same function, so only the pointer remembered as the
    // descriptor is counted.
    if (p == g.descriptor) ++g.descriptor_frees, g.descriptor = nullptr;
    return LocalFree(p);
}

bool gate_exists() {
    // The name exists as long as something holds the section open, so opening it shows whether a
    // handle or view was left. The probe closes its own handle at once, or it would keep the gate
    // alive itself.
    HANDLE h = OpenFileMappingW(FILE_MAP_READ, FALSE, L"Global\\ORVOSession-v6");
    if (!h) return false;
    CloseHandle(h);
    return true;
}

TEST(Win32Gate, EachFailingCallIsAFailureThatNamesItAndLeavesNothing) {
    const Win32GateCalls calls{open_token, token_info, sid_string, descriptor, mapping, view,
                               UnmapViewOfFile, close, local_free};
    const struct {
        Call call;
        const char* prefix;
    } cases[] = {
        {Call::token, "OpenProcessToken: "},
        {Call::token_info, "GetTokenInformation: "},
        {Call::sid, "ConvertSidToStringSidW: "},
        {Call::descriptor, "security descriptor: "},
        {Call::mapping, "create session gate: "},
        {Call::view, "map session gate failed"},
    };
    const std::vector<GateEntry> entries = {{0, {1920, 1080, 60, 1}}};
    for (const auto& c : cases) {
        for (const DWORD code : {DWORD{0}, DWORD{ERROR_ACCESS_DENIED}}) {
            const std::string what = std::string(c.prefix) + " with last error " + std::to_string(code);
            g = Counts{};
            g.failing = c.call;
            g.code = code;
            auto system = make_win32_gate_system(calls);
            auto gate = open_session_gate(*system, entries);
            ASSERT_FALSE(gate.ok()) << what;
            EXPECT_EQ(gate.error().rfind(c.prefix, 0), 0u) << what << ": " << gate.error();
            if (c.call != Call::view) {
                // A Win32 code sits in the low 16 bits under 0x8007: access denied is 5, giving
                // 0x80070005. A code of 0 is expected as 1, giving 0x80070001, which still reads
                // as a failure.
                const std::string hresult = code == 0 ? "(0x80070001)" : "(0x80070005)";
                EXPECT_TRUE(gate.error().ends_with(hresult)) << what << ": " << gate.error();
            }
            EXPECT_FALSE(gate_exists()) << what;
            // Compared with each other and not with a fixed number, since how much was opened
            // depends on the failing call: when opening the token fails, both are 0.
            EXPECT_EQ(g.token_closes, g.tokens) << what;
            EXPECT_EQ(g.descriptor_frees, g.descriptors) << what;
            EXPECT_EQ(g.mapping_closes, g.mappings) << what;
        }
    }
}

TEST(Win32Gate, WithEveryCallSucceedingTheGateIsHeldUntilClosed) {
    g = Counts{};
    // The enumerators run from 0 to 5, so -1 matches none of them and failing() lets each call
    // through.
    g.failing = static_cast<Call>(-1);
    const Win32GateCalls calls{open_token, token_info, sid_string, descriptor, mapping, view,
                               UnmapViewOfFile, close, local_free};
    auto system = make_win32_gate_system(calls);
    auto gate = open_session_gate(*system, std::vector<GateEntry>{{0, {1920, 1080, 60, 1}}});
    ASSERT_TRUE(gate.ok()) << gate.error();
    EXPECT_TRUE(gate_exists());
    // The token and the descriptor serve only the opening and are already given back while the
    // gate is held; the mapping stays open until close().
    EXPECT_EQ(g.token_closes, 1);
    EXPECT_EQ(g.descriptor_frees, 1);
    EXPECT_EQ(g.mapping_closes, 0);
    gate->close();
    EXPECT_EQ(g.mapping_closes, 1);
    EXPECT_FALSE(gate_exists());
}

}  // namespace
}  // namespace orvo::mapping::session_gate_win32_test
