// The controller's plain C++ view of the Quick Access root window and of the
// tray icon: one typed getter and setter per property and one installer
// (`on_<callback>`) per callback, generated from window_properties.h.
//
// The toolkit's side binds to it: it shows a property when the change
// listener reports it, writes a user's edit back with `accept_user_value`
// (which reports nothing, so it cannot loop back), and calls `invoke_<name>`
// when the user acts. A write by the controller never fires a callback.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string_view>
#include <thread>
#include <utility>
#include <variant>
#include <vector>

#include "common/geometry.h"
#include "config/app_config.h"
#include "quick_access/session_state.h"
#include "quick_access/window_properties.h"

namespace orvo::quick_access {

using PropertyValue =
    std::variant<prop::Bool, prop::Int, prop::String, prop::StringList, prop::IntList>;

template <class Arg>
struct CallbackHandlerOf {
    using type = std::function<void(Arg)>;
};
template <>
struct CallbackHandlerOf<prop::None> {
    using type = std::function<void()>;
};
template <class Arg>
using CallbackHandler = typename CallbackHandlerOf<Arg>::type;

// What the controller asks of the toolkit's native window.
class WindowHost {
public:
    virtual ~WindowHost() = default;
    virtual bool visible() = 0;
    virtual void show() = 0;
    virtual void hide() = 0;
    // The window's size in physical pixels.
    virtual std::pair<std::int32_t, std::int32_t> physical_size() = 0;
    // Moves the window's top-left corner to a physical screen position.
    virtual void move_to(std::int32_t x, std::int32_t y) = 0;
    virtual void request_redraw() = 0;
    // Renders the window off screen once (the image is discarded).
    virtual void render_snapshot() = 0;
    // Whether the toolkit's native window exists: made as the window is
    // first shown, gone with the window.
    virtual bool has_native_window() = 0;
    // The native window handle as an integer (HWND), 0 when there is none.
    // Never makes the native window.
    virtual std::uintptr_t native_handle() = 0;
};

// A window that is never shown: the view's host until the toolkit sets one.
class DetachedWindowHost final : public WindowHost {
public:
    bool visible() override { return false; }
    void show() override {}
    void hide() override {}
    std::pair<std::int32_t, std::int32_t> physical_size() override { return {384, 544}; }
    void move_to(std::int32_t, std::int32_t) override {}
    void request_redraw() override {}
    void render_snapshot() override {}
    bool has_native_window() override { return false; }
    std::uintptr_t native_handle() override { return 0; }
};

// The page's inputs as they stood when the page was last filled from its
// draft or committed into it, with what the draft held then. A commit takes
// from the page only what differs from this: the page shows some stored
// values rounded (a diagonal to one decimal, a ratio as the nearest listed
// one) or not at all (a mirror group's preferred refresh).
struct GroupDraft;

struct PageBaseline {
    std::optional<std::string> target_id;  // the id of the target row shown
    std::optional<config::ReferenceSource> reference;  // the reference shown
    // Whether the draft holds what the drop-downs show (not a stand-in for
    // a display that is gone, nor a first row shown for no choice at all).
    bool target_held = false;
    bool reference_held = false;
    std::string stream_width_text, stream_height_text, stream_diagonal_text, stream_refresh_text;
    std::int32_t stream_ratio_index = 0, stream_orientation_index = 0;
    std::int32_t sizing_strategy_index = 0;
    std::optional<config::SizingRequest> sizing;  // the draft's
    std::optional<config::AspectRatio> stream_aspect_ratio;  // the draft's unlisted one
    // The manual inputs as they were last filled or taken, and the geometry
    // they show: a reference picked away and back finds it again.
    std::string reference_width_text, reference_height_text, reference_diagonal_text;
    std::int32_t reference_ratio_index = 0, reference_orientation_index = 0;
    std::optional<config::DisplayGeometry> manual_geometry;
    // The draft's route and kept mirror refresh, which the page cannot show.
    bool stream_only = false;
    std::optional<std::uint32_t> mirror_refresh_millihz;
};

// What the controller keeps about the page next to its properties: which
// draft the page was last filled for, whether a drop-down shows a stand-in
// because the draft's saved display is not offered, and what the page held
// when filled.
struct PageMarks {
    std::optional<std::uint32_t> filled_draft_id;
    // The groups' ids in the order the strip shows their cards: a card's
    // index names the group it showed.
    std::vector<std::uint32_t> strip_ids;
    bool target_stand_in = false;
    bool reference_stand_in = false;
    PageBaseline baseline;
    // The draft as stored when the page was filled or last committed: what
    // the editors' previews apply an edit to.
    std::shared_ptr<const GroupDraft> filled_draft;
    // A ratio was picked on a sub-page since it was filled: an unlisted
    // stored ratio shown as its nearest row gives way, even to that row.
    bool stream_ratio_picked = false;
    bool reference_ratio_picked = false;
};

template <class PropertyEnum>
class ViewBase {
public:
    using ChangeListener = std::function<void(PropertyEnum)>;

    ViewBase() : ui_thread_(std::this_thread::get_id()) {}
    ViewBase(const ViewBase&) = delete;
    ViewBase& operator=(const ViewBase&) = delete;

