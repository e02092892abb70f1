#pragma once

#include "common/control_value.h"
#include "common/ui_actions.h"
#include "dbase/track_record.h"
#include "view/deck/sample_pack_cell.h"

#include <QDialog>
#include <QPoint>
#include <QVector>

#include <array>
#include <functional>

class QLineEdit;
class QPushButton;
class QTableWidget;
class QTableWidgetItem;

namespace dj::view {
class SuperViewComboBox;
}

namespace dj::dbase {

// Edits the pack a deck's sampler holds: its texts, tempo, key and cover, the
// sampler's quantisation and default play mode, and its sixteen cells (the
// sample editor on a click, a swap by dragging one cell onto another). The
// changes go into the library records and to the engine; the pack's
// description file stays as it is. "New Sample Pack" makes an empty pack in
// the samples folder and loads it instead.
class SamplePackInfoDialog : public QDialog
{
    Q_OBJECT
public:
    SamplePackInfoDialog(const AUDIOPackInfo &pack, const QVector<SamplerSlotInfo> &samplers, int deck,
                         QWidget *parent);
    ~SamplePackInfoDialog() override;

    // The value of the quantisation list's entry.
    float quantization() const;

    QPushButton *cellButton(int sampler, int cell) const { return m_buttons[size_t(sampler * 4 + cell)]; }

signals:
    void send_ui_action(dj::UIActionEnum action, int channel, dj::control_value value);

public slots:
    void apply_info();
    void close_info();
    void change_cover();
    void new_samplePack();
    void editSample(QObject *sender);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void buildSummary();
    void buildCells(const QVector<SamplerSlotInfo> &samplers);
    void showCover(const QString &path);
    void showCell(int index);
    int cellOf(const QObject *button) const;
    void startDrag();
    void updateRecord(const QString &path, const std::function<void(TrackRecord &)> &change);

    AUDIOPackInfo m_pack;
    std::array<SamplePackCell, 16> m_cells;
    std::array<QPushButton *, 16> m_buttons{};
    int m_deck;
    bool m_dragArmed = false;
    QPoint m_pressPosition;
    int m_sourceSampler = -1;
    int m_sourceCell = -1;

    QTableWidget *songInfo;
    QPushButton *m_coverButton;
    QTableWidgetItem *m_titleItem = nullptr;
    QTableWidgetItem *m_artistItem = nullptr;
    QTableWidgetItem *m_albumItem = nullptr;
    QTableWidgetItem *m_genreItem = nullptr;
    view::SuperViewComboBox *m_keyBox;
    QLineEdit *m_bpmEdit;
    QLineEdit *m_yearEdit;
    view::SuperViewComboBox *m_quantBox;
    view::SuperViewComboBox *m_dropBox;
};

} // namespace dj::dbase
