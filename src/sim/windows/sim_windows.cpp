/*
 * Simulates a Win32 desktop in memory, so that window code can run against scripted windows,
 * monitors, delays and failures. State lives in one Impl behind a mutex: a z-ordered window list,
 * the monitors, and two queues of things that happen later. The calls named after Win32 functions
 * open with SIM_CALL, which locks, pumps both queues up to the clock's present time, runs the hook
 * and then asks for an injected fault. Setup and inspection methods only lock, so work that has
 * come due stays queued until the next simulated call. No timer or thread drives the queues.
 */
#include "sim/windows/sim_windows.h"

#include <algorithm>
#include <map>

#include "common/text.h"
#include "sim/core/sim_core.h"

namespace orvo::sim {

namespace win = window_migration::win;

namespace {

// Error numbers the window calls return through platform::Status: the first for a handle that is
// not in the window list, the second for a synchronous change to a hung window.
constexpr std::uint32_t kInvalidWindowHandle = 1400;
constexpr std::uint32_t kTimeout = 1460;
constexpr std::uint32_t kDesktopPid = 4;
constexpr std::uint32_t kExplorerPid = 500;
constexpr std::int32_t kMinimizedPos = -32000;

// Area shared by two rectangles, or 0 when they are apart or only touch at an edge. {0,0,100,100}
// and {50,50,200,200} share 50 by 50, so 2500. Widening to 64 bits comes before the subtraction,
// so coordinates far apart cannot overflow it.
std::int64_t overlap(const Rect& a, const Rect& b) {
    const std::int64_t w = std::int64_t{std::min(a.right, b.right)} - std::max(a.left, b.left);
    const std::int64_t h = std::int64_t{std::min(a.bottom, b.bottom)} - std::max(a.top, b.top);
    return (w > 0 && h > 0) ? w * h : 0;
}

Rect offset(const Rect& r, std::int32_t dx, std::int32_t dy) {
    return {r.left + dx, r.top + dy, r.right + dx, r.bottom + dy};
}

}  // namespace

// One top-level window. The state changes keep minimized and maximized from being true together.
// The restored frame in normal survives both states, and outer() derives the frame that is on
// screen now.
struct SimWindows::Window {
    WindowHandle handle = 0;
    std::uint64_t serial = 0;  // tells a reused handle's windows apart
    std::string class_name;
    std::uint32_t pid = 0;
    std::uint32_t tid = 0;
    Rect normal;
    bool visible = true;
    bool minimized = false;
    bool maximized = false;
    // Recorded at the moment of minimizing, and read only when kSwRestore brings a minimized
    // window back.
    bool restore_to_maximized = false;
    Rect maximized_rect;
    std::uint64_t ex_style = 0;
    std::uint32_t cloaked = 0;
    bool hung = false;
    bool frozen = false;
    std::uint32_t placement_flags = 0;
    std::chrono::nanoseconds async_delay{};
};

// A queued move or show request. It names its window by handle and serial rather than by pointer,
// because the window list may be reordered or reallocated before the request is due. command
// counts only when is_show is set, rect only when it is not.
struct SimWindows::Pending {
    std::chrono::nanoseconds due{};
    std::uint64_t order = 0;
    WindowHandle handle = 0;
    std::uint64_t serial = 0;
    bool is_show = false;
    int command = 0;
    Rect rect;
};

// A user action waiting for its time. when is an absolute clock reading, and order keeps actions
// with equal times in the sequence they were added.
struct SimWindows::Scripted {
    std::chrono::nanoseconds when{};
    std::uint64_t order = 0;
    std::function<void(SimWindows&)> action;
};

struct SimWindows::Impl {
    // Recursive because the lock is held while scripted actions and the hook run, and these may
    // call back into SimWindows. remove_monitor and renumber_monitors also call set_monitors with
    // it held.
    std::recursive_mutex mutex;
    std::vector<SimMonitor> monitors;
    std::vector<Window> windows;  // z-order, top first
    std::vector<Pending> pending;
    std::vector<Scripted> scripted;
    std::function<void(std::string_view, WindowHandle)> hook;
    // Serials are never handed out twice, unlike window handles, which open_window can reuse.
    std::uint64_t next_serial = 1;
    std::uint64_t next_order = 1;
    WindowHandle next_handle = 0x10020;
    MonitorHandle next_monitor = 0x50001;
    WindowHandle desktop = 0x10010;
    WindowHandle progman = 0;
    WindowHandle foreground = 0;
    std::uint32_t own_pid = 1000;
    bool pumping = false;

