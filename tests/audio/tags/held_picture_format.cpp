// A static plugin: registered with Qt by Q_IMPORT_PLUGIN below, no file to load.
#define QT_STATICPLUGIN

#include "tests/audio/tags/held_picture_format.h"

#include <QImage>
#include <QImageIOHandler>
#include <QImageIOPlugin>
#include <QtPlugin>

#include <atomic>

namespace dj::test {
namespace {

const char kMagic[] = "QUAVEX-HELD-PICTURE";
// Set by the test and read by whichever thread decodes, hence atomic. The gate is not owned here
// and has to outlive any decode that may be waiting at it.
std::atomic<WorkerGate *> s_gate{nullptr};

// Peeking leaves the bytes in the device, so a probe does not disturb the read that follows; the -
// 1 leaves out the text's closing zero.
bool startsHeldPicture(QIODevice *device)
{
    return device && device->isOpen() && device->peek(int(sizeof kMagic) - 1) == kMagic;
}

class HeldPictureHandler : public QImageIOHandler
{
public:
    bool canRead() const override { return startsHeldPicture(device()); }
    bool read(QImage *image) override
    {
        // Consuming the data first means canRead() no longer finds the magic text afterwards, so
        // the picture is not offered a second time.
        device()->readAll();
        if (WorkerGate *gate = s_gate.load())
            gate->hold();
        *image = QImage(heldPictureSize, QImage::Format_ARGB32);
        image->fill(Qt::darkMagenta);
        return true;
    }
    // The size is answered from a constant without passing the gate, so it can be asked for while
    // a decode is held.
    bool supportsOption(ImageOption option) const override { return option == Size; }
    QVariant option(ImageOption option) const override
    {
        return option == Size ? QVariant(heldPictureSize) : QVariant();
    }
};

} // namespace

QByteArray heldPicture()
{
    return QByteArray(kMagic) + QByteArray(64, '\0');
}

void setHeldPictureGate(WorkerGate *gate)
{
    s_gate.store(gate);
}

} // namespace dj::test

class HeldPicturePlugin : public QImageIOPlugin
{
    Q_OBJECT
    Q_PLUGIN_METADATA(IID QImageIOHandlerFactoryInterface_iid FILE "held_picture_format.json")
public:
    Capabilities capabilities(QIODevice *device, const QByteArray &format) const override
    {
        // With no format named, the content decides; a request for some other format is declined
        // without looking at the device.
        if (format == "quavexheld" || (format.isEmpty() && dj::test::startsHeldPicture(device)))
            return CanRead;
        return {};
    }
    QImageIOHandler *create(QIODevice *device, const QByteArray &format) const override
    {
        auto *handler = new dj::test::HeldPictureHandler;
        handler->setDevice(device);
        handler->setFormat(format.isEmpty() ? QByteArray("quavexheld") : format);
        return handler;
    }
};

Q_IMPORT_PLUGIN(HeldPicturePlugin)

#include "held_picture_format.moc"
