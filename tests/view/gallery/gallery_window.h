#pragma once

// A window of skin views laid out in a grid of captioned cells, fed through
// the hub like the engine would, saved as a picture for a person to look at.

#include "common/app_settings.h"
#include "common/audio_enum.h"
#include "common/engine_types.h"
#include "tests/view/skin_harness.h"
#include "view/window/dj_main_window.h"
#include "view/window/gui_view.h"
#include "view/window/dj_widget.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QGridLayout>
#include <QImage>
#include <QLabel>
#include <QPixmap>
#include <QStringList>
#include <QTabBar>
#include <QTest>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>
#include <functional>
#include <string>
#include <vector>

namespace dj::test {

// Where a widget sits, for a failure message: its class and the names of it
// and of its named ancestors, outermost first.
inline std::string widgetPath(const QWidget &widget)
{
    QStringList names;
    for (const QWidget *w = &widget; w; w = w->parentWidget()) {
        if (!w->objectName().isEmpty())
            names.prepend(w->objectName());
    }
    return (QLatin1String(widget.metaObject()->className()) + QLatin1Char(' ') + names.join(QLatin1Char('/')))
        .toStdString();
}

// Widgets that are shown yet meant to take no room: a placeholder fixed at
// zero size, the deck panel's tab bars, whose tabs are styled to nothing
// because its own selectors stand in for them, and a container whose every
// child is hidden (a sampler deck's time area).
inline bool takesNoRoomByDesign(const QWidget &widget)
{
    if (widget.maximumSize().isNull())
        return true;
    if (qobject_cast<const QTabBar *>(&widget) && widget.parentWidget()
        && (widget.parentWidget()->objectName() == QLatin1String("_deckTabWidget")
            || widget.parentWidget()->objectName() == QLatin1String("_trackTabWidget")))
        return true;
    const QList<QWidget *> children = widget.findChildren<QWidget *>(QString(), Qt::FindDirectChildrenOnly);
    return !children.isEmpty()
           && std::none_of(children.cbegin(), children.cend(), [](const QWidget *child) { return child->isVisible(); });
}

// No widget shown below root is zero pixels wide or high, but those
// takesNoRoomByDesign names: a control laid out to nothing cannot be seen or clicked.
inline void expectNoEmptyControl(const QWidget &root)
{
    for (const QWidget *widget : root.findChildren<QWidget *>()) {
        if (!widget->isVisible() || takesNoRoomByDesign(*widget))
            continue;
        EXPECT_FALSE(widget->width() == 0 || widget->height() == 0)
            << widgetPath(*widget) << " is " << widget->width() << " x " << widget->height();
    }
}

// Whether the layout's decks have their performance area, where grid edit
// shows: the Browser layout's small decks and the Prepare strip have none.
inline bool layoutShowsGridEdit(int index)
{
    return !view::layoutRows[size_t(index)].browser && index != view::DJMainWindow::prepareLayout;
}

// Checks that every deck whose performance area shows has its set-first-beat
// button shown, as grid edit shows it; returns how many are.
inline int expectSetFirstBeatShown(const QWidget &window)
{
    int shown = 0;
    for (const QWidget *area : window.findChildren<QWidget *>(QStringLiteral("_trackTabWidget"))) {
        if (!area->isVisible())
            continue;
        const QWidget *button = area->findChild<QWidget *>(QStringLiteral("hSetFirstBeat"));
        const bool visible = button && button->isVisible();
        EXPECT_TRUE(visible) << widgetPath(*area);
        shown += visible ? 1 : 0;
    }
    return shown;
}

// A caption above a control, in one cell of the gallery's grid.
struct Exhibit
{
    QString caption;
    QWidget *control;
};

class Gallery
{
public:
    explicit Gallery(int columns = 8)
        : m_columns(columns)
        , m_central(new QWidget)
        , m_grid(new QGridLayout(m_central))
    {
        m_central->setObjectName(QStringLiteral("gallery"));
        m_central->setStyleSheet(QStringLiteral("#gallery { background-color: #262626; }"
                                                "QLabel { color: #8c8c8c; font: 10px \"Roboto\"; }"));
        m_grid->setSpacing(10);
        m_grid->setContentsMargins(12, 12, 12, 12);
        harness.hub.setCentralWidget(m_central);
    }

