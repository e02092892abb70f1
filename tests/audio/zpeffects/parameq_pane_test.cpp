// The parametric EQ's settings pane and its response graph: how the pane is
// filled and shared, what its controls reach, and what the graph shows.

#include "audio/zpeffects/equalizer_graph_widget.h"
#include "audio/zpeffects/float_triple_slider.h"
#include "audio/zpeffects/zpfilter_parameq.h"
#include "tests/audio/zpeffects/filter_test_support.h"
#include "tests/support/run_in_thread.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QImage>
#include <QLabel>
#include <QPushButton>
#include <QThread>

#include <gtest/gtest.h>

#include <memory>

namespace dj::audio {
namespace {

// A template filter made by the factory, loaded from an effect file's element.
std::unique_ptr<ZPFilterPramEQ> templateFilter(const QString &xml)
{
    // Type 4 is the parametric EQ, which is what makes the static_cast valid. The element is
    // loaded before a test asks for the pane, so the pane is first filled from these values.
    std::unique_ptr<ZPFilterPramEQ> filter(
        static_cast<ZPFilterPramEQ *>(ZPFilterBase::CreateFilterInstance(4, 44100.0f, 2)));
    test::loadXml(*filter, xml);
    return filter;
}

// The caller owns the copy. A duplicate has the type of its source, so the cast holds as in
// templateFilter.
std::unique_ptr<ZPFilterPramEQ> copyOf(ZPFilterPramEQ &filter)
{
    return std::unique_ptr<ZPFilterPramEQ>(
        static_cast<ZPFilterPramEQ *>(ZPFilterBase::DuplicateFilterInstance(&filter)));
}

// The gain fills %1 and the frequency %2, although %2 stands first in the text: arg() replaces the
// lowest number left, not the next one in reading order.
QString peakXml(float gain, float frequency = 1000.0f)
{
    return QStringLiteral("<filter eq-type=\"9\" enabled=\"1\" noise-addition=\"1\"><paramFC value=\"%2\"/>"
                          "<paramQ value=\"1\"/><paramGain value=\"%1\"/></filter>")
        .arg(double(gain))
        .arg(double(frequency));
}

template <typename Widget>
Widget *control(QWidget *pane, const char *name)
{
    Widget *widget = pane->findChild<Widget *>(QLatin1String(name));
    // A missing control fails the test by name, but EXPECT does not stop it and the null pointer
    // is still returned. A renamed control therefore shows here first, before the caller uses the
    // pointer.
    EXPECT_NE(widget, nullptr) << name;
    return widget;
}

EqualizerGraphWidget *graphOf(QWidget *pane)
{
    return control<EqualizerGraphWidget>(pane, "_graphWidget");
}

QString labelText(QWidget *pane, const char *name)
{
    return control<QLabel>(pane, name)->text();
}

// Emits a slider row's change as the user's drag would.
void moveSlider(QWidget *pane, const char *name, float value, float min, float max)
{
    // The signal is looked up by name, so the argument types have to match its declaration
    // exactly. Pane and test share a thread, so the receivers have run by the time this returns.
    // The slider's own position and limits are not set here.
    QMetaObject::invokeMethod(control<FloatTripleSlider>(pane, name), "signalChangeValue", Q_ARG(float, value),
                              Q_ARG(float, min), Q_ARG(float, max), Q_ARG(int, 1),
                              Q_ARG(QVector<QPointF>, QVector<QPointF>()));
}

// Counts of the graph's colours in a rendered picture.
struct Colours
{
    // Red is the response curve, blue the level lines and green the cutoff line.
    int red = 0;
    int blue = 0;
    int green = 0;
    int darkInLegendStrip = 0; // the legend's text, in the top rows
    int blueLeft = 0;          // blue in the left tenth (the level lines' span)
};

// A pixel tinted mostly by one channel over white, antialiased edges included.
bool tinted(QRgb pixel, int (*channel)(QRgb))
{
    // The average of the other two channels must be at least 60 below the chosen one. White fails
    // (255 against 255), black fails the 120 limit, and a red line at half cover, about (255, 128,
    // 128), passes.
    const int others = qRed(pixel) + qGreen(pixel) + qBlue(pixel) - channel(pixel);
    return channel(pixel) > 120 && others / 2 < channel(pixel) - 60;
}

Colours render(EqualizerGraphWidget *graph)
{
    // The counts the tests compare against, such as 300 red pixels, belong to this fixed size of
    // 600 by 300.
    graph->resize(600, 300);
    QImage image(graph->size(), QImage::Format_RGB32);
    image.fill(Qt::black); // what the graph leaves unpainted shows, instead of stray memory
    // Paints into the image without the widget ever being shown.
    graph->render(&image);
    Colours colours;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            const QRgb pixel = image.pixel(x, y);
            colours.red += tinted(pixel, qRed);
            colours.green += tinted(pixel, qGreen);
            if (tinted(pixel, qBlue)) {
                ++colours.blue;
                // The left tenth is x below 60.
                colours.blueLeft += x < image.width() / 10;
            }
            // Unpainted pixels in the top 24 rows stay black and count as dark too, so a zero here
            // also proves that the background was painted.
            colours.darkInLegendStrip += y < 24 && qGray(pixel) < 100;
        }
    }
    return colours;
}

