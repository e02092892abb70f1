#pragma once

#include "browser/browser_tree_item.h"
#include "tests/dbase/library_fixture.h"

namespace dj::test {

// A fresh library whose folder listings are never answered, for the tests of
// the browser tree.
class QuietTreeTest : public LibraryTest
{
protected:
    void SetUp() override
    {
        LibraryTest::SetUp();
        openLibrary();
        dbase::BrowserTreeItem::setListingQueue([](const QString &, QDir::Filters, QDir::SortFlags,
                                                   const QStringList &) {});
    }
    void TearDown() override
    {
        dbase::BrowserTreeItem::setListingQueue(nullptr);
        LibraryTest::TearDown();
    }
};

} // namespace dj::test