    // The thread that created the view: the only one that may use it.
    std::thread::id ui_thread() const { return ui_thread_; }
    // Called after every controller write that changed a value.
    void set_change_listener(ChangeListener listener) { listener_ = std::move(listener); }

protected:
    template <class T>
    void assign(T& slot, T value, PropertyEnum property) {
        if (slot == value) return;
        slot = std::move(value);
        if (listener_) listener_(property);
    }

private:
    std::thread::id ui_thread_;
    ChangeListener listener_;
};

#define ORVO_VIEW_ENUM(name, ...) name,
#define ORVO_VIEW_PROPERTY(name, type, def)                                   \
public:                                                                       \
    const prop::type& name() const { return name##_; }                        \
    void set_##name(prop::type value) {                                       \
        assign(name##_, std::move(value), Property::name);                    \
    }                                                                         \
                                                                              \
private:                                                                      \
    prop::type name##_ = def;
#define ORVO_VIEW_CALLBACK(name, arg)                                         \
public:                                                                       \
    void on_##name(CallbackHandler<prop::arg> handler) { name##_handler_ = std::move(handler); } \
    template <class... A>                                                     \
    void invoke_##name(A... args) const {                                     \
        if (auto handler = name##_handler_) handler(args...);                 \
    }                                                                         \
                                                                              \
private:                                                                      \
    CallbackHandler<prop::arg> name##_handler_;

enum class RootProperty { ORVO_QUICK_ACCESS_PROPERTIES(ORVO_VIEW_ENUM) };
enum class RootCallback { ORVO_QUICK_ACCESS_CALLBACKS(ORVO_VIEW_ENUM) };
enum class TrayProperty { ORVO_TRAY_PROPERTIES(ORVO_VIEW_ENUM) };
enum class TrayCallback { ORVO_TRAY_CALLBACKS(ORVO_VIEW_ENUM) };

// The generic form of a table row, for the toolkit's binding and its checks.
struct PropertyInfo {
    std::string_view name;
    std::string_view type;  // "Bool", "Int", "String", "StringList", "IntList"
    PropertyValue default_value;
};
struct CallbackInfo {
    std::string_view name;
    std::string_view argument;  // "None" or "Int"
};

// `QuickAccessWindow`.
class QuickAccessWindow : public ViewBase<RootProperty>,
                          public std::enable_shared_from_this<QuickAccessWindow> {
public:
    using Property = RootProperty;
    using Callback = RootCallback;

    static std::span<const PropertyInfo> properties();
    static std::span<const CallbackInfo> callbacks();
    static std::optional<Property> find_property(std::string_view name);

    PropertyValue get(Property property) const;
    // A controller write by value; false when the value's type is not the
    // property's.
    bool set(Property property, PropertyValue value);
    // A user's edit coming from the toolkit: stored without reporting it.
    bool accept_user_value(Property property, PropertyValue value);
    // Fires the callback with its argument (ignored for callbacks without).
    void invoke(Callback callback, prop::Int argument = 0) const;

    WindowHost& host() { return *host_; }
    void set_host(WindowHost* host) { host_ = host ? host : &detached_; }

    PageMarks& page_marks() { return marks_; }
    const PageMarks& page_marks() const { return marks_; }

    // The session's state this window shows: the one value the session
    // keeps beside the drafts (`UiState::session`), reached from here by
    // the page's code. Its properties are written from it, not read.
    SessionState& session() { return *session_; }
    const SessionState& session() const { return *session_; }
    const std::shared_ptr<SessionState>& session_handle() const { return session_; }

    // Shown but not raised yet: until the raise has run, the foreground
    // window is still the one the user clicked from (the taskbar's).
    bool raise_pending() const { return raise_pending_; }
    void set_raise_pending(bool pending) { raise_pending_ = pending; }

    // When the auto-hide last hid the window (by the timers' time), until
    // the window is shown or hidden otherwise.
    std::optional<std::chrono::milliseconds> auto_hidden_at() const { return auto_hidden_at_; }
    void set_auto_hidden_at(std::optional<std::chrono::milliseconds> at) { auto_hidden_at_ = at; }

    // What the window was last placed next to: the tray icon's rectangle,
    // or the cursor's when the shell gave none.
    std::optional<Rect> flyout_anchor() const { return flyout_anchor_; }
    void set_flyout_anchor(std::optional<Rect> anchor) { flyout_anchor_ = anchor; }

    ORVO_QUICK_ACCESS_PROPERTIES(ORVO_VIEW_PROPERTY)
    ORVO_QUICK_ACCESS_CALLBACKS(ORVO_VIEW_CALLBACK)

private:
    bool store(Property property, PropertyValue value, bool report);

    DetachedWindowHost detached_;
    WindowHost* host_ = &detached_;
    PageMarks marks_;
    std::shared_ptr<SessionState> session_ = std::make_shared<SessionState>();
    bool raise_pending_ = false;
    std::optional<std::chrono::milliseconds> auto_hidden_at_;
    std::optional<Rect> flyout_anchor_;
};

// `TrayMenu`.
class TrayMenu : public ViewBase<TrayProperty>, public std::enable_shared_from_this<TrayMenu> {
public:
    using Property = TrayProperty;
    using Callback = TrayCallback;

    static std::span<const PropertyInfo> properties();
    static std::span<const CallbackInfo> callbacks();

    PropertyValue get(Property property) const;
    bool set(Property property, PropertyValue value);
    void invoke(Callback callback) const;

    // "ORVO · " followed by the status text.
    std::string tooltip() const;

    ORVO_TRAY_PROPERTIES(ORVO_VIEW_PROPERTY)
    ORVO_TRAY_CALLBACKS(ORVO_VIEW_CALLBACK)

};

#undef ORVO_VIEW_PROPERTY
#undef ORVO_VIEW_CALLBACK

}  // namespace orvo::quick_access
