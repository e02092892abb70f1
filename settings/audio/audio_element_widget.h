#pragma once

#include "audio/outputs/audio_element.h"

#include <QFrame>
#include <QWidget>

#include <vector>

class QComboBox;
class QSpacerItem;

namespace dj::view {
class SvgButton;
} // namespace dj::view

namespace dj::audio {

// One routing row of the audio page: the bus, the mono type and the device
// channels of one element of the page's list, and a delete button. Each
// change is written at once into the page's list, into the first entry equal
// to the row's own copy of its element.
class AudioElementWidget : public QWidget
{
    Q_OBJECT
public:
    // parent: the audio page (a settings_panel), which owns the list and
    // outlives its rows.
    AudioElementWidget(std::vector<AudioElement> *elements, const AudioElement &element, bool isInput,
                       QWidget *parent);
    ~AudioElementWidget() override;

    const AudioElement &audioElement() const { return element; }
    QComboBox *typeBox() const { return comboType; }
    QComboBox *monoTypeBox() const { return comboMonoType; }
    QComboBox *channelBox() const { return comboChannel; }
    view::SvgButton *deleteButton() const { return btnDelete; }
    // The widths of the gaps after the type, mono-type and channel boxes.
    std::vector<int> gapWidths() const;

    void PopulateComboType();
    void PopulateComboMonoType();
    void PopulateComboChannel();
    void updateRow();

signals:
    void signal_delete_audio_element_widget(AudioElementWidget *widget);

public slots:
    void on_comboType_changed(int idx);
    void on_comboMonoType_changed(int idx);
    void on_comboChannel_changed(int idx);
    void on_btnDelete();

private:
    // The row's entry of the page's list, or null (logged under the caller's name).
    AudioElement *entry(const char *caller) const;
    // Writes the data of item idx of the box into the field of the entry and of the copy.
    void takeItem(QComboBox *box, int idx, int AudioElement::*field, const char *caller);

    AudioElement element;
    std::vector<AudioElement> *pageElements;
    QComboBox *comboType;
    QComboBox *comboMonoType;
    QComboBox *comboChannel;
    view::SvgButton *btnDelete;
    QFrame separator;
    QSpacerItem *leadSpacer;
    QSpacerItem *typeGap;
    QSpacerItem *monoTypeGap;
    QSpacerItem *channelGap;
    bool populating = false;
};

} // namespace dj::audio

Q_DECLARE_METATYPE(dj::audio::AudioElementWidget *)
