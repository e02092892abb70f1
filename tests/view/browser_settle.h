#pragma once

#include "tests/support/wait_for.h"
#include "view/browser/browser_view.h"
#include "view/browser/explorer_tree_view.h"

#include <gtest/gtest.h>

#include <QSignalSpy>

namespace dj::test {

// The tree publishes its first list a moment after the panel starts, and the
// list of the place it restores a moment later; lists chosen after replace them.
inline void settle(view::browser_view &browser)
{
    EXPECT_TRUE(waitFor([&] { return browser.treePositionRestored(); }));
    // The restored place's list follows within the tree's publishing pause, when it changed.
    QSignalSpy published(browser.tree(), &view::ExplorerTreeView::updateTracksTable);
    published.wait(600);
}

} // namespace dj::test
