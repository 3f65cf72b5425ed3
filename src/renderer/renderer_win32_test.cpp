// A mirror group under Wine: the real mirror window, device, swap chain and
// shader, fed by a test duplication of known textures (DuplicateOutput is
// not implemented there).
#include <gtest/gtest.h>
#include <windows.h>

#include <cstring>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include "eventually.h"
#include "gpu_renderer/d3d_pipeline_win32.h"
#include "gpu_renderer/gpu_test_images.h"
#include "renderer/renderer.h"
#include "renderer/renderer_test_events.h"

namespace orvo::renderer::renderer_win32_test {
namespace {

using namespace std::chrono_literals;
namespace gr = orvo::gpu_renderer;

// The mask the message wait hands to the system, seen through this
// program's import of MsgWaitForMultipleObjectsEx.
using MsgWaitFunction = DWORD(WINAPI*)(DWORD, const HANDLE*, DWORD, DWORD, DWORD);
// Holds the system's own function while the slot points elsewhere, both to forward calls and to
// put it back.
MsgWaitFunction g_system_wait = nullptr;
// Empty until a wait has passed through, which tells a missing call from a mask of zero.
std::optional<DWORD> g_wait_mask;

// Notes the mask and passes the arguments on unchanged, so the wait behaves as it would without
// the detour.
DWORD WINAPI noting_wait(DWORD count, const HANDLE* handles, DWORD timeout, DWORD mask, DWORD flags) {
    g_wait_mask = mask;
    return g_system_wait(count, handles, timeout, mask, flags);
}

// Points this program's import slot of `dll`!`name` at `replacement`;
// returns what the slot held (nullptr when there is no such import).
void* replace_import(const char* dll, const char* name, void* replacement) {
    // The null name gives the program's own module. Offsets in its headers count from this
    // address, and calls made by other DLLs go through their own tables and stay untouched.
    auto* base = reinterpret_cast<BYTE*>(GetModuleHandleW(nullptr));
    const auto* nt = reinterpret_cast<const IMAGE_NT_HEADERS*>(base + reinterpret_cast<IMAGE_DOS_HEADER*>(base)->e_lfanew);
    const auto& imports = nt->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_IMPORT];
    // The list of imported DLLs has no count; an entry with a zero Name ends it.
    for (auto* d = reinterpret_cast<IMAGE_IMPORT_DESCRIPTOR*>(base + imports.VirtualAddress); d->Name != 0; ++d) {
        // DLL names are compared without regard to case, since the table's spelling depends on the
        // import library.
        if (_stricmp(reinterpret_cast<const char*>(base + d->Name), dll) != 0) continue;
        // Two arrays run in step: this one keeps the names, the other holds the addresses that the
        // loader filled in. The name is searched here and the slot with the same index is changed.
        auto* names = reinterpret_cast<IMAGE_THUNK_DATA*>(base + d->OriginalFirstThunk);
        auto* slots = reinterpret_cast<IMAGE_THUNK_DATA*>(base + d->FirstThunk);
        for (; names->u1.AddressOfData != 0; ++names, ++slots) {
            // An import by number carries no name, and its value is no offset that could be
            // followed.
            if (IMAGE_SNAP_BY_ORDINAL(names->u1.Ordinal)) continue;
            const auto* by_name = reinterpret_cast<const IMAGE_IMPORT_BY_NAME*>(base + names->u1.AddressOfData);
            if (std::strcmp(reinterpret_cast<const char*>(by_name->Name), name) != 0) continue;
            DWORD protection = 0;
            // The table may lie in a read-only page, where the write below would fault.
            VirtualProtect(&slots->u1.Function, sizeof(slots->u1.Function), PAGE_READWRITE, &protection);
            void* previous = reinterpret_cast<void*>(slots->u1.Function);
            slots->u1.Function = reinterpret_cast<ULONG_PTR>(replacement);
            // Restores the old protection. The call needs somewhere to store the replaced value,
            // so the same variable serves again.
            VirtualProtect(&slots->u1.Function, sizeof(slots->u1.Function), protection, &protection);
            return previous;
        }
    }
    return nullptr;
}

// The SDK's QS_ALLINPUT of this build holds the touch and pointer bits,
// which Windows 7 refuses; the mirror window waits with 0x4FF.
TEST(MirrorMessageWait, WaitsWithAllInputWithoutTouchAndPointer) {
    // The old address is stored after the slot has changed, so no wait may run between the two.
    g_system_wait = reinterpret_cast<MsgWaitFunction>(
        replace_import("user32.dll", "MsgWaitForMultipleObjectsEx", reinterpret_cast<void*>(&noting_wait)));
    ASSERT_NE(g_system_wait, nullptr);
    auto platform = default_mirror_platform();
    auto wake = platform->create_wake_event();
    ASSERT_TRUE(wake.ok());
    ASSERT_TRUE((*wake)->set());  // the wait returns at once
    const auto waited = platform->wait_messages_or_event(**wake);
    // Restored before the assertions on the result, since a failed ASSERT would leave the test
    // with the detour still in place.
    replace_import("user32.dll", "MsgWaitForMultipleObjectsEx", reinterpret_cast<void*>(g_system_wait));
    EXPECT_TRUE(waited.ok());
    ASSERT_TRUE(g_wait_mask.has_value());
    EXPECT_EQ(*g_wait_mask, 0x4FFu);
    // Shows that the check above means something: passing QS_ALLINPUT straight on would give
    // another value.
    EXPECT_NE(static_cast<DWORD>(QS_ALLINPUT), 0x4FFu);
}

// Hands out one 256 x 144 texture whose top-left block changes each frame.
class TestDuplication final : public gr::DuplicationSource {
public:
    // The texture and the context come from the device handed in, as Direct3D resources can't be
    // mixed between devices.
    explicit TestDuplication(ID3D11Device* device) {
        device->GetImmediateContext(context_.put());
        D3D11_TEXTURE2D_DESC desc{};
        desc.Width = 256;
        desc.Height = 144;
        desc.MipLevels = 1;
        desc.ArraySize = 1;
        desc.Format = DXGI_FORMAT_B8G8R8A8_UNORM;
        desc.SampleDesc.Count = 1;
        desc.Usage = D3D11_USAGE_DEFAULT;
        auto image = gr::test_images()[1].second(256, 144);
        // The row pitch is 256 pixels of 4 bytes, 1024 bytes.
        D3D11_SUBRESOURCE_DATA data{image.pixels.data(), 256 * 4, 0};
        device->CreateTexture2D(&desc, &data, texture_.put());
    }
    HRESULT acquire_next_frame(UINT, DXGI_OUTDUPL_FRAME_INFO* info, IDXGIResource** resource) override {
        // Stands in for the wait for a new picture and keeps the source to about 200 frames a
        // second at most.
        std::this_thread::sleep_for(5ms);
        ++frame_;
        std::uint32_t block[16 * 16];
        // Frame 1 gives 0xFF103050 and frame 2 gives 0xFF2060A0. The OR keeps the alpha byte at
        // 0xFF even when the product grows into it, so the block stays opaque.
        for (auto& p : block) p = 0xFF000000u | (frame_ * 0x00103050u);
        // Right and bottom are exclusive: the box covers pixels 0 to 15 both ways, the area that
        // the dirty rectangle names.
        D3D11_BOX box{0, 0, 0, 16, 16, 1};
        context_->UpdateSubresource(texture_.get(), 0, &box, block, 16 * 4, 0);
        *info = DXGI_OUTDUPL_FRAME_INFO{};
        // A size above zero announces metadata, here room for one dirty rectangle; with zero a
        // reader could take the frame as unchanged.
        info->TotalMetadataBufferSize = sizeof(RECT);
        // Adds a reference that the caller has to release; the texture itself is the same for each
        // frame.
        return texture_->QueryInterface(__uuidof(IDXGIResource), reinterpret_cast<void**>(resource));
    }
    HRESULT get_frame_move_rects(UINT, DXGI_OUTDUPL_MOVE_RECT*, UINT* required) override {
        *required = 0;
        return S_OK;
    }
    // Sets the needed size before it looks at the buffer, so a caller with too little room learns
    // how much to bring for a second call.
    HRESULT get_frame_dirty_rects(UINT size, RECT* buffer, UINT* required) override {
        *required = sizeof(RECT);
        if (size < sizeof(RECT)) return DXGI_ERROR_MORE_DATA;
        buffer[0] = RECT{0, 0, 16, 16};
        return S_OK;
    }
    HRESULT release_frame() override { return S_OK; }

private:
    gr::Com<ID3D11DeviceContext> context_;
    gr::Com<ID3D11Texture2D> texture_;
    std::uint32_t frame_ = 0;
};

class TestDuplicationFactory final : public gr::DuplicationFactory {
public:
    // Ignores the output and builds a new source on the given device, so the real duplication is
    // not touched.
    HRESULT duplicate(IDXGIOutput1*, ID3D11Device* device, std::unique_ptr<gr::DuplicationSource>& out) override {
        out = std::make_unique<TestDuplication>(device);
        return S_OK;
    }
};

using orvo::renderer::testing::Events;

struct MirrorWindowFound {
    HWND window = nullptr;
    std::wstring class_name;
};

// EnumWindows calls this for each top-level window; FALSE ends the search at the first match. The
// 17 is the length of the prefix, so the process id and counter after it may be anything.
BOOL CALLBACK find_mirror(HWND window, LPARAM param) {
    wchar_t name[256] = {};
    // Zeroed, so a window whose class can't be read compares as an empty name and is passed over.
    GetClassNameW(window, name, 256);
    if (wcsncmp(name, L"ORVOMirrorWindow-", 17) == 0) {
        auto* found = reinterpret_cast<MirrorWindowFound*>(param);
        found->window = window;
        found->class_name = name;
        return FALSE;
    }
    return TRUE;
}

// EnumWindows also returns FALSE when the callback stops it, so its result says nothing here; a
// null window means that none was found.
MirrorWindowFound find_mirror_window() {
    MirrorWindowFound found;
    EnumWindows(find_mirror, reinterpret_cast<LPARAM>(&found));
    return found;
}

using orvo::testing::eventually;

struct WineMirror : ::testing::Test {
    Events events;
    std::atomic<bool> cancel{false};
    RendererOptions options;
    Rect source;
    const Rect target{0, 0, 320, 180};

