// On host the capture talks to the simulated machine's input; each call
// goes to it as it is.
#include "input/input_platform_sim.h"

#include <atomic>

#include "sim/input/sim_input.h"

namespace orvo::input {
namespace {

class SimInputPlatform final : public InputPlatform {
public:
    // Keeps a reference and takes no ownership, so the input given must outlive the platform. Hook
    // handles and out-parameters pass through untouched, which leaves it to the simulated input
    // what they hold after a failure.
    explicit SimInputPlatform(sim::SimInput& input) : input_(input) {}

    Status set_mouse_hook(MouseHookProc proc, ModuleHandle module, std::uintptr_t& hook) override {
        return input_.set_mouse_hook(proc, module, hook);
    }
    Status set_keyboard_hook(KeyHookProc proc, ModuleHandle module, std::uintptr_t& hook) override {
        return input_.set_keyboard_hook(proc, module, hook);
    }
    void unhook(std::uintptr_t hook) override { input_.unhook(hook); }
    Status clip_cursor(const std::optional<Rect>& rect) override { return input_.clip_cursor(rect); }
    Status get_clip_cursor(Rect& rect) override { return input_.get_clip_cursor(rect); }
    Status register_raw_mouse(WindowHandle target, std::uint32_t flags) override {
        return input_.register_raw_mouse(target, flags);
    }
    RawInputReport read_raw_input(std::intptr_t handle) override { return input_.read_raw_input(handle); }
    Status send_input(const MouseInput& input) override { return input_.send_input(input); }
    VirtualScreen virtual_screen() override { return input_.virtual_screen(); }
    Status post_message(WindowHandle window, std::uint32_t message, std::uintptr_t wparam,
                        std::intptr_t lparam) override {
        return input_.post_message(window, message, wparam, lparam);
    }
    Status set_cursor_pos(std::int32_t x, std::int32_t y) override { return input_.set_cursor_pos(x, y); }
    bool key_down(std::uint32_t vk) override { return input_.key_down(vk); }
    Status random_bytes(std::uint8_t (&bytes)[8]) override { return input_.random_bytes(bytes); }

private:
    sim::SimInput& input_;
};

// An override that is borrowed, not owned; null means the machine's own input is used.
std::atomic<InputPlatform*> g_platform{nullptr};

}  // namespace

std::unique_ptr<InputPlatform> sim_input_platform(sim::SimInput& input) {
    return std::make_unique<SimInputPlatform>(input);
}

InputPlatform& default_input_platform() {
    // Built once, on the first call, even when an override is already set, so that call also
    // reaches for the shared simulated input. Later calls reuse the same platform.
    static const auto machine_input = sim_input_platform(sim::shared_input());
    // Loaded once into a local, so the null test and the dereference see the same pointer even if
    // another thread stores a new one between them.
    InputPlatform* chosen = g_platform.load();
    return chosen ? *chosen : *machine_input;
}

// Null puts the default back. A platform set here must stay alive until it is replaced and no
// caller still uses a reference obtained from default_input_platform.
void set_input_platform(InputPlatform* platform) { g_platform.store(platform); }

}  // namespace orvo::input
