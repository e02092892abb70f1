#pragma once

#include "midi/mapping_model.h"

#include <QImage>
#include <QStyledItemDelegate>
#include <QWidget>
#include <array>

class QCheckBox;
class QComboBox;
class QPushButton;

namespace dj {

// How a control is used, from its first input: 0 button, 1 knob, 2 encoder, 3 output only.
int controlKind(const midi::MidiControl &control);
// "active" for -1, "default" for 0, else the number.
QString deckText(int channel);
// The name of an action category (0 "None" to 13 "Output LED").
QString categoryName(int category);

// One line editing an output message of a control (the message that lights
// its LED): channel, message type, number, inversion and a remove button.
class midi_maping_output_widget : public QWidget
{
    Q_OBJECT
public:
    midi_maping_output_widget(const midi::ControlOutput &output, QWidget *parent = nullptr);

    // The output with its message rebuilt from the lists.
    midi::ControlOutput currentOutput() const;

    QComboBox *channelList() const { return m_channel; }
    QComboBox *typeList() const { return m_type; }
    QComboBox *valueList() const { return m_value; }
    QCheckBox *invertBox() const { return m_invert; }

signals:
    void outputMessageDeleted(QWidget *widget);

private slots:
    void deleteOutputMessageReceived();
    void invertedChanged(int state);
    void valueChanged(int state);

private:
    midi::ControlOutput m_output;
    bool m_valueChosen = false;
    QComboBox *m_channel = nullptr;
    QComboBox *m_type = nullptr;
    QComboBox *m_value = nullptr;
    QCheckBox *m_invert = nullptr;
    QPushButton *m_delete = nullptr;
};

// Paints the rows of the learn editor's bindings table straight from the
// mapping: the control's kind, its message, category, deck and action.
class MIDIMappingItemDelegate : public QStyledItemDelegate
{
    Q_OBJECT
public:
    MIDIMappingItemDelegate(MappingData *mapping, QObject *parent = nullptr);

    void paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override;
    QWidget *createEditor(QWidget *parent, const QStyleOptionViewItem &option,
                          const QModelIndex &index) const override;
    bool editorEvent(QEvent *event, QAbstractItemModel *model, const QStyleOptionViewItem &option,
                     const QModelIndex &index) override;

    // The text a column shows for binding row (columns 1 to 4).
    QString cellText(int row, int column) const;

private:
    MappingData *m_mapping;
    std::array<QImage, 4> m_images;
};

} // namespace dj
