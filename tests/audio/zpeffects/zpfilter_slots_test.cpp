// The shape the later filters share: the numbered pane slots and the rows they
// serve, the inline processing with its bypass, the element layout with a
// filter's own attributes and children, and one pane driving the template and
// its copies.

#include "audio/zpeffects/zpfilter_paned.h"
#include "tests/audio/zpeffects/filter_test_support.h"

#include <QDomDocument>
#include <QVBoxLayout>

#include <gtest/gtest.h>

#include <array>
#include <memory>

namespace dj::audio {
namespace {

// Three rows, the last serving slot 5 (a gap, as in a form whose widgets skip a number).
struct Ui_probe_pane
{
    static constexpr int kRowCount = 3;
    QGroupBox *_filterEnabledGroupBox = nullptr;
    QVBoxLayout *enabledLayout = nullptr;
    PaneParamRow params[kRowCount];
    QPushButton *_resetFilterPushButton = nullptr;

    void setupUi(QWidget *form)
    {
        setupPaneForm(form, "probe_pane");
        _filterEnabledGroupBox = buildEnabledGroupBox(form, &enabledLayout);
        // The third row carries number 5, not 3. The number goes into the widget names, so its
        // label is "_param5ValueLabel", and the tests find widgets by slot number, not by row.
        const int numbers[kRowCount] = {1, 2, 5};
        for (int r = 0; r < kRowCount; ++r)
            params[r] = buildParamRow(_filterEnabledGroupBox, enabledLayout, numbers[r], "groupBox");
        _resetFilterPushButton = buildResetButton(_filterEnabledGroupBox, enabledLayout);
    }
};

// The columns run index, minimum, start value, maximum; the second row, for instance, starts at 0
// within -10 to 10. The third row's minimum of 1 differs from its start of 2, which lets a test
// tell which of the two a load falls back to.
constexpr FilterParamRow kRows[3] = {{0, 0.0f, 0.0f, 1.0f, false, false},
                                     {1, -10.0f, 0.0f, 10.0f, false, false},
                                     {2, 1.0f, 2.0f, 8.0f, true, false}};
constexpr FilterParamInfo kInfo[3] = {
    {0, UnitPercent, "kA", "a"}, {1, UnitDecibel, "kB", "b"}, {2, UnitNumber, "kC", "c"}};

// An inline filter that adds its first parameter to every sample and counts its blocks.
class ProbeFilter : public ZPPaneFilter<Ui_probe_pane>
{
public:
    ProbeFilter() : ZPPaneFilter(Processing::Inline)
    {
        setFormat(44100.0f, 2);
        initParams(kRows, kInfo, 3);
    }
    // Delegating to the default constructor gives the copy its format and rows first; the values,
    // the shared pane and the settings are then taken from the source.
    explicit ProbeFilter(ProbeFilter &source) : ProbeFilter()
    {
        copyFrom(source);
        sharePaneOf(source);
        loadSettingsOf(source);
    }

    QString GetName() const override { return QStringLiteral("Probe"); }
    int GetTypeId() const override { return 16; }
    bool SampleRateChanged(int) override { return true; }