TEST(ParamEqPane, TheWindowSpansTheCurvesPeakWithAtLeast24Db)
{
    struct Case
    {
        const char *what;
        QRectF bounds; // frequency across, -dB down
        QRect window;
        float level;
    };
    // The vertical axis is negated dB, so a boost has a negative top. The level is the larger
    // distance from 0 dB, and the window reaches 1.2 times as far both ways, cut to whole numbers
    // and not below 24: level 24 gives 28.8 and so 28, 96 gives 115, 20 gives exactly 24. With -6
    // to 30 the cut wins: level 30, window -36 to 36. A flat curve has level 0 and gets one unit
    // on either side of where it lies, so -6 dB gives a top of 5 and a height of 2.
    const Case cases[] = {
        {"flat at 0 dB", QRectF(1, 0, 22040, 0), QRect(1, -1, 22040, 2), 0.0f},
        {"flat at -6 dB", QRectF(1, 6, 22040, 0), QRect(1, 5, 22040, 2), 0.0f},
        {"+12 dB peak", QRectF(1, -12, 22040, 12), QRect(1, -24, 22040, 48), 12.0f},
        {"+20 dB reaches the minimum span", QRectF(1, -20, 22040, 20), QRect(1, -24, 22040, 48), 20.0f},
        {"+24 dB boost", QRectF(1, -24, 22040, 24), QRect(1, -28, 22040, 56), 24.0f},
        {"-96 dB cut", QRectF(1, 0, 22040, 96), QRect(1, -115, 22040, 230), 96.0f},
        {"cut and boost, the cut larger", QRectF(11, -6, 22030, 36), QRect(11, -36, 22030, 72), 30.0f},
    };
    for (const Case &c : cases) {
        const EqualizerGraphWindow graph = EqualizerGraphWidget::windowFor(c.bounds);
        EXPECT_EQ(graph.window, c.window) << c.what;
        EXPECT_FLOAT_EQ(graph.level, c.level) << c.what;
    }
    // The level is printed with two decimals even when it is whole.
    EXPECT_EQ(EqualizerGraphWidget::legendText(24.0f),
              QStringLiteral("green line represents Fc blue lines mean +/-24.00 dB"));
}

