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
}

} // namespace dj::view
