/*
 * Builds the whole window in code and lets the newFirmware flag choose between two ways of
 * closing. Two fixed-size panels are stacked: the upper one with name and picture, the lower one
 * with the firmware message and its buttons. With new firmware the lower panel stays and its
 * buttons end the dialog; without it the panel is hidden and showEvent starts a timer, while a
 * mouse press also closes. The timer, the press and both buttons end in closeWindow, which emits
 * windowClosed. The firmware address is handed over separately through setFirmwareUrl and is first
 * looked at when Update runs.
 */
#include "view/online/popup_connected.h"

#include "common/dialog_styles.h"
#include "common/maker_address.h"

#include <QCoreApplication>
#include <QDebug>
#include <QHBoxLayout>
#include <QLabel>
#include <QPixmap>
#include <QPushButton>
#include <QUrl>
#include <QVBoxLayout>

namespace {

const char kDefaultPicture[] = ":/midi/mapping/res/consola.png";
constexpr int kCloseAfterMs = 3000;

QFont boldFont(int points)
{
    QFont font(QStringLiteral("Roboto"), points);
    font.setBold(true);
    return font;
}

} // namespace

popup_connected::popup_connected(const QString &name, const QString &picture, bool newFirmware, QWidget *parent)
    : QDialog(parent)
    , newFirmware(newFirmware)
{
    // The style sheet below selects this name, widget1 and widgetUpdate, so renaming one of them
    // loses its background colour.
    setObjectName(QStringLiteral("popup_connected_class"));
    // The sizes follow from the panels: 600 plus a margin of 1 on each side gives 602, and 1 + 60
    // + 1 + 120 + 1 gives 183. With the lower panel hidden, 1 + 60 + 1 leaves 62, the minimum
    // height.
    resize(602, 183);
    setMinimumSize(602, 62);
    setMaximumSize(602, 183);
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Minimum);
    setWindowTitle(QString());
    setWindowFlags(Qt::Window | Qt::FramelessWindowHint);

    auto *layout = new QVBoxLayout(this);
    layout->setObjectName(QStringLiteral("verticalLayout"));
    layout->setSpacing(1);
    // The black window background shows through these margins and the spacing as a thin outline
    // and a dividing line.
    layout->setContentsMargins(1, 1, 1, 1);

    auto *top = new QWidget(this);
    top->setObjectName(QStringLiteral("widget1"));
    top->setFixedSize(600, 60);
    auto *topLayout = new QHBoxLayout(top);
    topLayout->setObjectName(QStringLiteral("horizontalLayout"));
    topLayout->setSpacing(0);
    topLayout->setContentsMargins(35, 0, 35, 0);
    auto *labelName = new QLabel(top);
    labelName->setObjectName(QStringLiteral("labelName"));
    labelName->setMinimumSize(300, 60);
    labelName->setMaximumSize(400, 60);
    labelName->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    topLayout->addWidget(labelName);
    topLayout->addItem(new QSpacerItem(40, 20, QSizePolicy::Expanding, QSizePolicy::Minimum));
    auto *labelPicture = new QLabel(top);
    labelPicture->setObjectName(QStringLiteral("labelPicture"));
    labelPicture->setMinimumSize(120, 60);
    labelPicture->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    topLayout->addWidget(labelPicture);
    layout->addWidget(top);

    auto *update = new QWidget(this);
    update->setObjectName(QStringLiteral("widgetUpdate"));
    update->setFixedSize(600, 120);
    auto *updateLayout = new QVBoxLayout(update);
    updateLayout->setObjectName(QStringLiteral("verticalLayout_2"));
    updateLayout->setSpacing(0);
    updateLayout->setContentsMargins(35, 20, 35, 0);
    auto *labelUpdate = new QLabel(update);
    labelUpdate->setObjectName(QStringLiteral("labelUpdate"));
    labelUpdate->setFixedHeight(50);
    labelUpdate->setFont(boldFont(12));
    labelUpdate->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    labelUpdate->setWordWrap(true);
    updateLayout->addWidget(labelUpdate);
    auto *buttons = new QHBoxLayout;
    buttons->setObjectName(QStringLiteral("horizontalLayout_2"));
    buttons->setSpacing(10);
    buttons->setContentsMargins(0, 0, 0, 0);
    buttons->addItem(new QSpacerItem(40, 20, QSizePolicy::Expanding, QSizePolicy::Minimum));
    auto *buttonUpdate = new QPushButton(QCoreApplication::translate("popup_connected_class", "Update"), update);
    buttonUpdate->setObjectName(QStringLiteral("buttonUpdate"));
    buttonUpdate->setFixedSize(77, 30);
    buttons->addWidget(buttonUpdate);
    auto *buttonIgnore = new QPushButton(QCoreApplication::translate("popup_connected_class", "Ignore"), update);
    buttonIgnore->setObjectName(QStringLiteral("buttonIgnore"));
    buttonIgnore->setFixedSize(77, 30);
    buttons->addWidget(buttonIgnore);
    updateLayout->addLayout(buttons);
    layout->addWidget(update);

    setStyleSheet(QStringLiteral("QWidget#popup_connected_class{ background-color:#000000;}QWidget#widget1{ "
                                 "background-color:#3f3f3f;}QWidget#widgetUpdate{ background-color:#262626;}")
                  + QLatin1String(dj::common::darkButtonStyle));

    QFont nameFont(QStringLiteral("Roboto Bold"));
    nameFont.setPixelSize(18);
    labelName->setFont(nameFont);
    labelName->setText(name.toUpper());
    labelName->setStyleSheet(QStringLiteral("QLabel{color:#f7f2f2}"));

    QFont updateFont(QStringLiteral("Roboto Bold"));
    updateFont.setPixelSize(12);
    labelUpdate->setFont(updateFont);
    labelUpdate->setStyleSheet(QStringLiteral("QLabel{color:#cccccc}"));
    labelUpdate->setText(tr("There is a new firmware for your controller. Please update your controller firmware to "
                            "guarantee a perfect compatibility with QUAVEX."));

    QPixmap image{QString::fromLatin1(kDefaultPicture)};
    // A given picture replaces the default before it is decoded. If the decoding fails, the pixmap
    // stays null and the label shows no picture, not the default one.
    if (!picture.isEmpty()) {
        image = QPixmap();
        image.loadFromData(QByteArray::fromBase64(picture.toLatin1()), "PNG");
    }
    // The label has not been laid out yet, so its minimum size of 120 x 60 is the box to fit. A
    // 240 x 240 picture becomes 60 x 60.
    if (!image.isNull())
        image = image.scaled(labelPicture->minimumSize(), Qt::KeepAspectRatio, Qt::FastTransformation);
    labelPicture->setPixmap(image);

    if (newFirmware) {
        connect(buttonUpdate, &QPushButton::clicked, this, &popup_connected::Update);
        connect(buttonIgnore, &QPushButton::clicked, this, &popup_connected::closeWindow);
    } else {
        update->hide();
    }
    timer.setParent(this); // a member: gone before the base looks at its children
    timer.setObjectName(QStringLiteral("closeTimer"));
    timer.setSingleShot(true);
    timer.setInterval(kCloseAfterMs);
    connect(&timer, &QTimer::timeout, this, &popup_connected::closeWindow);
    // This must come after the lower panel is hidden, because the layout leaves hidden widgets out
    // and the window can then shrink to 62 pixels high.
    adjustSize();
}

