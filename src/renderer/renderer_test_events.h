// Records what a renderer reports, for the renderer tests of both builds.
#pragma once

#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "renderer/renderer.h"

namespace orvo::renderer::testing {

// The callback may run on a renderer's thread while a test reads, so the list is used under the
// mutex.
struct Events {
    std::mutex mutex;
    std::vector<RendererEvent> list;
    // The function keeps a plain pointer to this object, which must therefore outlive each
    // renderer that was given it.
    RendererCallback callback() {
        return std::make_shared<const std::function<void(const RendererEvent&)>>([this](const RendererEvent& e) {
            std::lock_guard lock(mutex);
            list.push_back(e);
        });
    }
    int count(RendererEvent::Kind kind) {
        std::lock_guard lock(mutex);
        int n = 0;
        for (const auto& e : list) n += e.kind == kind;
        return n;
    }
    int rates() { return count(RendererEvent::Kind::FrameRate); }
    // Returns copies in order of arrival, so comparisons need no lock.
    std::vector<std::string> errors() {
        std::lock_guard lock(mutex);
        std::vector<std::string> out;
        for (const auto& e : list) {
            if (e.kind == RendererEvent::Kind::Error) out.push_back(e.message);
        }
        return out;
    }
};

}  // namespace orvo::renderer::testing
