// Accessible nodes that Qt Quick 6.4 cannot express from the markup: the
// own drop-down reports its value, its expandable and expanded state and an
// expand action, as a screen reader expects of a combo box; a busy area
// reports its range as a progress indicator without a value.
#pragma once

namespace orvo::ui {

// Installs the factory that gives these parts their nodes. Call once,
// before the first window exists: nodes are cached per item.
void install_accessible_items();

}  // namespace orvo::ui