TEST(ParamEqPane, APeakShowsARedBellWithItsLevelsAndCutoff)
{
    auto filter = templateFilter(peakXml(12.0f));
    QWidget *pane = filter->CreateSettingsPane(nullptr);
    EqualizerGraphWidget *graph = graphOf(pane);
    const QPainterPath &curve = graph->curve();

    // One point each 10 Hz from 1 Hz on: 1 + 2204 * 10 = 22041, which fits the width of 22040 in
    // the window cases above.
    EXPECT_EQ(curve.elementCount(), 2205);
    EXPECT_FLOAT_EQ(graph->cutoff(), 1000.0f);
    const EqualizerGraphWindow window = EqualizerGraphWidget::windowFor(curve.boundingRect());
    EXPECT_EQ(window.window.top(), -24);
    EXPECT_EQ(window.window.height(), 48);
    // The 1000 Hz centre falls between the sampled 991 and 1001, so the highest point is a little
    // under 12 dB. That is why this check has a tolerance.
    EXPECT_NEAR(window.level, 12.0f, 0.01f);
    EXPECT_TRUE(EqualizerGraphWidget::legendText(window.level).endsWith(QStringLiteral("12.00 dB")));

    const Colours colours = render(graph);
    // The curve crosses a picture 600 pixels wide, so even a thin line leaves more than 300 red
    // pixels.
    EXPECT_GT(colours.red, 300);
    EXPECT_GT(colours.blueLeft, 20);
    // No blue outside the left tenth: the level lines are short marks and do not cross the graph.
    EXPECT_EQ(colours.blue, colours.blueLeft);
    EXPECT_GT(colours.green, 5);
    EXPECT_GT(colours.darkInLegendStrip, 20);
}

TEST(ParamEqPane, AnIsolatorCutWidensTheWindowAndAFlatSectionHasNoLegend)
{
    // Centred on a frequency the graph samples, so the curve reaches -96 dB.
    auto cut = templateFilter(peakXml(-96.0f, 1001.0f));
    // The reference points into the graph that belongs to the pane, so the filter has to stay
    // alive while the curve is read.
    const QPainterPath &cutCurve = graphOf(cut->CreateSettingsPane(nullptr))->curve();
    const EqualizerGraphWindow window = EqualizerGraphWidget::windowFor(cutCurve.boundingRect());
    // 96 * 1.2 is 115.2, cut to 115. A peak centred at 1000 Hz would miss the full depth between
    // two samples and give a smaller window.
    EXPECT_EQ(window.window.top(), -115);
    EXPECT_EQ(window.window.height(), 230);

    auto flat = templateFilter(peakXml(0.0f));
    EqualizerGraphWidget *flatGraph = graphOf(flat->CreateSettingsPane(nullptr));
    // Level 0 is what tells a flat section apart: there is nothing to mark, so the picture has the
    // red curve but no level lines, cutoff line or legend.
    EXPECT_FLOAT_EQ(EqualizerGraphWidget::windowFor(flatGraph->curve().boundingRect()).level, 0.0f);
    const Colours colours = render(flatGraph);
    EXPECT_EQ(colours.blue, 0);
    EXPECT_EQ(colours.green, 0);
    EXPECT_EQ(colours.darkInLegendStrip, 0);
    EXPECT_GT(colours.red, 300);
}

TEST(ParamEqPane, AnEmptyGraphPaintsWhite)
{
    EqualizerGraphWidget graph;
    // An empty path has no bounds to derive a window from, yet the widget must still paint its
    // background.
    graph.setCurve(QPainterPath(), 1000.0f);
    const Colours colours = render(&graph);
    // The counts cannot be negative, so a sum of 0 means that each of them is 0. A strip left
    // unpainted would add 600 * 24 dark pixels.
    EXPECT_EQ(colours.red + colours.blue + colours.green + colours.darkInLegendStrip, 0);
}