    QWidget *parent() const { return m_central; }

    void section(const QString &title)
    {
        if (m_column != 0)
            nextRow();
        auto *label = new QLabel(title, m_central);
        label->setStyleSheet(QStringLiteral("color: #d0d0d0; font: bold 12px \"Roboto\";"));
        m_grid->addWidget(label, m_row++, 0, 1, m_columns);
    }

    template<typename View>
    View *add(const QString &caption, View *view, QSize size, int span = 1)
    {
        view->setFixedSize(size);
        auto *cell = new QWidget(m_central);
        auto *box = new QVBoxLayout(cell);
        box->setContentsMargins(0, 0, 0, 0);
        box->setSpacing(3);
        box->addWidget(new QLabel(caption, cell));
        view->setParent(cell);
        box->addWidget(view, 0, Qt::AlignLeft | Qt::AlignTop);
        box->addStretch(1);
        span = std::min(span, m_columns);
        if (m_column + span > m_columns)
            nextRow();
        m_grid->addWidget(cell, m_row, m_column, 1, span);
        m_column += span;
        exhibits.push_back({caption, view});
        return view;
    }

    // A picture of a view taken while the learn flag was set: the flag is
    // global, so the views that show it are drawn apart and shown as pictures.
    void addLearnPicture(const QString &caption, QWidget *view, QSize size)
    {
        view->setFixedSize(size);
        view->ensurePolished();
        app_settings::instance().learnModeActive = true;
        const QPixmap picture = view->grab();
        app_settings::instance().learnModeActive = false;
        delete view;
        auto *label = new QLabel(m_central);
        label->setPixmap(picture);
        add(caption, label, size);
    }

    // A picture of something that is no view of the window, such as an open popup list.
    void addPicture(const QString &caption, const QPixmap &picture)
    {
        auto *label = new QLabel(m_central);
        label->setPixmap(picture);
        add(caption, label, picture.size() / picture.devicePixelRatio());
    }

    // The view is wired to a hub of its own that hears no engine and no error.
    void keepQuiet(view::DJWidget *view) { m_quietViews.push_back(view); }

    void connectViews()
    {
        for (const Exhibit &exhibit : exhibits) {
            auto *view = qobject_cast<view::DJWidget *>(exhibit.control);
            if (!view)
                continue;
            const bool quiet = std::find(m_quietViews.begin(), m_quietViews.end(), view) != m_quietViews.end();
            view::connectSkinViews(view, quiet ? &m_quietHub : &harness.hub);
        }
    }

    // Shows the window, lets a few display ticks paint it and saves its picture.
    QImage showAndSave(const QString &title, const QString &path)
    {
        QWidget &window = harness.hub;
        window.setWindowTitle(title);
        window.show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(&window));
        for (int tick = 0; tick < 4; ++tick) {
            harness.tick();
            QCoreApplication::processEvents();
        }
        const QImage shot = window.grab().toImage();
        EXPECT_TRUE(shot.save(path)) << path.toStdString();
        return shot;
    }

