// What a running mapping session reports to whoever started it, and the
// sink it reports through. Events are delivered synchronously on the thread
// that produces them: topology progress and group ready on the start's
// thread, frame rates on a draw worker, renderer errors on a renderer
// thread, so a sink is called from several threads at once.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <variant>

#include "config/geometry.h"
#include "config/plan.h"

namespace orvo::mapping {

// What one group's renderer reports.
struct RendererEvent {
    struct FrameRate {
        std::uint32_t fps = 0;
    };
    // The renderer thread has ended with this error.
    struct Error {
        std::string message;
    };
    std::variant<FrameRate, Error> value;
};

struct MappingEvent {
    // Sent once per group, in plan order, once every group is up.
    struct GroupReady {
        std::uint32_t group_id = 0;
        config::Rotation rotation = config::Rotation::Deg0;
        config::VirtualMode mode;
        std::string virtual_display_id;  // the virtual monitor's id
        std::string virtual_device;      // its GDI device name
        std::optional<std::string> target_id;       // absent: stream only
        std::optional<std::string> stream_host_id;
    };
    struct FrameRate {
        std::uint32_t group_id = 0;
        std::uint32_t fps = 0;
    };
    struct RendererError {
        std::uint32_t group_id = 0;
        std::string message;
    };
    struct TopologyProgress {
        std::string text;
    };
    std::variant<GroupReady, FrameRate, RendererError, TopologyProgress> value;
};

// A shared, reference-counted callable taking events by value; copies share
// one callable. It must be safe to call from several threads at once.
// A default-made sink drops every event.
class MappingEventSink {
public:
    MappingEventSink() = default;
    template <class F>
        requires std::invocable<F&, MappingEvent>
    explicit MappingEventSink(F callable)
        : fn_(std::make_shared<const std::function<void(MappingEvent)>>(std::move(callable))) {}

    void operator()(MappingEvent event) const {
        if (fn_) (*fn_)(std::move(event));
    }
    explicit operator bool() const { return fn_ != nullptr; }
    // How many references share the callable (tests check releases).
    long use_count() const { return fn_.use_count(); }

private:
    std::shared_ptr<const std::function<void(MappingEvent)>> fn_;
};

// The callback a renderer reports through.
using RendererCallback = std::function<void(RendererEvent)>;

// One mirror group's renderer callback: holds a reference to the session's
// sink and turns each RendererEvent into the group's FrameRate or
// RendererError event. Dropping it drops the reference.
RendererCallback group_renderer_sink(MappingEventSink sink, std::uint32_t group_id);

}  // namespace orvo::mapping