TEST(ParamEqPane, ThePaneShowsTheFiltersStateAndChangesNothing)
{
    const QString xml = QStringLiteral(
        "<filter eq-type=\"6\" enabled=\"0\" noise-addition=\"0\"><paramFC value=\"250\" min=\"20\" max=\"20000\"/>"
        "<paramQ value=\"0.47045\" min=\"0.1\" max=\"24\"/>"
        "<paramGain value=\"-24\" min=\"-24\" max=\"0\" mappings=\"1,2\" intermediate-points=\"0=0:0.5=0.2:1=1\"/>"
        "</filter>");
    auto filter = templateFilter(xml);
    // Filling the controls makes them emit change signals. Comparing the saved text before and
    // after the pane is built shows that none of these wrote a rounded or clamped value back.
    const QString before = test::savedXml(*filter);
    QWidget *pane = filter->CreateSettingsPane(nullptr);
    ASSERT_NE(pane, nullptr);
    EXPECT_EQ(test::savedXml(*filter), before);

    EXPECT_EQ(pane->objectName(), QStringLiteral("parameq_settings_pane"));
    EXPECT_EQ(pane->windowTitle(), QStringLiteral("Form"));
    EXPECT_FALSE(control<QGroupBox>(pane, "_filterEnabledGroupBox")->isChecked());
    // isHidden() asks whether the button itself was hidden. The pane is not shown in this test, so
    // isVisible() would be false for all its controls and prove nothing.
    EXPECT_TRUE(control<QPushButton>(pane, "_resetFilterPushButton")->isHidden());
    auto *types = control<QComboBox>(pane, "_eqTypeComboBox");
    EXPECT_EQ(types->count(), 13);
    EXPECT_EQ(types->currentIndex(), 6);
    EXPECT_EQ(types->itemText(0), QStringLiteral("first order low pass (6dB/oct), parameters: f_c"));
    EXPECT_FALSE(control<QCheckBox>(pane, "_enableNosieAdditionCheckBox")->isChecked());
    EXPECT_EQ(labelText(pane, "_param1ValueLabel"), QStringLiteral("250.00"));
    // The label rounds 0.47045 to two decimals; the filter keeps the full value, as the comparison
    // above shows.
    EXPECT_EQ(labelText(pane, "_param2ValueLabel"), QStringLiteral("0.47"));
    EXPECT_EQ(labelText(pane, "_param3ValueLabel"), QStringLiteral("-24.00"));
    EXPECT_EQ(control<QComboBox>(pane, "_param1UIDComboBox")->currentIndex(), 0);
    // The gain row is mapped to both 1 and 2, but a combo box can show just one entry: it shows
    // the last. Row 1 has no mapping and stands at entry 0.
    EXPECT_EQ(control<QComboBox>(pane, "_param3UIDComboBox")->currentIndex(), 2);

    auto *gain = control<FloatTripleSlider>(pane, "_param3HorizontalSlider");
    EXPECT_FALSE(gain->isEnabled()); // inside the cleared "Enabled" box
    // isEnabledTo() ignores a child that its group box greyed out and reports one disabled in its
    // own right. True therefore means that this kind of EQ uses the gain.
    EXPECT_TRUE(gain->isEnabledTo(pane));
    EXPECT_FLOAT_EQ(gain->minimumValue(), -24.0f);
    EXPECT_FLOAT_EQ(gain->maximumValue(), 0.0f);
    EXPECT_FLOAT_EQ(gain->value(), -24.0f);
    EXPECT_EQ(gain->curve().size(), 3);
    EXPECT_EQ(control<QGroupBox>(pane, "groupBox_4")->title(), QStringLiteral("Amplification in dB"));
    EXPECT_EQ(labelText(pane, "label_13"), QStringLiteral("Effect uinique ID"));
    // The pane is built once per filter; a second call hands out the same one.
    EXPECT_EQ(filter->CreateSettingsPane(nullptr), pane);
}