    // Raised in inlineProcess before its early return, so a bypassed block counts too.
    int blocksRun = 0;
    int own = 0;

protected:
    // Slots 1 and 2 serve rows 0 and 1, slot 5 serves row 2, and 3 and 4 give -1. Other numbers
    // just lose one, so slot 12 gives 11, an index past the three rows that the slot test also
    // expects to do nothing.
    int paramOfSlot(int slot) const override { return slot == 5 ? 2 : slot == 3 || slot == 4 ? -1 : slot - 1; }
    // The inverse for the rows in use: 0, 1 and 2 give slots 1, 2 and 5. Both mappings and the
    // numbers in setupUi must change together.
    int slotOfRow(int row) const override { return row == 2 ? 5 : row + 1; }
    float unitGetParam(int index) const override { return m_values[size_t(index)].load(); }
    int unitSetParam(int index, float value) override
    {
        m_values[size_t(index)].store(value);
        return 0;
    }
    int unitReset() override { return 0; }
    // A bypassed filter still gets its blocks here, with write false: it counts them but must
    // leave the samples as they came.
    void inlineProcess(float **block, int frames, bool write) override
    {
        ++blocksRun;
        if (!write)
            return;
        for (int c = 0; c < channels(); ++c) {
            for (int i = 0; i < frames; ++i)
                block[c][i] += m_values[0].load();
        }
    }
    void saveOwnAttributes(QDomElement &element) override { element.setAttribute(QStringLiteral("own"), own); }
    void loadOwnAttributes(const QDomElement &element) override { readIntAttribute(element, QStringLiteral("own"), &own); }
    void saveOwnChildren(QDomElement &element) override
    {
        element.appendChild(element.ownerDocument().createElement(QStringLiteral("tail")));
    }

private:
    std::array<AtomicParam, 3> m_values;
};

TEST(FilterSlots, InlineProcessingRunsWhileBypassedWithoutWritingAndTheChainGoesOn)
{
    ProbeFilter filter;
    ProbeFilter next;
    filter.setNextFilter(&next);
    filter.SetParam(0, 0.25f);
    next.SetParam(0, 0.5f);
    const struct
    {
        // The filters add up from a silent block: 0 + 0.25 + 0.5 = 0.75, and with the first one
        // bypassed 0 + 0.5, which also shows that the next filter runs either way.
        bool bypassed;
        float expected;
    } cases[] = {{false, 0.75f}, {true, 0.5f}};
    for (const auto &c : cases) {
        test::PlanarBlock block(8);
        // Despite its name the flag means bypass: true switches the filter off, and QueryUnit
        // gives the same flag back.
        filter.SetUnitEnabled(c.bypassed);
        EXPECT_EQ(filter.QueryUnit(), c.bypassed);
        const int runs = filter.blocksRun;
        EXPECT_EQ(filter.Process(block.channels, block.channels, 8), 0);
        EXPECT_EQ(filter.blocksRun, runs + 1);
        EXPECT_FLOAT_EQ(block.right[7], c.expected) << c.bypassed;
    }
}

TEST(FilterSlots, NumberedSlotsServeTheirRowsAndTheRestDoNothing)
{
    ProbeFilter filter;
    QWidget *pane = filter.CreateSettingsPane(nullptr);
    ASSERT_NE(pane, nullptr);
    // Value, minimum and maximum come first: slot 2 narrows row 1 from -10..10 to -4..6 and sets
    // it to 3.
    filter.receiveParam2Changed(3.0f, -4.0f, 6.0f, 1, {QPointF(0, 0), QPointF(0.5, 0.2), QPointF(1, 1)});
    EXPECT_FLOAT_EQ(filter.GetParam(1), 3.0f);
    EXPECT_FLOAT_EQ(filter.paramRow(1).min, -4.0f);
    EXPECT_FLOAT_EQ(filter.paramRow(1).max, 6.0f);
    EXPECT_FLOAT_EQ(filter.paramRow(1).value, 0.0f); // the slot keeps the file's value column
    EXPECT_EQ(filter.curve(1).size(), 3);
    EXPECT_EQ(pane->findChild<QLabel *>(QStringLiteral("_param2ValueLabel"))->text(), QStringLiteral("3.00"));

    filter.receiveParam5Changed(7.0f, 1.0f, 8.0f, 1, {});
    EXPECT_FLOAT_EQ(filter.GetParam(2), 7.0f);
    EXPECT_EQ(pane->findChild<QLabel *>(QStringLiteral("_param5ValueLabel"))->text(), QStringLiteral("7.00"));
    filter.receiveParam5MappingChanged(4);
    EXPECT_EQ(filter.getEffectParamsOf(2), QVector<int>({4}));

    using Slot = void (ZPFilterSlots::*)(float, float, float, int, QVector<QPointF>);
    // The value 0.9 fits row 0's range of 0 to 1, so a call wrongly sent to the first row would be
    // taken and show in GetParam(0).
    for (Slot unused : {&ZPFilterSlots::receiveParam3Changed, &ZPFilterSlots::receiveParam4Changed,
                        &ZPFilterSlots::receiveParam12Changed})
        (filter.*unused)(0.9f, 0.0f, 1.0f, 1, {});
    EXPECT_FLOAT_EQ(filter.GetParam(0), 0.0f);
    filter.receiveParam12MappingChanged(2);
    EXPECT_TRUE(filter.getMappedParams(1).isEmpty());
    // The pane has no parent and goes before its filter here; the last test covers the opposite
    // order.
    delete pane;
}

TEST(FilterSlots, TheElementHoldsEnabledOwnAttributesParamsThenOwnChildren)
{
    ProbeFilter filter;
    filter.own = 7;
    filter.SetUnitEnabled(true);
    filter.SetParam(1, -2.5f);
    // Effect parameter 3 drives filter parameter 2, the latter counted from 1; hence the mappings
    // "3" in the element param2.
    filter.setParamMapping(3, 2);
    const QString xml = test::savedXml(filter);
    QDomDocument document;
    const QDomElement element = test::filterElement(document, xml);
    // A bypassed filter is saved with enabled "0", the reverse of the flag passed to
    // SetUnitEnabled.
    EXPECT_EQ(element.attribute(QStringLiteral("enabled")), QStringLiteral("0"));
    EXPECT_EQ(element.attribute(QStringLiteral("own")), QStringLiteral("7"));
    QStringList children;
    for (QDomElement child = element.firstChildElement(); !child.isNull(); child = child.nextSiblingElement())
        children << child.tagName();
    EXPECT_EQ(children, QStringList({"param1", "param2", "param3", "tail"}));
    const QDomElement second = element.firstChildElement(QStringLiteral("param2"));
    for (const auto &[name, text] : {std::pair{"value", "-2.5"}, {"min", "-10"}, {"max", "10"}, {"mappings", "3"}})
        EXPECT_EQ(second.attribute(QLatin1String(name)), QLatin1String(text)) << name;
    ProbeFilter reread;
    test::loadXml(reread, xml);
    EXPECT_EQ(test::savedXml(reread).size(), xml.size());
    EXPECT_FLOAT_EQ(reread.GetParam(1), -2.5f);
    EXPECT_TRUE(reread.QueryUnit());
    EXPECT_EQ(reread.own, 7);
    // A parameter element without "value" reads as its full range's minimum.
    test::loadXml(reread, QStringLiteral("<filter><param3 max=\"4\"/></filter>"));
    EXPECT_FLOAT_EQ(reread.GetParam(2), 1.0f);
}

TEST(FilterSlots, OnePaneDrivesTheTemplateAndEveryCopy)
{
    auto filter = std::make_unique<ProbeFilter>();
    filter->setParamMapping(2, 1);
    QWidget *pane = filter->CreateSettingsPane(nullptr);
    auto first = std::make_unique<ProbeFilter>(*filter);
    auto second = std::make_unique<ProbeFilter>(*filter);
    EXPECT_TRUE(first->isCopy());
    EXPECT_EQ(first->CreateSettingsPane(nullptr), pane);
    EXPECT_EQ(pane->findChild<QComboBox *>(QStringLiteral("_param1UIDComboBox"))->currentIndex(), 2);
    EXPECT_EQ(first->getEffectParamsOf(0), QVector<int>({2}));
    EXPECT_TRUE(pane->findChild<QPushButton *>(QStringLiteral("_resetFilterPushButton"))->isHidden());

    // Emitting the slider's signal takes the place of a user's drag: slot 5 has to reach row 2 in
    // all three filters, with value 4 and range 2 to 6.
    emit pane->findChild<FloatTripleSlider *>(QStringLiteral("_param5HorizontalSlider"))
        ->signalChangeValue(4.0f, 2.0f, 6.0f, 1, {});
    // Unchecking the box means bypass, so QueryUnit turns true below.
    pane->findChild<QGroupBox *>(QStringLiteral("_filterEnabledGroupBox"))->setChecked(false);
    for (ProbeFilter *each : {filter.get(), first.get(), second.get()}) {
        EXPECT_FLOAT_EQ(each->GetParam(2), 4.0f);
        EXPECT_FLOAT_EQ(each->paramRow(2).max, 6.0f);
        EXPECT_TRUE(each->QueryUnit());
    }
    // Copies go without the pane; the template takes it with it.
    QPointer<QWidget> watched(pane);
    first.reset();
    // QPointer turns null by itself when its widget is destroyed, so the pane's end can be seen
    // without touching a dead pointer.
    EXPECT_FALSE(watched.isNull());
    second.reset();
    filter.reset();
    EXPECT_TRUE(watched.isNull());
}

} // namespace
} // namespace dj::audio
