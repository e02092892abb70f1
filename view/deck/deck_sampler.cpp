#include "view/deck/deck_sampler.h"

#include <algorithm>

namespace dj::view {

deckSampler::deckSampler(QWidget *parent)
    : QWidget(parent)
{
}

void deckSampler::set_pages(int currentPage, int pageCount)
{
    m_pageCount = std::clamp(pageCount, 1, 4);
    m_currentPage = std::clamp(currentPage, 0, m_pageCount - 1);
}

} // namespace dj::view