popup_connected::~popup_connected() = default;

// The address is stored unchecked, as Update does the checking; it has to be set before the user
// presses Update.
void popup_connected::setFirmwareUrl(const QString &url)
{
    firmwareUrl = url;
}

// Starting the timer here and not in the constructor makes the delay count from when the window
// appears. Showing it again starts the full delay anew.
void popup_connected::showEvent(QShowEvent *event)
{
    QDialog::showEvent(event);
    if (!newFirmware)
        timer.start();
}

void popup_connected::mousePressEvent(QMouseEvent *event)
{
    // A press beside the buttons must not dismiss the firmware message before the user has chosen.
    if (newFirmware)
        return;
    QDialog::mousePressEvent(event);
    closeWindow();
}

void popup_connected::closeWindow()
{
    close();
    // Stopping the timer keeps a window closed by a click from emitting windowClosed a second time
    // when the delay runs out.
    timer.stop();
    emit windowClosed();
}

// The window closes whether or not a page was opened. An empty address is passed over silently,
// while one with another scheme, or with none, is logged and not opened.
void popup_connected::Update()
{
    if (!firmwareUrl.isEmpty()) {
        // Web pages only: the address comes from the update server.
        const QString scheme = QUrl(firmwareUrl).scheme().toLower();
        if (scheme == QLatin1String("http") || scheme == QLatin1String("https"))
            dj::openAboutLink(firmwareUrl);
        else
            qWarning().noquote() << "firmware page not opened, not a web address:" << firmwareUrl;
    }
    closeWindow();
}
