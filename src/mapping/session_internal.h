// Small helpers shared by the start, the topology bring-up and the stop.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "mapping/mapping_errors.h"
#include "mapping/mapping_event.h"
#include "mapping/session.h"

namespace orvo::mapping {

// The start and the stop reach a session's state through this.
struct SessionAccess {
    static MappingSession::State& state(MappingSession& session) { return session.state_; }
};

// The mirror target of a route; nothing for a stream-only route.
inline std::optional<std::string_view> mirror_target(const config::MappingRoute& route) {
    if (const auto* mirror = std::get_if<config::MirrorRoute>(&route)) return std::string_view(mirror->target);
    return std::nullopt;
}

inline void send_progress(const MappingEventSink& sink, std::string text) {
    sink(MappingEvent{MappingEvent::TopologyProgress{std::move(text)}});
}

inline void send_group_ready(const MappingEventSink& sink, const GroupSession& g) {
    MappingEvent::GroupReady ready;
    ready.group_id = g.group_id;
    ready.rotation = g.rotation;
    ready.mode = g.mode;
    ready.virtual_display_id = g.virtual_display_id;
    ready.virtual_device = g.virtual_device;
    ready.target_id = g.target_id;
    ready.stream_host_id = g.stream_host_id;
    sink(MappingEvent{std::move(ready)});
}

// The renderer's callback for one group: its events become the group's
// FrameRate and RendererError events.
inline renderer::RendererCallback renderer_callback_for(const MappingEventSink& sink, std::uint32_t group_id) {
    auto group_sink = group_renderer_sink(sink, group_id);
    return std::make_shared<const std::function<void(const renderer::RendererEvent&)>>(
        [group_sink = std::move(group_sink)](const renderer::RendererEvent& event) {
            if (event.kind == renderer::RendererEvent::Kind::FrameRate) {
                group_sink(RendererEvent{RendererEvent::FrameRate{event.fps}});
            } else {
                group_sink(RendererEvent{RendererEvent::Error{event.message}});
            }
        });
}

}  // namespace orvo::mapping
