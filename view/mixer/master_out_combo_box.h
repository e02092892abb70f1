#pragma once

#include "audio/engine/master_out_port.h"
#include "view/popups/super_view.h"

#include <QComboBox>
#include <QIcon>
#include <QListView>
#include <QPointer>
#include <QRect>
#include <QSharedPointer>
#include <QSize>
#include <QStringList>
#include <QStyleOptionButton>
#include <QStyledItemDelegate>
#include <QTimer>
#include <QVector>

#include <memory>
#include <vector>

namespace dj::audio {
class AudioDevice;
} // namespace dj::audio

namespace dj::view {

// An icon with the size it is drawn at; an empty icon has size 0 x 0.
struct SizedIcon
{
    QIcon icon;
    QSize size;
};

// The popup list of the master output selector: it remembers where the mouse
// last was and whether it is inside, so that a click on a row's icon can be
// told from a click on its text.
class MasterOutListView : public SuperView
{
    Q_OBJECT
public:
    explicit MasterOutListView(QWidget *parent);

    // The SVG element "normal" of the file at the screen's pixel ratio.
    static SizedIcon loadIcon(const QString &svgPath);
    bool isMouseOver(const QRect &rect) const;
    bool isMouseInside() const { return m_mouseInside; }

protected:
    void mouseMoveEvent(QMouseEvent *event) override;
    void enterEvent(QEvent *event) override;
    void leaveEvent(QEvent *event) override;

private:
    QPoint m_lastMouse{-1, -1};
    bool m_mouseInside = false;
};

// One row of the selector: draws the row's play or stop icon, owns the
// row's test output and plays the test sound on it.
class MasterOutItemDelegate : public QStyledItemDelegate
{
    Q_OBJECT
public:
    explicit MasterOutItemDelegate(QObject *parent);
    ~MasterOutItemDelegate() override;

    void setIcons(const SizedIcon &play, const SizedIcon &stop);
    // Opens the device's test output; false when it does not open.
    bool testDevice(const QSharedPointer<audio::AudioDevice> &device);
    void startPreview();
    void stopPreview();
    bool previewing() const { return m_previewing; }
    void paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override;

signals:
    void rectChanged(QRect buttonRect);

private:
    void showIcon(const SizedIcon &icon);
    void raiseDeviceVolumes();

    QStyleOptionButton m_button;
    mutable QRect m_iconRect{0, 0, 0, 0};
    SizedIcon m_play;
    SizedIcon m_stop;
    std::vector<audio::MasterOutPort::TestOutput> m_testOutputs;
    std::vector<float> m_savedVolumes;
    bool m_previewing = false;
};

// The drop-down that chooses the sound device which receives a copy of the
// master mix: "Off", then the output devices without the controllers' own
// devices, the excluded main output and the devices that failed their test.
// A row's icon plays a one-second test sound on its device while the list
// stays open. The owner applies the choice: an item's data is the device's
// index in the output device list, -1 for "Off".
class MasterOutComboBox : public TemplateViewComboBox<MasterOutListView>
{
    Q_OBJECT
public:
    explicit MasterOutComboBox(QWidget *parent);
    ~MasterOutComboBox() override;

    void refreshDevices(int excludedDevice);
    // Ends any test sound and drops the rows' test outputs; with rearm the
    // next opening tests the devices again. Returns whether they had been
    // tested. The owner calls refreshDevices before showing the list again.
    bool stopPreview(bool rearm);
    void showPopup() override;
    void hidePopup() override;

    MasterOutListView *listView() const { return m_view; }
    int previewingRow() const { return m_previewingRow; }
    QRect iconRect(int row) const { return m_iconRects.value(row); }
    MasterOutItemDelegate *rowDelegate(int row) const;

private:
    void addDeviceItem(const QString &text, int deviceIndex, const SizedIcon &play, const SizedIcon &stop);
    void onItemActivated(int row);
    void endPreview();
    void deleteDelegates();

    MasterOutListView *m_view;
    QVector<QRect> m_iconRects;
    std::vector<MasterOutItemDelegate *> m_delegates;
    QTimer m_previewTimer;
    QStringList m_failedDevices;
    bool m_tested = false;
    int m_previewingRow = -1;
};

} // namespace dj::view
