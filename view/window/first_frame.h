#pragma once

class QWidget;

namespace dj::view {

// Delivers the posted layout requests until none is left, so that a window
// just shown draws its first frame with every panel in its final place.
// Each pass settles one more nesting level of panels; settled after the
// first frame instead, they would move and draw the window a second time.
void settlePostedLayouts();

// Sizes a shown window's backing store and makes its memory present in one
// go, before the first frame draws into it page by page.
void prepareBackingStore(QWidget *window);

} // namespace dj::view
