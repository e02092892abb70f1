/*
 * Decides what a drag over the zone does and turns a drop into at most one UI action. The event
 * filter on the application sees the drag events of the widgets covering the zone and passes those
 * whose point lies inside to the zone's own handlers. Enter and move only ask whether the data is
 * acceptable. The drop picks a branch by text, URLs or payload format, and the resulting
 * DropOutcome tells dropEvent whether to accept and what to emit.
 */
#include "view/dropzones/dropzone_view.h"

#include "common/drag_and_drop.h"
#include "common/text_utils.h"
#include "dbase/supported_suffixes.h"
#include "view/buttons/button_view.h"
#include "view/skin/skin_definition.h"

#include <QApplication>
#include <QDragEnterEvent>
#include <QFileInfo>
#include <QMimeData>
#include <QUrl>
#include <QtDebug>

#include <optional>

namespace dj::view {

namespace {

// The text only marks a Qobuz drag; the track's data travels under the format below.
const QLatin1String kQobuzText("UNIQUE_QOBUZ_TRACK_LOAD");
const QLatin1String kQobuzFormat("QUAVEX/QOBUZ_DRAG_DROP_INFO");
const char *const kStreamedTexts[] = {"BEATPORT://", "BEATSOURCE://", "SOUNDCLOUD://", "TIDAL://"};
// Decks take Qobuz tracks, channels below 1000 tracks, channels up to 9999 samples.
constexpr int kQobuzChannels = 5;
constexpr int kFirstSamplerChannel = 1000;
constexpr int kLastSamplerChannel = 9999;

struct DropAction
{
    UIActionEnum action;
    int channel;
    control_value value;
};

// What one drop does: whether the zone takes it, and the action it sends.
struct DropOutcome
{
    // Taken without an action accepts the drop but sends nothing, for example a Qobuz track on
    // channel 7. A refused drop holds no action.
    bool taken = false;
    std::optional<DropAction> action;
};

control_value pathValue(const QString &path, int loadValue)
{
    control_value value;
    value.kind = CV_STRING;
    value.value = loadValue;
    value.text = path;
    return value;
}

bool isStreamedText(const QString &text)
{
    for (const char *streamed : kStreamedTexts) {
        if (text == QLatin1String(streamed))
            return true;
    }
    return false;
}

DropOutcome dropFile(const QString &path, int channel, int loadValue)
{
    const QFileInfo file(path);
    // A missing file counts as taken, so the drop ends in an error action with a message instead
    // of a refusal.
    if (!file.exists()) {
        return {true, DropAction{UI_BROWSER_ERROR, channel,
                                 control_value::text_value(QStringLiteral("File %1 does not exist. Please relocate.").arg(path))}};
    }
    // Only a regular file of a kind the program plays reaches a deck or a cell.
    if (!file.isFile() || !dbase::isSupportedSuffix(file.suffix())) {
        qWarning().noquote() << "Dropzone: refused" << path << "(not an audio file the program reads)";
        return {};
    }
    // Channel 3 gets UI_LOAD, channels 1000 and 9999 get UI_SAMPLE_LOAD, and channel 10000 takes
    // the drop without an action.
    if (channel < kFirstSamplerChannel)
        return {true, DropAction{UI_LOAD, channel, pathValue(path, loadValue)}};
    if (channel <= kLastSamplerChannel) {
        control_value value = pathValue(path, loadValue);
        value.extra = QVariant(path);
        return {true, DropAction{UI_SAMPLE_LOAD, channel, value}};
    }
    return {true, {}};
}

DropOutcome dropQobuz(const QMimeData &mime, int channel)
{
    if (channel >= kQobuzChannels)
        return {true, {}};
    control_value value;
    value.text = kQobuzText;
    value.temporary = true;
    value.extra = mime.data(kQobuzFormat);
    return {true, DropAction{UI_LOAD, channel, value}};
}

DropOutcome dropStreamed(const QMimeData &mime, int channel, int loadValue)
{
    const QList<QUrl> urls = mime.urls();
    if (urls.isEmpty())
        return {true, {}};
    qDebug() << "Dropzone drop url" << urls.first();
    // toLocalFile is empty for a URL with a scheme other than file, so the online test below works
    // on the path inside a file URL.
    const QString locator = urls.first().toLocalFile();
    // A locator that names a local file is a dropped file like any other.
    if (!common::isOnlineLocator(locator))
        return dropFile(common::normalizePath(locator), channel, loadValue);
    if (channel >= kFirstSamplerChannel)
        return {true, {}};
    return {true, DropAction{UI_LOAD, channel, pathValue(locator, loadValue)}};
}

DropOutcome dropPayload(const QMimeData &mime, int channel, int loadValue)
{
    common::DragAndDropData payload;
    if (!common::readDragAndDropData(payload, &mime)) {
        qWarning().noquote() << QStringLiteral("Dropzone: refused a drag payload that is cut short or malformed (%1 bytes)")
                                    .arg(mime.data(QLatin1String(common::dragAndDropMimeType)).size());
        return {};
    }
    // A deck's own track dropped back on it loads nothing: payload number 2 on channel 2 passes
    // both tests and ends as taken without an action.
    if (channel < kFirstSamplerChannel && channel != payload.number)
        return {true, DropAction{UI_LOAD, channel, pathValue(payload.text, loadValue)}};
    if (channel > kFirstSamplerChannel && channel <= kLastSamplerChannel) {
        // The action is addressed to the payload's deck and the receiving cell is the value: deck
        // 2 dropped on cell 1005 sends channel 2 with value 1005.
        control_value value;
        value.value = channel;
        return {true, DropAction{UI_DRAG2SAMPLE, payload.number, value}};
    }
    return {true, {}};
}

DropOutcome dropOutcome(const QMimeData *mime, int channel, int loadValue)
{
    if (!mime)
        return {};
    // The marker texts are tested before the URLs, because a streamed drag carries its locator as
    // a URL too and would otherwise be handled as a plain file.
    const QString text = mime->text();
    if (text == kQobuzText)
        return dropQobuz(*mime, channel);
    if (isStreamedText(text))
        return dropStreamed(*mime, channel, loadValue);
    if (mime->hasUrls()) {
        const QList<QUrl> urls = mime->urls();
        if (urls.isEmpty())
            return {};
        qDebug() << "Dropzone drop url" << urls.first();
        return dropFile(common::normalizePath(urls.first().toLocalFile()), channel, loadValue);
    }
    if (mime->hasFormat(QLatin1String(common::dragAndDropMimeType)))
        return dropPayload(*mime, channel, loadValue);
    return {};
}

} // namespace

dropzone_view::dropzone_view(QWidget *parent, const QString &definition)
    : DJWidget(parent)
{
    const SkinDefinition d(definition);
    d.requireParts(2, "dropzone");
    m_channel = d.channel(0);
    m_load_value = d.number(1, 0);
    setAcceptDrops(true);
    // The widgets above the zone receive the drags first, so the zone can only see them through
    // the application. Those widgets must accept drops themselves to be sent such events, which
    // acceptDropsBelow arranges.
    qApp->installEventFilter(this);
    lower();
    if (parent)
        acceptDropsBelow(parent);
    setProperty("dropzone", 0);
}

dropzone_view::~dropzone_view()
{
    qApp->removeEventFilter(this);
}

// findChildren searches all levels below parent, but only widgets that exist at this moment;
// children added later keep their own setting.
void dropzone_view::acceptDropsBelow(QWidget *parent)
{
    for (QWidget *widget : parent->findChildren<QWidget *>()) {
        // Effect switches keep refusing drops.
        const auto *button = qobject_cast<const button_view *>(widget);
        if (button && button->action() == UI_TOGGLE_EFFECT)
            continue;
        widget->setAcceptDrops(true);
    }
}

void dropzone_view::connect_to_view(QObject *view)
{
    connect(this, SIGNAL(do_action(UIActionEnum,int,control_value)), view,
            SLOT(receive_action(UIActionEnum,int,control_value)));
    connect(this, SIGNAL(send_error(DJErrorEnum,int,QVariant)), view, SLOT(received_error(DJErrorEnum,int,QVariant)));
    m_feed.setInterests({{AUDIO_PLAY_STATE, m_channel}});
    m_feed.attach(view, this);
}

void dropzone_view::set_deck(int channel)
{
    m_channel = channel;
    // Must follow m_channel, or the feed would go on reporting the previous deck.
    m_feed.setInterests({{AUDIO_PLAY_STATE, m_channel}});
}

void dropzone_view::resize_received(float, float)
{
    // The panel places the zone; it has no design geometry of its own to zoom.
}

void dropzone_view::received_audio_property_changed(AUDIOEnum, int, QVariant)
{
}

// The event's position is relative to watched, so it goes through global coordinates into the
// zone's own before the test. An object that is no widget is never covered.
bool dropzone_view::covers(QObject *watched, const QDropEvent *event) const
{
    const auto *widget = qobject_cast<const QWidget *>(watched);
    return widget && rect().contains(mapFromGlobal(widget->mapToGlobal(event->pos())));
}

bool dropzone_view::eventFilter(QObject *watched, QEvent *event)
{
    // A native window gets each drag event before its widgets do. Letting it pass leaves the
    // decision to the widget's turn.
    if (watched->isWindowType())
        return false;
    const QEvent::Type type = event->type();
    // A Qobuz track may be dragged onto a zone that is not shown yet.
    if (type == QEvent::DragEnter) {
        auto *enter = static_cast<QDragEnterEvent *>(event);
        // Only the enter is answered for a hidden zone; move and drop still need it to be visible.
        if (enter->mimeData() && enter->mimeData()->text() == kQobuzText && covers(watched, enter)) {
            enter->accept();
            return true;
        }
    }
    if (!isVisible())
        return false;
    switch (type) {
    case QEvent::DragEnter:
    case QEvent::DragMove:
    case QEvent::Drop: {
        auto *drag = static_cast<QDropEvent *>(event);
        if (!covers(watched, drag))
            return false;
        if (type == QEvent::DragEnter)
            dragEnterEvent(static_cast<QDragEnterEvent *>(drag));
        else if (type == QEvent::DragMove)
            dragMoveEvent(static_cast<QDragMoveEvent *>(drag));
        else
            dropEvent(drag);
        // Consumes the event even when the handler refused it, so the widget above the zone does
        // not handle it as well.
        return true;
    }
    case QEvent::DragLeave:
        // A leave event carries no position to test, so only one sent to the zone itself is
        // handled.
        if (watched != this)
            return false;
        dragLeaveEvent(static_cast<QDragLeaveEvent *>(event));
        return true;
    default:
        return false;
    }
}

void dropzone_view::dragEnterEvent(QDragEnterEvent *event)
{
    event->setAccepted(dbase::isDropAccepted(event));
}

void dropzone_view::dragMoveEvent(QDragMoveEvent *event)
{
    event->setAccepted(dbase::isDropAccepted(event));
}

void dropzone_view::dragLeaveEvent(QDragLeaveEvent *event)
{
    event->accept();
}

void dropzone_view::dropEvent(QDropEvent *event)
{
    const DropOutcome outcome = dropOutcome(event->mimeData(), m_channel, m_load_value);
    event->setAccepted(outcome.taken);
    if (outcome.action)
        emit do_action(outcome.action->action, outcome.action->channel, outcome.action->value);
}

} // namespace dj::view