    // The pointer points into the windows vector, so opening, closing or raising a window
    // invalidates it. Look the handle up again after anything that may do so.
    Window* find(WindowHandle h) {
        for (auto& w : windows)
            if (w.handle == h) return &w;
        return nullptr;
    }
    // The first monitor flagged primary, else the first in the list, else null when there are no
    // monitors.
    const SimMonitor* primary() const {
        for (auto& m : monitors)
            if (m.primary) return &m;
        return monitors.empty() ? nullptr : &monitors.front();
    }
    const SimMonitor* monitor_by_handle(MonitorHandle h) const {
        for (auto& m : monitors)
            if (m.handle == h) return &m;
        return nullptr;
    }
    // The monitor sharing the largest area with r, or null when r touches none. The strict
    // comparison gives a tie to the earlier monitor, so a window split evenly across two belongs
    // to the first one listed.
    const SimMonitor* best_monitor(const Rect& r) const {
        const SimMonitor* best = nullptr;
        std::int64_t best_area = 0;
        for (auto& m : monitors) {
            const auto a = overlap(m.rect, r);
            if (a > best_area) {
                best_area = a;
                best = &m;
            }
        }
        return best;
    }
    const SimMonitor* monitor_or_primary(const Rect& r) const {
        auto* m = best_monitor(r);
        return m ? m : primary();
    }
    // The monitor's rectangle less the strip its taskbar takes. With a 40 thick bar at the bottom,
    // {0,0,1920,1080} becomes {0,0,1920,1040}.
    static Rect work_of(const SimMonitor& m) {
        Rect w = m.rect;
        const std::int32_t t = m.taskbar_thickness;
        switch (m.taskbar) {
            case TaskbarEdge::none: break;
            case TaskbarEdge::bottom: w.bottom -= t; break;
            case TaskbarEdge::top: w.top += t; break;
            case TaskbarEdge::left: w.left += t; break;
            case TaskbarEdge::right: w.right -= t; break;
        }
        return w;
    }
    // The strip that work_of cuts away, so the two must treat the edges alike. For the same
    // monitor it is {0,1040,1920,1080}.
    static Rect taskbar_rect(const SimMonitor& m) {
        Rect r = m.rect;
        const std::int32_t t = m.taskbar_thickness;
        switch (m.taskbar) {
            case TaskbarEdge::none: return {};
            case TaskbarEdge::bottom: r.top = r.bottom - t; break;
            case TaskbarEdge::top: r.bottom = r.top + t; break;
            case TaskbarEdge::left: r.right = r.left + t; break;
            case TaskbarEdge::right: r.left = r.right - t; break;
        }
        return r;
    }
    // A minimized window is parked far off screen with a small fixed size. Code asking which
    // monitor a minimized window belongs to therefore has to use normal instead of this result.
    Rect outer(const Window& w) const {
        if (w.minimized) return {kMinimizedPos, kMinimizedPos, kMinimizedPos + 160, kMinimizedPos + 28};
        if (w.maximized) return w.maximized_rect;
        return w.normal;
    }
    // Workspace coordinates are offset by the work area of the monitor the
    // rectangle lies on (screen coordinates for tool windows).
    std::pair<std::int32_t, std::int32_t> workspace_offset(const Window& w, const Rect& r) const {
        if (w.ex_style & win::kWsExToolWindow) return {0, 0};
        auto* m = monitor_or_primary(r);
        if (!m) return {0, 0};
        const Rect work = work_of(*m);
        return {work.left - m->rect.left, work.top - m->rect.top};
    }
    // The monitor is chosen from the restored frame, so a caller that relocates a window must
    // update normal first. normal itself stays as it was, ready for a later restore.
    void maximize(Window& w) {
        w.maximized = true;
        w.minimized = false;
        auto* m = monitor_or_primary(w.normal);
        w.maximized_rect = m ? work_of(*m) : w.normal;
    }
    // Applies a show command to the state flags at once. Commands without a case of their own only
    // make the window visible and leave the minimized and maximized flags alone.
    void show(Window& w, int command) {
        switch (command) {
            case win::kSwHide: w.visible = false; break;
            case win::kSwShowNormal:
                w.visible = true;
                w.minimized = false;
                w.maximized = false;
                break;
            case win::kSwRestore:
                w.visible = true;
                // Restoring goes back one step: a window minimized while maximized returns to
                // maximized, and a second restore then takes it to its normal frame.
                if (w.minimized) {
                    w.minimized = false;
                    if (w.restore_to_maximized) maximize(w);
                } else {
                    w.maximized = false;
                }
                break;
            case win::kSwShowMaximized:
                w.visible = true;
                maximize(w);
                break;
            case win::kSwShowMinimized:
            case win::kSwMinimize:
                // Minimizing clears maximized, so without this check a second minimize would
                // overwrite the remembered state with false and the window would restore to its
                // normal frame.
                if (!w.minimized) w.restore_to_maximized = w.maximized;
                w.minimized = true;
                w.maximized = false;
                break;
            default: w.visible = true; break;
        }
    }
    // Changes the frame of the current state. Moving a maximized window keeps its restored frame,
    // and moving a minimized one shows only after it is restored.
    void move(Window& w, const Rect& r) {
        if (w.maximized)
            w.maximized_rect = r;
        else
            w.normal = r;
    }
};

SimWindows::SimWindows(std::shared_ptr<platform::Clock> clock)
    : clock_(std::move(clock)), impl_(std::make_unique<Impl>()) {
    // Later code dereferences clock_ without a check, so it must be set here.
    if (!clock_) clock_ = std::make_shared<platform::VirtualClock>();
    // The shell's desktop window (never enumerated as a top-level window)
    // and its program manager and wallpaper windows.
    Window progman;
    // Handles go up in steps of 0x10: Progman gets 0x10020, WorkerW 0x10030, the first taskbar
    // 0x10040 and the first window opened after that 0x10050.
    progman.handle = impl_->progman = impl_->next_handle;
    impl_->next_handle += 0x10;
    progman.serial = impl_->next_serial++;
    progman.class_name = "Progman";
    progman.pid = kExplorerPid;
    progman.tid = kExplorerPid + 1;
    Window worker = progman;
    worker.handle = impl_->next_handle;
    impl_->next_handle += 0x10;
    worker.serial = impl_->next_serial++;
    worker.class_name = "WorkerW";
    // The list runs top first, so WorkerW lies above Progman.
    impl_->windows.push_back(worker);
    impl_->windows.push_back(progman);
    // Must come after the shell windows are in the list, because set_monitors is what gives them
    // their size. It also puts the taskbar in front of them.
    set_monitors({SimMonitor{0, {0, 0, 1920, 1080}, true, TaskbarEdge::bottom, 40}});
}

SimWindows::~SimWindows() = default;

// Replaces the whole monitor list. Monitors arriving with a handle keep it, and those with 0 get a
// fresh one. Application windows keep their frames even if these now lie on no monitor;
// remove_monitor does the relocating.
std::vector<MonitorHandle> SimWindows::set_monitors(std::vector<SimMonitor> monitors) {
    std::lock_guard lock(impl_->mutex);
    auto& I = *impl_;
    std::vector<MonitorHandle> handles;
    for (auto& m : monitors) {
        if (m.handle == 0) m.handle = I.next_monitor++;
        handles.push_back(m.handle);
    }
    I.monitors = std::move(monitors);
    // The taskbars and the shell's windows cover the new desktop.
    std::erase_if(I.windows, [](const Window& w) {
        return w.class_name == "Shell_TrayWnd" || w.class_name == "Shell_SecondaryTrayWnd";
    });
    Rect desktop{};
    for (auto& m : I.monitors) {
        desktop.left = std::min(desktop.left, m.rect.left);
        desktop.top = std::min(desktop.top, m.rect.top);
        desktop.right = std::max(desktop.right, m.rect.right);
        desktop.bottom = std::max(desktop.bottom, m.rect.bottom);
        if (m.taskbar == TaskbarEdge::none) continue;
        Window bar;
        bar.handle = I.next_handle;
        I.next_handle += 0x10;
        bar.serial = I.next_serial++;
        // Comparing addresses works because the loop walks I.monitors itself, the same vector that
        // primary() points into.
        bar.class_name = (&m == I.primary()) ? "Shell_TrayWnd" : "Shell_SecondaryTrayWnd";
        bar.pid = kExplorerPid;
        bar.tid = kExplorerPid + 1;
        bar.normal = Impl::taskbar_rect(m);
        bar.ex_style = win::kWsExToolWindow;
        I.windows.insert(I.windows.begin(), bar);
    }
    for (auto& w : I.windows)
        if (w.class_name == "Progman" || w.class_name == "WorkerW") w.normal = desktop;
    return handles;
}

std::vector<SimMonitor> SimWindows::monitors() const {
    std::lock_guard lock(impl_->mutex);
    return impl_->monitors;
}

Rect SimWindows::work_area(MonitorHandle monitor) const {
    std::lock_guard lock(impl_->mutex);
    auto* m = impl_->monitor_by_handle(monitor);
    return m ? Impl::work_of(*m) : Rect{};
}

void SimWindows::remove_monitor(MonitorHandle monitor) {
    std::lock_guard lock(impl_->mutex);
    auto& I = *impl_;
    auto it = std::find_if(I.monitors.begin(), I.monitors.end(),
                           [&](const SimMonitor& m) { return m.handle == monitor; });
    if (it == I.monitors.end()) return;
    // Copied because set_monitors replaces the vector that the iterator points into, and the old
    // position is still needed to shift the windows.
    const SimMonitor gone = *it;
    std::vector<SimMonitor> rest(I.monitors.begin(), I.monitors.end());
    rest.erase(rest.begin() + (it - I.monitors.begin()));
    if (!rest.empty() && std::none_of(rest.begin(), rest.end(), [](auto& m) { return m.primary; }))
        rest.front().primary = true;
    // Which windows sat on the monitor, before it goes.
    std::vector<WindowHandle> stranded;
    for (auto& w : I.windows) {
        const Rect where = w.minimized || w.maximized ? w.normal : I.outer(w);
        // This has to be decided while the old monitor list is in place. Afterwards no window
        // could be matched to the removed monitor.
        if (I.best_monitor(where) == &*it) stranded.push_back(w.handle);
    }
    set_monitors(rest);
    auto* primary = I.primary();
    if (!primary) return;
    for (auto h : stranded) {
        Window* w = I.find(h);
        if (!w || w->class_name.starts_with("Shell_")) continue;
        const std::int32_t dx = primary->rect.left - gone.rect.left;
        const std::int32_t dy = primary->rect.top - gone.rect.top;
        // Keeps the window's position relative to the monitor's corner. A frame at left 2020 on a
        // monitor starting at 1920 lands at left 100 on a primary starting at 0.
        w->normal = offset(w->normal, dx, dy);
        // Pulled wholly inside the primary monitor where it fits.
        const Rect p = primary->rect;
        // The larger of the two shifts wins, so the left edge is never pushed past the monitor's.
        // On a primary spanning 0 to 1920, a frame from 1700 to 2100 shifts by -180 to 1520 to
        // 1920, while one from 100 to 2100 is too wide and shifts only by -100 to 0 to 2000.
        if (w->normal.right > p.right) w->normal = offset(w->normal, std::max(p.left - w->normal.left, p.right - w->normal.right), 0);
        if (w->normal.bottom > p.bottom) w->normal = offset(w->normal, 0, std::max(p.top - w->normal.top, p.bottom - w->normal.bottom));
        // The maximized frame still describes the removed monitor, so it is computed again from
        // the relocated normal frame.
        if (w->maximized) I.maximize(*w);
    }
}

std::vector<MonitorHandle> SimWindows::renumber_monitors() {
    std::lock_guard lock(impl_->mutex);
    auto monitors = impl_->monitors;
    // A zero handle makes set_monitors assign the next unused number, while the order and
    // rectangles stay the same.
    for (auto& m : monitors) m.handle = 0;
    return set_monitors(std::move(monitors));
}

WindowHandle SimWindows::open_window(const SimWindowSpec& spec, WindowHandle reuse) {
    std::lock_guard lock(impl_->mutex);
    auto& I = *impl_;
    if (reuse != 0) {
        // The former owner of the handle goes first, so the list never holds the handle twice.
        // Changes still queued for it carry the old serial and are dropped when they come due.
        std::erase_if(I.windows, [&](const Window& w) { return w.handle == reuse; });
        if (I.foreground == reuse) I.foreground = 0;
    }
    Window w;
    w.handle = reuse != 0 ? reuse : I.next_handle;
    if (reuse == 0) I.next_handle += 0x10;
    w.serial = I.next_serial++;
    w.class_name = spec.class_name;
    w.pid = spec.process_id;
    w.tid = spec.thread_id;
    w.normal = spec.rect;
    w.visible = spec.visible;
    w.ex_style = spec.ex_style;
    w.cloaked = spec.cloaked;
    w.hung = spec.hung;
    w.frozen = spec.frozen;
    w.async_delay = spec.async_delay;
    // Maximizing comes before minimizing, so that a window opened with both flags is minimized but
    // remembers to restore to maximized.
    if (spec.maximized) I.maximize(w);
    if (spec.minimized) I.show(w, win::kSwShowMinimized);
    I.windows.insert(I.windows.begin(), w);
    return w.handle;
}

// Queued changes for the window are left in place. pump discards them at their due time, and until
// then pending_changes still counts them.
void SimWindows::close_window(WindowHandle window) {
    std::lock_guard lock(impl_->mutex);
    std::erase_if(impl_->windows, [&](const Window& w) { return w.handle == window; });
    if (impl_->foreground == window) impl_->foreground = 0;
}

void SimWindows::user_move(WindowHandle window, const Rect& rect) {
    std::lock_guard lock(impl_->mutex);
    if (Window* w = impl_->find(window)) {
        // Dragging a maximized window un-maximizes it.
        w->maximized = false;
        w->minimized = false;
        w->normal = rect;
    }
}

void SimWindows::user_show(WindowHandle window, int command) {
    std::lock_guard lock(impl_->mutex);
    if (Window* w = impl_->find(window)) impl_->show(*w, command);
}

void SimWindows::set_hung(WindowHandle window, bool hung) {
    std::lock_guard lock(impl_->mutex);
    if (Window* w = impl_->find(window)) w->hung = hung;
}

void SimWindows::set_frozen(WindowHandle window, bool frozen) {
    std::lock_guard lock(impl_->mutex);
    if (Window* w = impl_->find(window)) w->frozen = frozen;
}

void SimWindows::set_cloaked(WindowHandle window, std::uint32_t cloaked) {
    std::lock_guard lock(impl_->mutex);
    if (Window* w = impl_->find(window)) w->cloaked = cloaked;
}

void SimWindows::set_foreground_window(WindowHandle window) {
    std::lock_guard lock(impl_->mutex);
    auto& I = *impl_;
    // Cleared first, so that 0 or an unknown handle leaves no foreground window and the z-order
    // untouched.
    I.foreground = 0;
    auto it = std::find_if(I.windows.begin(), I.windows.end(), [&](const Window& w) { return w.handle == window; });
    if (it == I.windows.end()) return;
    // Brings the window to the front and keeps the others in order: raising C in A, B, C gives C,
    // A, B.
    std::rotate(I.windows.begin(), it, it + 1);
    I.foreground = window;
}

WindowHandle SimWindows::foreground_window() {
    std::lock_guard lock(impl_->mutex);
    return impl_->foreground;
}

// Only queues the action, even when the time has already passed. It runs inside the next simulated
// call, with the lock held.
void SimWindows::at(std::chrono::nanoseconds when, std::function<void(SimWindows&)> action) {
    std::lock_guard lock(impl_->mutex);
    impl_->scripted.push_back(Scripted{when, impl_->next_order++, std::move(action)});
}

void SimWindows::set_call_hook(std::function<void(std::string_view, WindowHandle)> hook) {
    std::lock_guard lock(impl_->mutex);
    impl_->hook = std::move(hook);
}

std::optional<SimWindowView> SimWindows::window(WindowHandle window) {
    std::lock_guard lock(impl_->mutex);
    Window* w = impl_->find(window);
    if (!w) return std::nullopt;
    SimWindowView v;
    v.handle = w->handle;
    v.class_name = w->class_name;
    v.process_id = w->pid;
    v.thread_id = w->tid;
    v.rect = impl_->outer(*w);
    v.normal_rect = w->normal;
    v.visible = w->visible;
    v.minimized = w->minimized;
    v.maximized = w->maximized;
    auto* m = impl_->best_monitor(w->minimized ? w->normal : v.rect);
    v.monitor = m ? m->handle : 0;
    return v;
}

std::vector<WindowHandle> SimWindows::z_order() {
    std::lock_guard lock(impl_->mutex);
    std::vector<WindowHandle> out;
    for (auto& w : impl_->windows) out.push_back(w.handle);
    return out;
}

// Includes changes that are due but not yet pumped, and those held back by a hung window.
std::size_t SimWindows::pending_changes() {
    std::lock_guard lock(impl_->mutex);
    return impl_->pending.size();
}

void SimWindows::set_current_process_id(std::uint32_t pid) {
    std::lock_guard lock(impl_->mutex);
    impl_->own_pid = pid;
}

WindowHandle SimWindows::shell_tray_window(MonitorHandle monitor) {
    std::lock_guard lock(impl_->mutex);
    auto* m = impl_->monitor_by_handle(monitor);
    if (!m) return 0;
    for (auto& w : impl_->windows)
        if (w.class_name.starts_with("Shell_") && impl_->best_monitor(w.normal) == m) return w.handle;
    return 0;
}

// Every call first lets time act: due asynchronous changes and scripted
// user actions happen, then the test's hook sees the call.
#define SIM_CALL(name, window)                         \
    std::lock_guard lock(impl_->mutex);                \
    pump(*this, *impl_, *clock_);                      \
    if (impl_->hook) impl_->hook(name, window);        \
    const auto fault = core().hit(name)

namespace {

// Brings the desktop up to the present time; the caller must hold the lock. All due scripted
// actions run before the queued window changes, even changes due earlier. It is a template because
// a free function cannot name the private type SimWindows::Impl.
template <class Sim, class I>
void pump(Sim& sim, I& impl, platform::Clock& clock) {
    // Scripted actions may make simulated calls, which arrive here again. Returning at once keeps
    // the outer run the only one working through the queues.
    if (impl.pumping) return;
    impl.pumping = true;
    struct Reset {
        bool& flag;
        ~Reset() { flag = false; }
    } reset{impl.pumping};
    const auto now = clock.now();
    for (;;) {
        // The earliest action is searched for afresh each round, since an action may add others
        // through at(). Those already due run in this same loop.
        auto it = std::min_element(impl.scripted.begin(), impl.scripted.end(), [](auto& a, auto& b) {
            return a.when != b.when ? a.when < b.when : a.order < b.order;
        });
        if (it == impl.scripted.end() || it->when > now) break;
        // Moved out and erased before it runs, because a call to at() from within the action could
        // reallocate the vector.
        auto action = std::move(it->action);
        impl.scripted.erase(it);
        action(sim);
    }
    std::stable_sort(impl.pending.begin(), impl.pending.end(), [](auto& a, auto& b) {
        return a.due != b.due ? a.due < b.due : a.order < b.order;
    });
    for (auto it = impl.pending.begin(); it != impl.pending.end();) {
        if (it->due > now) break;
        auto* w = impl.find(it->handle);
        // The window has closed, or its handle now belongs to a newer window, so the change must
        // not be applied.
        if (!w || w->serial != it->serial) {
            it = impl.pending.erase(it);
            continue;
        }
        // The change stays queued and is tried again at each later pump, until the window stops
        // hanging. Changes for other windows still go ahead.
        if (w->hung) {
            ++it;
            continue;
        }
        // A frozen window uses up the change without effect, so unlike a hung one it has nothing
        // left to catch up on.
        if (!w->frozen) {
            if (it->is_show)
                impl.show(*w, it->command);
            else
                impl.move(*w, it->rect);
        }
        it = impl.pending.erase(it);
    }
}

}  // namespace

platform::Status SimWindows::enum_windows(const std::function<bool(WindowHandle)>& visit) {
    std::vector<WindowHandle> snapshot;
    {
        // The inner scope releases the lock before the visitor is called. Handles are copied for
        // the same reason: the list may change while visiting.
        SIM_CALL("EnumWindows", 0);
        if (fault) return platform::Status::unless_no_error(*fault);
        for (auto& w : impl_->windows) snapshot.push_back(w.handle);
    }
    // Windows may close while they are listed: the snapshot still names them.
    for (auto h : snapshot)
        if (!visit(h)) break;
    return {};
}

bool SimWindows::is_window(WindowHandle window) {
    SIM_CALL("IsWindow", window);
    return !fault && impl_->find(window) != nullptr;
}

bool SimWindows::is_window_visible(WindowHandle window) {
    SIM_CALL("IsWindowVisible", window);
    // The lookup has to follow SIM_CALL, since the pump and the hook may open, close or reorder
    // windows.
    auto* w = impl_->find(window);
    return !fault && w && w->visible;
}

bool SimWindows::is_iconic(WindowHandle window) {
    SIM_CALL("IsIconic", window);
    auto* w = impl_->find(window);
    return !fault && w && w->minimized;
}

bool SimWindows::is_zoomed(WindowHandle window) {
    SIM_CALL("IsZoomed", window);
    auto* w = impl_->find(window);
    return !fault && w && w->maximized;
}

bool SimWindows::is_hung(WindowHandle window) {
    SIM_CALL("IsHungAppWindow", window);
    auto* w = impl_->find(window);
    return !fault && w && w->hung;
}

WindowHandle SimWindows::desktop_window() {
    SIM_CALL("GetDesktopWindow", 0);
    (void)fault;
    return impl_->desktop;
}

WindowHandle SimWindows::shell_window() {
    SIM_CALL("GetShellWindow", 0);
    if (fault) return 0;
    return impl_->progman;
}

window_migration::WindowThreadProcess SimWindows::thread_process(WindowHandle window) {
    SIM_CALL("GetWindowThreadProcessId", window);
    // The desktop window is not in the window list, so find() would not know it.
    if (window == impl_->desktop && !fault) return {kDesktopPid + 1, kDesktopPid};
    auto* w = impl_->find(window);
    if (fault || !w) return {};
    return {w->tid, w->pid};
}

std::u16string SimWindows::class_name(WindowHandle window) {
    SIM_CALL("GetClassNameW", window);
    auto* w = impl_->find(window);
    if (fault || !w) return {};
    auto name = utf8_to_utf16(w->class_name);
    // Cuts after conversion, so the limit counts UTF-16 units and not bytes of the stored name.
    if (name.size() > 255) name.resize(255);
    return name;
}

std::optional<std::uint32_t> SimWindows::cloaked(WindowHandle window) {
    SIM_CALL("DwmGetWindowAttribute", window);
    auto* w = impl_->find(window);
    if (fault || !w) return std::nullopt;
    return w->cloaked;
}

std::uint64_t SimWindows::ex_style(WindowHandle window) {
    SIM_CALL("GetWindowLongPtrW", window);
    auto* w = impl_->find(window);
    if (fault || !w) return 0;
    return w->ex_style;
}

platform::Status SimWindows::get_window_rect(WindowHandle window, Rect& rect) {
    SIM_CALL("GetWindowRect", window);
    if (fault) return platform::Status::failure(*fault);
    auto* w = impl_->find(window);
    if (!w) return platform::Status::failure(kInvalidWindowHandle);
    rect = impl_->outer(*w);
    return {};
}

platform::Status SimWindows::get_window_placement(WindowHandle window, WindowPlacement& placement) {
    SIM_CALL("GetWindowPlacement", window);
    if (fault) return platform::Status::failure(*fault);
    auto* w = impl_->find(window);
    if (!w) return platform::Status::failure(kInvalidWindowHandle);
    // The caller must set length to 44 beforehand. An unknown window is reported ahead of a wrong
    // length.
    if (placement.length != 44) return platform::Status::failure(platform::win32::kInvalidParameter);
    const auto [dx, dy] = impl_->workspace_offset(*w, w->normal);
    placement.flags = w->placement_flags;
    placement.show_cmd = w->minimized   ? win::kSwShowMinimized
                         : w->maximized ? win::kSwShowMaximized
                                        : win::kSwShowNormal;
    placement.min_position = {-1, -1};
    placement.max_position = {-1, -1};
    // Converts screen to workspace coordinates, the reverse of set_window_placement. Under a 40
    // thick top bar, a frame with top 100 is reported with top 60.
    placement.normal_position = offset(w->normal, -dx, -dy);
    return {};
}

platform::Status SimWindows::set_window_placement(WindowHandle window, const WindowPlacement& placement) {
    SIM_CALL("SetWindowPlacement", window);
    if (fault) return platform::Status::failure(*fault);
    auto* w = impl_->find(window);
    if (!w) return platform::Status::failure(kInvalidWindowHandle);
    if (placement.length != 44) return platform::Status::failure(platform::win32::kInvalidParameter);
    // A hung window's thread never answers: the call would block.
    if (w->hung) return platform::Status::failure(kTimeout);
    // Reports success without changing anything, so a caller notices only by reading the placement
    // back.
    if (w->frozen) return {};
    const auto [dx, dy] = impl_->workspace_offset(*w, placement.normal_position);
    // The normal frame is stored before the show command runs, because maximizing picks its
    // monitor from that frame.
    w->normal = offset(placement.normal_position, dx, dy);
    w->placement_flags = placement.flags;
    impl_->show(*w, static_cast<int>(placement.show_cmd));
    // Commands such as kSwHide leave a maximized window maximized, so its frame is recomputed here
    // for the monitor the new normal frame lies on.
    if (w->maximized) impl_->maximize(*w);
    return {};
}

platform::Status SimWindows::set_window_pos(WindowHandle window, std::int32_t x, std::int32_t y,
                                              std::int32_t width, std::int32_t height, std::uint32_t flags) {
    SIM_CALL("SetWindowPos", window);
    if (fault) return platform::Status::unless_no_error(*fault);
    auto* w = impl_->find(window);
    if (!w) return platform::Status::failure(kInvalidWindowHandle);
    const Rect target{x, y, x + width, y + height};
    // The queued path comes before the hung check: an asynchronous move to a hung window succeeds
    // at once and waits, while a synchronous one fails. The due time uses the window's delay as it
    // is now.
    if (flags & win::kSwpAsyncWindowPos) {
        impl_->pending.push_back(Pending{clock_->now() + w->async_delay, impl_->next_order++, w->handle,
                                         w->serial, false, 0, target});
        return {};
    }
    if (w->hung) return platform::Status::failure(kTimeout);
    if (!w->frozen) impl_->move(*w, target);
    return {};
}

// Has no result to report, so a fault or an unknown window simply means that nothing is queued.
void SimWindows::show_window_async(WindowHandle window, int command) {
    SIM_CALL("ShowWindowAsync", window);
    auto* w = impl_->find(window);
    if (fault || !w) return;
    impl_->pending.push_back(Pending{clock_->now() + w->async_delay, impl_->next_order++, w->handle,
                                     w->serial, true, command, {}});
}

MonitorHandle SimWindows::monitor_from_window(WindowHandle window) {
    SIM_CALL("MonitorFromWindow", window);
    auto* w = impl_->find(window);
    if (fault || !w) return 0;
    // Gives 0 when the frame touches no monitor, with no fallback to the primary one.
    auto* m = impl_->best_monitor(w->minimized ? w->normal : impl_->outer(*w));
    return m ? m->handle : 0;
}

MonitorHandle SimWindows::monitor_from_rect(const Rect& rect) {
    SIM_CALL("MonitorFromRect", 0);
    if (fault) return 0;
    auto* m = impl_->best_monitor(rect);
    return m ? m->handle : 0;
}

std::optional<window_migration::MonitorInfo> SimWindows::monitor_info(MonitorHandle monitor) {
    SIM_CALL("GetMonitorInfoW", 0);
    auto* m = impl_->monitor_by_handle(monitor);
    if (fault || !m) return std::nullopt;
    return window_migration::MonitorInfo{m->rect, Impl::work_of(*m)};
}

// Only takes the lock: it does not pump, call the hook or take injected faults.
std::uint32_t SimWindows::current_process_id() {
    std::lock_guard lock(impl_->mutex);
    return impl_->own_pid;
}

}  // namespace orvo::sim
