#include "view/window/layout_settling.h"

#include <QCoreApplication>
#include <QEvent>

namespace dj::view {

namespace {

// A bound on the passes; the main window's panels nest about a dozen deep.
constexpr int kMaxPasses = 32;

// Counts the layout requests delivered while it lives.
class LayoutRequestCount : public QObject
{
public:
    LayoutRequestCount() { QCoreApplication::instance()->installEventFilter(this); }
    ~LayoutRequestCount() override { QCoreApplication::instance()->removeEventFilter(this); }

    int count = 0;

protected:
    bool eventFilter(QObject *, QEvent *event) override
    {
        if (event->type() == QEvent::LayoutRequest)
            ++count;
        return false;
    }
};

} // namespace

void settlePostedLayouts()
{
    LayoutRequestCount requests;
    for (int pass = 0; pass < kMaxPasses; ++pass) {
        requests.count = 0;
        QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
        if (requests.count == 0)
            break;
    }
}

} // namespace dj::view