TEST(ParamEqPane, LimitsAndValuesBeyondTheSliderShowAtItsEnds)
{
    auto filter = templateFilter(QStringLiteral(
        "<filter eq-type=\"9\"><paramFC value=\"100\" min=\"20000\" max=\"20\"/>"
        "<paramQ value=\"0.7\" min=\"5\" max=\"6\"/><paramGain value=\"10\" min=\"30\" max=\"40\"/></filter>"));
    const QString before = test::savedXml(*filter);
    QWidget *pane = filter->CreateSettingsPane(nullptr);
    EXPECT_EQ(test::savedXml(*filter), before);
    struct Case
    {
        const char *slider;
        float min;
        float max;
        float value;
    };
    // The frequency limits stay reversed, as loaded. The Q of 0.7 lies below its minimum of 5 and
    // shows at 5. The gain limits 30 and 40 both lie past the slider's end at 24, so the limits
    // and the value of 10 all collapse to 24.
    const Case cases[] = {{"_param1HorizontalSlider", 20000.0f, 20.0f, 100.0f},
                          {"_param2HorizontalSlider", 5.0f, 6.0f, 5.0f},
                          {"_param3HorizontalSlider", 24.0f, 24.0f, 24.0f}};
    for (const Case &c : cases) {
        auto *slider = control<FloatTripleSlider>(pane, c.slider);
        EXPECT_FLOAT_EQ(slider->minimumValue(), c.min) << c.slider;
        EXPECT_FLOAT_EQ(slider->maximumValue(), c.max) << c.slider;
        EXPECT_FLOAT_EQ(slider->value(), c.value) << c.slider;
    }
    // The labels tell the filter's own values.
    EXPECT_EQ(labelText(pane, "_param2ValueLabel"), QStringLiteral("0.70"));
    // Labels read the filter and not the slider, so they differ from the clamped positions checked
    // above.
    EXPECT_EQ(labelText(pane, "_param3ValueLabel"), QStringLiteral("10.00"));
}

TEST(ParamEqPane, CopiesShareThePaneAndEveryEditReachesAll)
{
    auto filter = templateFilter(peakXml(6.0f));
    QWidget *pane = filter->CreateSettingsPane(nullptr);
    auto first = copyOf(*filter);
    auto second = copyOf(*filter);
    // Asking a copy for its pane returns the template's, so one set of controls drives all three
    // filters.
    ASSERT_EQ(first->CreateSettingsPane(nullptr), pane);
    ASSERT_EQ(second->CreateSettingsPane(nullptr), pane);
    ZPFilterPramEQ *all[] = {filter.get(), first.get(), second.get()};

    control<QGroupBox>(pane, "_filterEnabledGroupBox")->setChecked(false);
    control<QCheckBox>(pane, "_enableNosieAdditionCheckBox")->setChecked(false);
    control<QComboBox>(pane, "_eqTypeComboBox")->setCurrentIndex(ZPFilterPramEQ::EqHighShelf2);
    // Control names count rows from 1 and the filter from 0: _param3 is GetParam(2), and _param1
    // is row 0 below.
    moveSlider(pane, "_param3HorizontalSlider", -9.5f, -20.0f, 10.0f);
    control<QComboBox>(pane, "_param1UIDComboBox")->setCurrentIndex(4);
    for (ZPFilterPramEQ *each : all) {
        // QueryUnit() reports the bypass, so an unticked "Enabled" box makes it true.
        EXPECT_TRUE(each->QueryUnit());
        EXPECT_FALSE(each->noiseAddition());
        EXPECT_EQ(each->eqType(), ZPFilterPramEQ::EqHighShelf2);
        EXPECT_FLOAT_EQ(each->GetParam(2), -9.5f);
        EXPECT_FLOAT_EQ(each->paramRow(2).min, -20.0f);
        EXPECT_FLOAT_EQ(each->paramRow(2).max, 10.0f);
        EXPECT_EQ(each->getEffectParamsOf(0), QVector<int>{4});
    }
    EXPECT_EQ(labelText(pane, "_param3ValueLabel"), QStringLiteral("-9.50"));

    // A value the unit refuses: the label shows the value the unit kept.
    moveSlider(pane, "_param3HorizontalSlider", 30.0f, -20.0f, 40.0f);
    // Had the label taken its text from the signal, it would now read 30.00.
    EXPECT_EQ(labelText(pane, "_param3ValueLabel"), QStringLiteral("-9.50"));
}

