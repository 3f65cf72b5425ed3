/*
 * Tags what one renderer reports with its group's id and forwards it to the session's sink on the
 * calling thread, and gives device errors their stage.
 */
#include "mapping/mapping_event.h"

#include "mapping/mapping_errors.h"

namespace orvo::mapping {

RendererCallback group_renderer_sink(MappingEventSink sink, std::uint32_t group_id) {
    // The sink is moved into the closure, so a callback adds one reference, not two.
    return [sink = std::move(sink), group_id](RendererEvent event) {
        if (auto* rate = std::get_if<RendererEvent::FrameRate>(&event.value)) {
            sink(MappingEvent{MappingEvent::FrameRate{group_id, rate->fps}});
        } else if (auto* error = std::get_if<RendererEvent::Error>(&event.value)) {
            sink(MappingEvent{MappingEvent::RendererError{group_id, std::move(error->message)}});
        }
    };
}

MappingError from_windows_error(const virtual_display::WindowsError& error) {
    return with_stage(stage::device, error.message());
}

}  // namespace orvo::mapping
