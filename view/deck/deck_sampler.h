#pragma once

#include <QWidget>

namespace dj::view {

// The sampler grid of a deck panel's SAMPLER page. For now it holds the page
// arrangement the engine reports; the slot widgets that fill its layout are
// still to come.
class deckSampler : public QWidget
{
    Q_OBJECT
public:
    explicit deckSampler(QWidget *parent);

    // The count is kept within 1-4; the current page waits for the slots.
    void set_pages(int currentPage, int pageCount);
    int page_count() const { return m_pageCount; }

private:
    int m_pageCount = 1;
};

} // namespace dj::view
