#include "quick_access/ui_startup.h"

#include "app/configuration.h"
#include "quick_access/page_model.h"

namespace orvo::quick_access {

Result<LoadedUiState, std::string> load_ui_state(QuickAccessWindow& window, const Storage& storage) {
    LoadedDrafts drafts = load_group_drafts(window, storage);
    auto path = app::display_overrides_path(*storage.environment);
    // Without an app-data folder the window still opens with no overrides;
    // saving one reports the missing folder then.
    if (!path) {
        LoadedUiState loaded{new_ui_state(std::move(drafts.drafts), drafts.active, {}), std::string()};
        rebuild_group_strip(window, *lock_group_drafts(loaded.state), drafts.active);
        return loaded;
    }
    auto overrides = app::load_display_overrides_file(*path, *storage.files);
    if (!overrides) return fail(overrides.error().display);
    if (overrides->warning) window.set_target_size_error(*overrides->warning);
    window.set_display_overrides_invalid(overrides->warning.has_value());
    LoadedUiState loaded{new_ui_state(std::move(drafts.drafts), drafts.active, std::move(overrides->overrides)),
                         *path};
    rebuild_group_strip(window, *lock_group_drafts(loaded.state), drafts.active);
    return loaded;
}

}  // namespace orvo::quick_access
