#pragma once

#include <array>

class QGridLayout;
class QWidget;

namespace dj::view {

class Prepare;

// Fills a deck panel's four performance pages (hot cue, loop roll, slicer,
// beat jump): on each page a row of four page selectors over eight pads, and,
// when the deck has a preparation strip, that strip's eight hot cue pads.
void build_performance_pads(int deck, const std::array<QGridLayout *, 4> &pages, Prepare *prepare);

} // namespace dj::view
