// Accessible nodes that Qt Quick 6.4 cannot express from the markup: the
// own drop-down reports its value, its expandable and expanded state and an
// expand action, as a screen reader expects of a combo box.
#pragma once

namespace orvo::ui {

// Installs the factory that gives every own drop-down its node. Call once,
// before the first window exists: nodes are cached per item.
void install_accessible_items();

}  // namespace orvo::ui
