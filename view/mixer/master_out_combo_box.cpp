/*
 * Fills a combo box with output devices and plays a short test sound when a row's icon is clicked.
 * refreshDevices builds the rows, each with its own delegate; the popup's first opening opens a
 * test output per device and hides the rows that fail. onItemActivated tells an icon click from a
 * choice by the last mouse position, and a single-shot timer ends the preview. Delegates, icon
 * rectangles and view rows share the row number as index, and the delegates own the test outputs.
 */
#include "view/mixer/master_out_combo_box.h"

#include "audio/engine/master_out_port.h"
#include "audio/outputs/audio_device.h"
#include "audio/outputs/audio_device_lists.h"
#include "audio/outputs/audio_mixer.h"
#include "common/settings_manager.h"
#include "midi/midi_controller.h"

#include <QApplication>
#include <QCoreApplication>
#include <QFile>
#include <QGuiApplication>
#include <QImage>
#include <QMouseEvent>
#include <QPainter>
#include <QScreen>
#include <QStyle>
#include <QSvgRenderer>

#include <algorithm>

namespace dj::view {

namespace {

// Devices below this volume play the test sound at it, then go back.
constexpr float kAudibleVolume = 0.025f;
constexpr int kPreviewMs = 1000;

// The names under which the detected controllers show up; a sound device
// whose name holds one belongs to a controller.
QStringList controllerNames()
{
    QStringList names;
    for (const midi::DetectedPort &port : midi::MidiController::instance()->detectedDevices())
        names += port.identity.names;
    // contains() is true for an empty string, so one empty name would make every device count as a
    // controller's.
    names.removeAll(QString());
    return names;
}

QSharedPointer<audio::AudioDevice> outputDevice(int index)
{
    // An index out of range, such as the Off row's -1, gives a null pointer.
    const auto &devices = audio::AudioDeviceLists::outputs;
    return index >= 0 && index < devices.size() ? devices.at(index) : nullptr;
}

} // namespace

MasterOutListView::MasterOutListView(QWidget *parent)
    : SuperView(parent)
{
    // Without tracking, moves arrive only while a button is held, and m_lastMouse would be out of
    // date at a click.
    setMouseTracking(true);
}

SizedIcon MasterOutListView::loadIcon(const QString &svgPath)
{
    if (!QFile::exists(svgPath))
        return {};
    QSvgRenderer renderer(svgPath);
    const QSize size = renderer.viewBox().size();
    if (!renderer.isValid() || size.isEmpty())
        return {};
    const QScreen *screen = QGuiApplication::primaryScreen();
    const qreal ratio = screen ? screen->devicePixelRatio() : 1.0;
    // The image has size * ratio pixels but is painted in logical units once its ratio is set: a
    // 20 x 20 icon at ratio 2 gets 40 x 40 pixels and still reports 20 x 20 as its size.
    QImage image(size * ratio, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    image.setDevicePixelRatio(ratio);
    QPainter painter(&image);
    if (renderer.elementExists(QStringLiteral("normal")))
        renderer.render(&painter, QStringLiteral("normal"), QRectF(QPointF(0, 0), QSizeF(size)));
    else
        renderer.render(&painter, QRectF(QPointF(0, 0), QSizeF(size)));
    painter.end();
    return {QIcon(QPixmap::fromImage(image)), size};
}

bool MasterOutListView::isMouseOver(const QRect &rect) const
{
    return rect.contains(m_lastMouse);
}

void MasterOutListView::mouseMoveEvent(QMouseEvent *event)
{
    // In the same viewport coordinates as the item rectangles that the delegates paint in, so
    // isMouseOver can compare them directly.
    m_lastMouse = event->pos();
    SuperView::mouseMoveEvent(event);
}

void MasterOutListView::enterEvent(QEvent *event)
{
    m_mouseInside = true;
    SuperView::enterEvent(event);
}

void MasterOutListView::leaveEvent(QEvent *event)
{
    m_mouseInside = false;
    SuperView::leaveEvent(event);
}

MasterOutItemDelegate::MasterOutItemDelegate(QObject *parent)
    : QStyledItemDelegate(parent)
{
    m_button.state = QStyle::State_Enabled;
    m_button.features = QStyleOptionButton::DefaultButton;
}

// Deleting a delegate in mid-preview must still stop the sound and restore the volumes. The test
// outputs needed for that are released only after this body.
MasterOutItemDelegate::~MasterOutItemDelegate()
{
    if (m_previewing)
        stopPreview();
}

void MasterOutItemDelegate::setIcons(const SizedIcon &play, const SizedIcon &stop)
{
    m_play = play;
    m_stop = stop;
    showIcon(m_play);
}

void MasterOutItemDelegate::showIcon(const SizedIcon &icon)
{
    m_button.icon = icon.icon;
    m_button.iconSize = icon.size;
}

// Keeps the opened output, so startPreview can play on it without opening the device again.
bool MasterOutItemDelegate::testDevice(const QSharedPointer<audio::AudioDevice> &device)
{
    audio::MasterOutPort::TestOutput output = audio::MasterOutPort::instance().openTestOutput(device);
    if (!output)
        return false;
    m_testOutputs.push_back(std::move(output));
    return true;
}

void MasterOutItemDelegate::startPreview()
{
    // Plain pointers for the call; m_testOutputs keeps the ownership.
    std::vector<audio::AudioMixer *> outputs;
    for (const auto &output : m_testOutputs)
        outputs.push_back(output.get());
    // Raised before the sound starts, so that its beginning is audible too.
    raiseDeviceVolumes();
    showIcon(m_stop);
    m_previewing = true;
    audio::MasterOutPort::instance().playTestSound(outputs);
}

// Saves one volume per test output in the same order, since stopPreview pairs them by index. A
// device at 0.01 is raised to 0.025 and later set back to 0.01; one at 0.5 is left alone both
// times.
void MasterOutItemDelegate::raiseDeviceVolumes()
{
    audio::MasterOutPort &port = audio::MasterOutPort::instance();
    m_savedVolumes.clear();
    for (const auto &output : m_testOutputs) {
        const float volume = port.deviceVolume(*output);
        m_savedVolumes.push_back(volume);
        if (volume < kAudibleVolume)
            port.setDeviceVolume(*output, kAudibleVolume);
    }
}

void MasterOutItemDelegate::stopPreview()
{
    showIcon(m_play);
    m_previewing = false;
    audio::MasterOutPort &port = audio::MasterOutPort::instance();
    port.stopTestSound();
    for (size_t i = 0; i < m_testOutputs.size() && i < m_savedVolumes.size(); ++i) {
        // Only a volume that was raised is set back, so a change made to a louder device during
        // the preview stays.
        if (m_savedVolumes[i] < kAudibleVolume)
            port.setDeviceVolume(*m_testOutputs[i], m_savedVolumes[i]);
    }
}

void MasterOutItemDelegate::paint(QPainter *painter, const QStyleOptionViewItem &option,
                                  const QModelIndex &index) const
{
    QStyledItemDelegate::paint(painter, option, index);
    const QSize size = m_button.iconSize;
    const QRect item = option.rect;
    // The icon's bottom-right corner sits 2 px left of the item's right edge, centred vertically.
    const QPoint bottomRight(item.right() - 2, item.bottom() - (item.height() - size.height()) / 2);
    QRect rect(QPoint(0, 0), size);
    rect.moveBottomRight(bottomRight);
    if (size.isEmpty())
        rect = QRect(0, 0, 0, 0);
    // The place of the icon is known only here, so paint reports it although it is const. The
    // comparison keeps repeated paints from sending the signal again.
    if (rect != m_iconRect) {
        m_iconRect = rect;
        emit const_cast<MasterOutItemDelegate *>(this)->rectChanged(rect);
    }
    if (size.isEmpty())
        return;
    QStyleOptionButton button = m_button;
    button.rect = rect;
    // CE_PushButtonLabel draws the icon without the button's frame.
    QApplication::style()->drawControl(QStyle::CE_PushButtonLabel, &button, painter);
}

MasterOutComboBox::MasterOutComboBox(QWidget *parent)
    : TemplateViewComboBox<MasterOutListView>(parent)
    , m_view(static_cast<MasterOutListView *>(view()))
{
    m_previewTimer.setSingleShot(true);
    connect(&m_previewTimer, &QTimer::timeout, this, &MasterOutComboBox::endPreview);
    // activated comes from a user's pick, even of the current row, and not from the
    // setCurrentIndex in refreshDevices.
    connect(this, QOverload<int>::of(&QComboBox::activated), this, &MasterOutComboBox::onItemActivated);
}

MasterOutComboBox::~MasterOutComboBox()
{
    // The delegates are also children of the combo box; deleting them here detaches them from the
    // view while it still exists.
    endPreview();
    deleteDelegates();
}

MasterOutItemDelegate *MasterOutComboBox::rowDelegate(int row) const
{
    return row >= 0 && size_t(row) < m_delegates.size() ? m_delegates[size_t(row)] : nullptr;
}

void MasterOutComboBox::refreshDevices(int excludedDevice)
{
    const QStringList controllers = controllerNames();
    // The order matters: endPreview needs the playing row's delegate, and deleteDelegates loops
    // over count(), so both must run before clear().
    endPreview();
    deleteDelegates();
    clear();
    m_iconRects.clear();

    const SizedIcon play = MasterOutListView::loadIcon(QStringLiteral(":/ResSkin/res/res_skin/vectorial/deck/playMaster.svg"));
    const SizedIcon stop = MasterOutListView::loadIcon(QStringLiteral(":/ResSkin/res/res_skin/vectorial/deck/stopMaster.svg"));
    addDeviceItem(QCoreApplication::translate("MasterOutComboBox", "Off"), -1, {}, {});
    const auto &devices = audio::AudioDeviceLists::outputs;
    for (int i = 0; i < devices.size(); ++i) {
        const QString name = devices.at(i)->name();
        const bool controller = std::any_of(controllers.cbegin(), controllers.cend(),
                                            [&name](const QString &port) { return name.contains(port); });
        if (m_failedDevices.contains(name) || i == excludedDevice || controller)
            continue;
        // Skipped devices shift the rows, so the device index is stored as item data: with device
        // 0 skipped, device 2 sits in row 2 instead of row 3.
        addDeviceItem(name, i, play, stop);
    }

    settings_manager *settings = settings_manager::instance();
    int current = 0;
    if (settings->get_value(SETTINGS_AUDIO, QStringLiteral("internal-soundcard-mix-out")) == QLatin1String("yes")) {
        const QString mixOut = settings->get_value(SETTINGS_AUDIO, QStringLiteral("default-master"));
        // findText gives -1 for a saved device that is not listed; max turns that into row 0, Off.
        current = std::max(0, findText(mixOut, Qt::MatchExactly));
    }
    setCurrentIndex(current);
}

void MasterOutComboBox::addDeviceItem(const QString &text, int deviceIndex, const SizedIcon &play,
                                      const SizedIcon &stop)
{
    auto *delegate = new MasterOutItemDelegate(this);
    addItem(text, deviceIndex);
    const int row = count() - 1;
    m_delegates.push_back(delegate);
    // The Off row keeps an empty icon, so paint reports an empty rectangle for it and a click
    // there is a plain choice.
    if (deviceIndex != -1)
        delegate->setIcons(play, stop);
    m_view->setItemDelegateForRow(row, delegate);
    m_iconRects.append(QRect(0, 0, 0, 0));
    connect(delegate, &MasterOutItemDelegate::rectChanged, this, [this, row](QRect rect) {
        if (row < m_iconRects.size())
            m_iconRects[row] = rect;
    });
}

// Also deletes the delegates, which releases their test outputs, and returns whether the devices
// had been tested. After a call with rearm, refreshDevices must run before the next showPopup,
// because a row without a delegate counts as failed there and is hidden.
bool MasterOutComboBox::stopPreview(bool rearm)
{
    const bool tested = m_tested;
    endPreview();
    deleteDelegates();
    if (rearm)
        m_tested = false;
    return tested;
}

void MasterOutComboBox::showPopup()
{
    if (!m_tested) {
        m_tested = true;
        // Row 0 is Off and has no device to test.
        for (int row = 1; row < count(); ++row) {
            if (m_view->isRowHidden(row))
                continue;
            MasterOutItemDelegate *delegate = rowDelegate(row);
            if (delegate && delegate->testDevice(outputDevice(itemData(row).toInt())))
                continue;
            // The row is hidden, not removed, because removal would shift the row numbers used by
            // the delegates and rectangles. The stored name makes refreshDevices leave the device
            // out.
            m_failedDevices.append(itemText(row));
            m_view->setRowHidden(row, true);
        }
        m_view->viewport()->update();
    }
    QComboBox::showPopup();
}

void MasterOutComboBox::hidePopup()
{
    // A click inside the list leaves it open until the activation decides.
    if (m_view->isMouseInside())
        return;
    QComboBox::hidePopup();
}

void MasterOutComboBox::onItemActivated(int row)
{
    if (!m_view->isMouseOver(iconRect(row)) || iconRect(row).isEmpty()) {
        // The base version is called directly, since the override refuses to close while the mouse
        // is inside. A running preview is left to its timer.
        QComboBox::hidePopup();
        return;
    }
    // A second click on the icon of the playing row stops it.
    if (row == m_previewingRow || row == 0) {
        endPreview();
        return;
    }
    // Ends another row's preview first, so its volumes are restored before m_previewingRow
    // changes.
    endPreview();
    MasterOutItemDelegate *delegate = rowDelegate(row);
    if (!delegate)
        return;
    m_previewingRow = row;
    delegate->startPreview();
    m_view->viewport()->update();
    m_previewTimer.start(kPreviewMs);
}

// Does nothing while no row is playing, so callers need not check.
void MasterOutComboBox::endPreview()
{
    if (m_previewingRow == -1)
        return;
    m_previewTimer.stop();
    if (MasterOutItemDelegate *delegate = rowDelegate(m_previewingRow))
        delegate->stopPreview();
    m_previewingRow = -1;
    m_view->viewport()->update();
}

void MasterOutComboBox::deleteDelegates()
{
    // The view does not own its row delegates. Detaching them first keeps it from painting with a
    // deleted one.
    for (int row = 0; row < count(); ++row)
        m_view->setItemDelegateForRow(row, nullptr);
    for (MasterOutItemDelegate *delegate : m_delegates)
        delete delegate;
    m_delegates.clear();
}

} // namespace dj::view