    // Every exhibit lies inside the window, has room for its design size and
    // draws something other than one flat colour, unless mayBeBlank says otherwise.
    void expectDrawnWhole(const QImage &shot, const std::function<bool(const Exhibit &)> &mayBeBlank = {}) const
    {
        QWidget &window = const_cast<view::GUIView &>(harness.hub);
        expectNoEmptyControl(window);
        const qreal ratio = shot.devicePixelRatio();
        for (const Exhibit &exhibit : exhibits) {
            SCOPED_TRACE(exhibit.caption.toStdString());
            const QRect area(exhibit.control->mapTo(&window, QPoint(0, 0)), exhibit.control->size());
            EXPECT_TRUE(window.rect().contains(area));
            const QSize hint = exhibit.control->sizeHint();
            if (hint.isValid()) {
                EXPECT_LE(hint.width(), area.width());
                EXPECT_LE(hint.height(), area.height());
            }
            if (mayBeBlank && mayBeBlank(exhibit))
                continue;
            const QRect pixels(area.topLeft() * ratio, area.size() * ratio);
            EXPECT_FALSE(isOneColour(shot.copy(pixels)));
        }
    }

    static bool isOneColour(const QImage &image)
    {
        const QRgb first = image.pixel(0, 0);
        for (int y = 0; y < image.height(); ++y) {
            for (int x = 0; x < image.width(); ++x) {
                if (image.pixel(x, y) != first)
                    return false;
            }
        }
        return true;
    }

    SkinHarness harness;
    std::vector<Exhibit> exhibits;

private:
    void nextRow()
    {
        ++m_row;
        m_column = 0;
    }

    const int m_columns;
    QWidget *m_central;
    QGridLayout *m_grid;
    view::GUIView m_quietHub;
    std::vector<view::DJWidget *> m_quietViews;
    int m_row = 0;
    int m_column = 0;
};

// The recorder's progress, the processor load, the battery and the master's and
// decks' levels, some of them past full.
inline void feedLevelsAndProgress(SkinHarness &h)
{
    AudioEncodeData encoding;
    encoding.state = 1;
    encoding.percent = 40;
    h.property(AUDIO_ENCODE_PROGRESS, 0, encoding);

    VisualsSource levels;
    levels.load = 0.35f;
    levels.battery = 0.65f;
    const float left[5] = {0.55f, 0.45f, 1.0f, 1.4f, 0.0f};
    const float right[5] = {0.8f, 0.45f, 1.0f, 1.2f, 0.0f};
    std::copy(std::begin(left), std::end(left), levels.left);
    std::copy(std::begin(right), std::end(right), levels.right);
    h.engine.emitVisuals(levels);
}

// A track's overview: a quiet intro, a bass-heavy body, a bright breakdown.
inline QByteArray trackOverview()
{
    constexpr int columns = 1024;
    QByteArray bytes(columns * 8, '\0');
    for (int c = 0; c < columns; ++c) {
        const bool breakdown = c > 600 && c < 700;
        const double envelope = (c < 60 ? c / 60.0 : 1.0) * (breakdown ? 0.35 : 0.8) * (0.75 + 0.25 * std::sin(c * 0.9));
        const int upper = int(32767.5 + envelope * 32767);
        const int lower = int(32767.5 - envelope * 30000);
        bytes[4 * c] = char(upper & 0xff);
        bytes[4 * c + 1] = char(upper >> 8);
        bytes[4 * c + 2] = char(lower & 0xff);
        bytes[4 * c + 3] = char(lower >> 8);
        const int bands[4] = {breakdown ? 60 : 230, breakdown ? 120 : 90, breakdown ? 230 : 50, 230};
        for (int b = 0; b < 4; ++b)
            bytes[4 * columns + 4 * c + b] = char(bands[b]);
    }
    return bytes;
}

// The engine's reports of a track loaded on deck 1 whose tempo and key are analysed.
inline void loadAnalysedTrack(SkinHarness &h, const QString &track, double bpm, int key)
{
    h.property(AUDIO_TRACK_OPENED, 1, track);
    AUDIOBPMResults tempo;
    tempo.bpm = bpm;
    tempo.path = track;
    h.property(AUDIO_BPM_RESULTS, 1, tempo);
    h.property(AUDIO_MASTER_BPM, 1, bpm);
    AUDIOKeyResults keyResults;
    keyResults.key = key;
    keyResults.path = track;
    h.property(AUDIO_KEY_RESULTS, 1, keyResults);
}

} // namespace dj::test
