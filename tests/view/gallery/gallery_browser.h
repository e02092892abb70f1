#pragma once

// The browser panel on the tests' hub, shown at a place of the screen and
// settled, for the gallery pictures of its pages.

#include "tests/view/browser_settle.h"
#include "tests/view/skin_harness.h"
#include "view/browser/browser_view.h"

#include <gtest/gtest.h>

#include <QRect>
#include <QTest>

namespace dj::test {

struct GalleryBrowser
{
    explicit GalleryBrowser(const QRect &geometry)
    {
        browser.connect_to_view(&harness.hub);
        browser.setGeometry(geometry);
        browser.show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(&browser));
        settle(browser);
    }

    SkinHarness harness;
    view::browser_view browser{nullptr, QStringLiteral("default;Roboto,9,-1,5,50,0,0,0,0,0;#000000")};
};

} // namespace dj::test
