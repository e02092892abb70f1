#pragma once

#include "common/engine_types.h"
#include "tests/support/wait_for.h"
#include "tests/view/skin_harness.h"
#include "view/visuals/cover_provider.h"
#include "view/visuals/visual_view.h"

#include <QCoreApplication>
#include <QHash>
#include <QImage>
#include <QSet>
#include <QVector>
#include <QWindow>

namespace dj::test {

// The library's side of covers: which tracks it holds, the covers its cache
// has, and the requests it was given. Answers go out when the test says so.
class FakeCoverProvider : public view::CoverProvider
{
public:
    FakeCoverProvider() { view::setCoverProvider(this); }
    ~FakeCoverProvider() override { view::setCoverProvider(nullptr); }

    bool holdsTrack(const QString &path) const override { return held.contains(path); }
    QImage cachedCover(const QString &path, QSize size) const override
    {
        const QImage cover = cache.value(path);
        return cover.isNull() ? cover : cover.scaled(size);
    }
    void requestCover(const QString &path, QSize size, const QVariant &) override { requests.append({path, size}); }

    struct Request
    {
        QString path;
        QSize size;
    };
    QSet<QString> held;
    QHash<QString, QImage> cache;
    QVector<Request> requests;
};

// A visual view at a panel's size, wired to a hub and a fake engine.
class VisualRig
{
public:
    explicit VisualRig(const QString &definition, QSize size = QSize(100, 20))
        : view(nullptr, definition)
    {
        view.setFixedSize(size);
        view.connect_to_view(&harness.hub);
        QObject::connect(&view, &view::visual_view::do_action, &view,
                         [this](UIActionEnum a, int c, const control_value &v) { sent.append({a, c, v}); });
    }

    template<typename T>
    void report(AUDIOEnum code, int channel, const T &value)
    {
        harness.property(code, channel, value);
    }
    void positionOf(int deck, double seconds)
    {
        AudioSongPos positions;
        positions.deckPositions[deck - 1] = seconds;
        harness.engine.emitPositions(positions);
    }
    // Shows the view and lets the ticks below be the only repaint trigger.
    void showForTicks()
    {
        stopDisplayTimer(harness);
        view.show();
        EXPECT_TRUE(waitFor([&] { return view.windowHandle() && view.windowHandle()->isExposed(); }));
        harness.tick();
        QCoreApplication::processEvents();
    }
    // What the view paints, over nothing: a view that leaves its background stays transparent there.
    QImage drawn()
    {
        QImage image(view.size(), QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::transparent);
        view.render(&image, QPoint(), QRegion(), QWidget::DrawChildren);
        return image;
    }

    SkinHarness harness;
    view::visual_view view;
    QVector<SentAction> sent;
};

inline VisualsSource visualsRecord()
{
    VisualsSource v;
    v.load = 0.42f;
    v.battery = 0.8f;
    const float left[5] = {0.1f, 0.2f, 0.3f, 0.4f, 0.5f};
    const float right[5] = {0.6f, 0.7f, 0.8f, 0.9f, 1.0f};
    const float beats[4] = {0.11f, 0.22f, 0.33f, 0.44f};
    std::copy(std::begin(left), std::end(left), v.left);
    std::copy(std::begin(right), std::end(right), v.right);
    std::copy(std::begin(beats), std::end(beats), v.extra);
    return v;
}

inline VisualsSource levels(float left, float right)
{
    VisualsSource v;
    std::fill(std::begin(v.left), std::end(v.left), left);
    std::fill(std::begin(v.right), std::end(v.right), right);
    return v;
}

inline AudioCue cue(int number, int type, float loopLength = 0.0f, bool active = false)
{
    AudioCue c;
    c.number = number;
    c.type = type;
    c.loopLength = loopLength;
    c.active = active;
    return c;
}

inline AUDIOLength trackLength(double seconds, const QString &path = QString(), qint64 fetchCover = 0)
{
    AUDIOLength length;
    length.length = seconds;
    length.name = path;
    length.fromSampler = fetchCover;
    return length;
}

// Near enough to a colour for an antialiased or scaled drawing.
inline bool near(const QColor &drawn, const QColor &expected, int tolerance = 24)
{
    return std::abs(drawn.red() - expected.red()) <= tolerance && std::abs(drawn.green() - expected.green()) <= tolerance
           && std::abs(drawn.blue() - expected.blue()) <= tolerance;
}

} // namespace dj::test