TEST(ParamEqPane, AKindWithoutQOrGainGreysTheirRowsOut)
{
    auto filter = templateFilter(peakXml(6.0f));
    QWidget *pane = filter->CreateSettingsPane(nullptr);
    auto *types = control<QComboBox>(pane, "_eqTypeComboBox");
    struct Case
    {
        int type;
        bool q;
        bool gain;
    };
    const Case cases[] = {{ZPFilterPramEQ::EqLowPass1, false, false},
                          {ZPFilterPramEQ::EqBandPass2, true, false},
                          {ZPFilterPramEQ::EqLowShelf1, false, true},
                          {ZPFilterPramEQ::EqPeak2, true, true}};
    for (const Case &c : cases) {
        // The kinds are set one after the other on the same filter. Its Q of 1 and gain of 6 must
        // survive the kinds that do not use them, or the later labels could not read 1.00 and 6.00
        // again.
        types->setCurrentIndex(c.type);
        EXPECT_TRUE(control<FloatTripleSlider>(pane, "_param1HorizontalSlider")->isEnabled()) << c.type;
        EXPECT_EQ(control<FloatTripleSlider>(pane, "_param2HorizontalSlider")->isEnabled(), c.q) << c.type;
        EXPECT_EQ(control<FloatTripleSlider>(pane, "_param3HorizontalSlider")->isEnabled(), c.gain) << c.type;
        // The "Enabled" box greys every row out and gives back what the kind uses.
        auto *enabled = control<QGroupBox>(pane, "_filterEnabledGroupBox");
        enabled->setChecked(false);
        EXPECT_FALSE(control<FloatTripleSlider>(pane, "_param1HorizontalSlider")->isEnabled()) << c.type;
        // Ticking the box again must not enable everything: for the first order low pass the gain
        // row stays grey, because the pane disabled it in its own right.
        enabled->setChecked(true);
        EXPECT_EQ(control<FloatTripleSlider>(pane, "_param3HorizontalSlider")->isEnabled(), c.gain) << c.type;
        EXPECT_EQ(labelText(pane, "_param2ValueLabel"), c.q ? QStringLiteral("1.00") : QStringLiteral("N/A"));
        EXPECT_EQ(labelText(pane, "_param3ValueLabel"), c.gain ? QStringLiteral("6.00") : QStringLiteral("N/A"));
    }
}

TEST(ParamEqPane, ARefillNeverEchoesIntoTheFilters)
{
    auto filter = templateFilter(QStringLiteral(
        "<filter eq-type=\"9\"><paramFC value=\"1000\"/><paramQ value=\"1\"/>"
        "<paramGain value=\"3\" min=\"-12\" max=\"12\" mappings=\"1,2\"/></filter>"));
    QWidget *pane = filter->CreateSettingsPane(nullptr);
    auto copy = copyOf(*filter);
    auto *mapping = control<QComboBox>(pane, "_param3UIDComboBox");
    // Entry 2 stands for the pair 1 and 2 here. If a refill's signal got through to the filters,
    // the pair would be replaced by 2 alone, which makes this mapping a sensitive probe.
    EXPECT_EQ(mapping->currentIndex(), 2);

    // Choosing a kind makes the pane fill its rows again, which is the moment an echo could occur.
    control<QComboBox>(pane, "_eqTypeComboBox")->setCurrentIndex(ZPFilterPramEQ::EqLowShelf2);
    for (ZPFilterPramEQ *each : {filter.get(), copy.get()}) {
        EXPECT_EQ(each->eqType(), ZPFilterPramEQ::EqLowShelf2);
        EXPECT_EQ(each->getEffectParamsOf(2), (QVector<int>{1, 2}));
        EXPECT_FLOAT_EQ(each->paramRow(2).min, -12.0f);
        EXPECT_FLOAT_EQ(each->GetParam(2), 3.0f);
    }
    EXPECT_EQ(mapping->currentIndex(), 2);
    // The controls still report once the refill is over.
    mapping->setCurrentIndex(5);
    // A choice by the user does replace the whole list: 1 and 2 give way to 5, and the copy hears
    // of it too.
    EXPECT_EQ(copy->getEffectParamsOf(2), QVector<int>{5});
}

