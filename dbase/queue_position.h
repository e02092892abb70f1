#pragma once

namespace dj::dbase {

// Where a worker reads its queue: in order from the front, sent to one item
// out of turn by a repeated request and then back to where it was.
class QueuePosition
{
public:
    // The index of the item to take out of a queue of `size` (> 0) items; the
    // caller removes it, so the item after it moves into its place.
    int take(int size)
    {
        if (m_next < 0 || m_next >= size)
            m_next = 0;
        const int taken = m_next;
        if (m_resume > taken)
            --m_resume; // the place to go back to moved up with the items after the one taken
        if (m_resume >= 0) {
            m_next = m_resume;
            m_resume = -1;
        }
        return taken;
    }
    // Reads the item at index next (-1: from the front); with comeBack the
    // reading then goes back to the present position.
    void jumpTo(int index, bool comeBack)
    {
        if (comeBack)
            m_resume = m_next;
        m_next = index;
    }
    // New items went to the front: read them first.
    void toFront() { m_next = 0; }

private:
    int m_next = 0;
    int m_resume = -1; // -1: none
};

} // namespace dj::dbase
