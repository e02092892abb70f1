#include "view/window/first_frame.h"

#include "platform/memory_population.h"

#include <QBackingStore>
#include <QCoreApplication>
#include <QEvent>
#include <QImage>
#include <QWidget>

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

void prepareBackingStore(QWidget *window)
{
    QBackingStore *store = window->backingStore();
    if (!store)
        return;
    // The size the first paint asks for; asking again then changes nothing.
    store->resize(window->size());
    if (const auto *image = dynamic_cast<const QImage *>(store->paintDevice()))
        platform::populateForWriting(image->constBits(), std::size_t(image->sizeInBytes()));
}

} // namespace dj::view