TEST(ParamEqPane, OnlyTheTemplateRedrawsTheGraph)
{
    auto filter = templateFilter(peakXml(12.0f));
    EqualizerGraphWidget *graph = graphOf(filter->CreateSettingsPane(nullptr));
    auto copy = copyOf(*filter);
    // Kept by value: the graph's own curve is replaced at each redraw, so a reference would
    // compare the new bounds with themselves.
    const QRectF peak = graph->curve().boundingRect();

    // The copy is changed in three ways, by parameter, by kind and by a loaded element, as each
    // could trigger a redraw on its own path.
    copy->SetParam(2, -30.0f);
    copy->receiveEQTypeChanged(ZPFilterPramEQ::EqNotch2);
    test::loadXml(*copy, peakXml(-60.0f));
    EXPECT_EQ(graph->curve().boundingRect(), peak);

    filter->SetParam(2, -30.0f);
    // A cut of 30 dB lies at +30 on the negated axis, so it is the bottom edge of the bounds.
    EXPECT_NEAR(graph->curve().boundingRect().bottom(), 30.0, 0.01);
    filter->SetParam(0, 4000.0f);
    EXPECT_FLOAT_EQ(graph->cutoff(), 4000.0f);

    // A refused gain leaves the unit and the graph as they were.
    const QRectF cut = graph->curve().boundingRect();
    // Kind, frequency and Q repeat the present values, so the gain of 30 is the one thing that
    // could move the curve. Being refused, it leaves -30 in place rather than a clamped value.
    test::loadXml(*filter, QStringLiteral("<filter eq-type=\"9\"><paramFC value=\"4000\"/><paramQ value=\"1\"/>"
                                          "<paramGain value=\"30\"/></filter>"));
    EXPECT_FLOAT_EQ(filter->GetParam(2), -30.0f);
    EXPECT_EQ(graph->curve().boundingRect(), cut);

    filter->SampleRateChanged(96000);
    // The curve runs up to half the sample rate: near 48000 Hz now, against 22041 before. The new
    // rate alone has to cause the redraw.
    EXPECT_GT(graph->curve().boundingRect().right(), 47000.0);
}

// A deck's copy is made long before anyone opens the settings page: it joins
// the pane once the template builds it, and hears it in its own thread.
TEST(ParamEqPane, ACopyMadeBeforeThePaneJoinsItInItsThread)
{
    auto filter = templateFilter(peakXml(6.0f));
    auto early = copyOf(*filter);
    QThread deck;
    deck.start();
    // An object can be pushed to another thread only from the one it lives in, so this happens
    // here, before the pane exists.
    early->moveToThread(&deck);
    QWidget *pane = filter->CreateSettingsPane(nullptr);
    EXPECT_EQ(early->CreateSettingsPane(nullptr), pane);
    // The template lives in this thread and changes at once. For the copy the change is queued
    // until the deck's event loop takes it.
    control<QComboBox>(pane, "_eqTypeComboBox")->setCurrentIndex(ZPFilterPramEQ::EqNotch2);
    // The empty job is queued behind the change, so once it has run the change has been handled
    // and eqType() can be read here.
    test::runInThreadOf(early.get(), [] {}); // the queued change has arrived
    EXPECT_EQ(early->eqType(), ZPFilterPramEQ::EqNotch2);
    EXPECT_EQ(filter->eqType(), ZPFilterPramEQ::EqNotch2);
    QThread *main = QThread::currentThread();
    ZPFilterPramEQ *copy = early.get();
    // The copy has to be moved back from within the deck's thread, and before that thread stops,
    // so that it can then be destroyed here. The lambda takes a plain pointer because the
    // unique_ptr keeps the ownership.
    test::runInThreadOf(copy, [copy, main] { copy->moveToThread(main); });
    deck.quit();
    // A QThread must have finished before it is destroyed at the end of the scope; quit() merely
    // asks its event loop to end.
    deck.wait();
}

} // namespace
} // namespace dj::audio
