#pragma once

// Helpers of the settings-pane tests: a pane's controls by object name, and a
// template filter with its pane and two copies made after it.

#include "audio/zpeffects/float_triple_slider.h"
#include "audio/zpeffects/zpfilterbase.h"
#include "tests/audio/zpeffects/filter_test_support.h"

#include <QString>
#include <QWidget>

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace dj::test {

template <typename Widget>
Widget *paneControl(QWidget *pane, const QString &name)
{
    auto *widget = pane->findChild<Widget *>(name);
    EXPECT_NE(widget, nullptr) << name.toStdString();
    return widget;
}

inline FloatTripleSlider *paneSlider(QWidget *pane, int row)
{
    return paneControl<FloatTripleSlider>(pane, QStringLiteral("_param%1HorizontalSlider").arg(row));
}

// A factory filter of type `id` (read from `xml` when given) with its pane, and
// two copies connected to that pane; the copies go first.
struct PaneWithCopies
{
    explicit PaneWithCopies(int id, const QString &xml = QString())
        : filter(audio::ZPFilterBase::CreateFilterInstance(id, 44100.0f, 2))
    {
        if (!xml.isEmpty())
            loadXml(*filter, xml);
        pane = filter->CreateSettingsPane(nullptr);
        copies[0].reset(audio::ZPFilterBase::DuplicateFilterInstance(filter.get()));
        copies[1].reset(audio::ZPFilterBase::DuplicateFilterInstance(filter.get()));
    }
    ~PaneWithCopies()
    {
        copies[0].reset();
        copies[1].reset();
    }
    // The template and both copies.
    std::vector<audio::ZPFilterBase *> all() const { return {filter.get(), copies[0].get(), copies[1].get()}; }

    std::unique_ptr<audio::ZPFilterBase> filter;
    QWidget *pane = nullptr;
    std::unique_ptr<audio::ZPFilterBase> copies[2];
};

} // namespace dj::test
