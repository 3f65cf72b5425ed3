/*
 * Reads the active displays, turning a failed read into the app's Error.
 */
#include "app/displays.h"

namespace orvo::app {

DisplayList list_displays() {
    auto displays = display::read_displays(true);
    if (!displays) return fail(display_error(displays.error()));
    return std::move(*displays);
}

}  // namespace orvo::app