    void SetUp() override {
        source = gr::first_output_rect();
        // An empty rectangle means no output. Skipping in SetUp keeps the test body from running
        // at all.
        if (source.right <= source.left) GTEST_SKIP() << "no display output (no display?)";
        options.gpu.duplication = std::make_shared<TestDuplicationFactory>();
        // A short window brings rate reports quickly enough for a test to wait for two.
        options.gpu.loop.frame_rate_window = 100ms;
        // Under Wine, destroying a window that had a flip swap chain takes
        // about 2 s on its own; the product's 2 s limit is tested on host.
        options.limits.stop_timeout = 6s;
    }
};

TEST_F(WineMirror, RunsThroughFirstFrameAndFrameRatesToStop) {
    auto started = start_renderer(target, source, events.callback(), cancel, options);
    ASSERT_TRUE(started.ok()) << started.error();

    auto found = find_mirror_window();
    ASSERT_NE(found.window, nullptr);
    wchar_t prefix[64];
    // The process id in the prefix makes sure that the window found is this program's and not
    // another's.
    swprintf(prefix, 64, L"ORVOMirrorWindow-%lu-", static_cast<unsigned long>(GetCurrentProcessId()));
    EXPECT_EQ(found.class_name.rfind(prefix, 0), 0u);
    auto ex_style = static_cast<DWORD>(GetWindowLongPtrW(found.window, GWL_EXSTYLE));
    // The three bits must be set; further extended styles are allowed.
    EXPECT_EQ(ex_style & 0x08000088u, 0x08000088u);
    auto style = static_cast<DWORD>(GetWindowLongPtrW(found.window, GWL_STYLE));
    // The two masked bits may be set or not. Beyond them the window has to be a bare popup, with
    // no frame or caption that would take space from the picture.
    EXPECT_EQ(style & ~static_cast<DWORD>(WS_VISIBLE | WS_CLIPSIBLINGS), static_cast<DWORD>(WS_POPUP));
    EXPECT_TRUE(IsWindowVisible(found.window));
    wchar_t title[16] = {};
    GetWindowTextW(found.window, title, 16);
    EXPECT_EQ(std::wstring(title), L"ORVO");
    RECT rect{};
    GetWindowRect(found.window, &rect);
    EXPECT_EQ(rect.right - rect.left, 320);
    EXPECT_EQ(rect.bottom - rect.top, 180);

    // The second report shows that the loop keeps drawing after its first measurement.
    EXPECT_TRUE(eventually([&] { return events.count(RendererEvent::Kind::FrameRate) >= 2; }));
    auto stopped = stop_renderer(*started);
    EXPECT_TRUE(stopped.ok()) << stopped.error();
    // The window must be gone when the stop returns, and below the class name too, or later
    // mirrors would leave more of them behind.
    EXPECT_FALSE(IsWindow(found.window));
    WNDCLASSW info{};
    EXPECT_FALSE(GetClassInfoW(GetModuleHandleW(nullptr), found.class_name.c_str(), &info));
    EXPECT_TRUE(events.errors().empty());
}

TEST_F(WineMirror, ClosingTheWindowFromOutsideEndsTheRendererWithAnError) {
    auto started = start_renderer(target, source, events.callback(), cancel, options);
    ASSERT_TRUE(started.ok()) << started.error();
    auto found = find_mirror_window();
    ASSERT_NE(found.window, nullptr);
    // Only queues the message, so the effect is awaited and not expected at once.
    PostMessageW(found.window, WM_CLOSE, 0, 0);
    EXPECT_TRUE(eventually([&] { return !events.errors().empty(); }));
    EXPECT_EQ(events.errors(), std::vector<std::string>{"mirror window was closed"});
    EXPECT_FALSE(IsWindow(found.window));
    // The renderer has ended by itself; the stop still hands its error to the caller, with the
    // text that the callback got.
    auto stopped = stop_renderer(*started);
    ASSERT_FALSE(stopped.ok());
    EXPECT_EQ(stopped.error(), "mirror window was closed");
}

TEST_F(WineMirror, TheRealDuplicationFailsWithItsText) {
    // Without a test factory the start uses the real duplication. 0x80004001 below is the standard
    // "not implemented" result.
    options.gpu.duplication = nullptr;
    auto started = start_renderer(target, source, events.callback(), cancel, options);
    ASSERT_FALSE(started.ok());
    EXPECT_EQ(started.error(), "DXGI/D3D11 call failed: HRESULT(0x80004001)");
    // A start that fails must take down what it had set up so far, the window included.
    EXPECT_EQ(find_mirror_window().window, nullptr);
    EXPECT_EQ(events.errors(), std::vector<std::string>{started.error()});
}

}  // namespace
}  // namespace orvo::renderer::renderer_win32_test
