#pragma once

class QGridLayout;
class QWidget;

namespace dj::view {

class Prepare;

// The performance pages of a deck panel, in page order.
enum PerformancePage { HotCuePage, LoopRollPage, SlicerPage, BeatJumpPage };

// Fills one performance page of a deck panel: a row of the four page
// selectors over the page's eight pads.
void build_performance_page(int deck, PerformancePage page, QGridLayout *grid);
// Fills the hot cue group of a deck's preparation strip with its eight pads.
void build_strip_pads(int deck, Prepare *prepare);

} // namespace dj::view
