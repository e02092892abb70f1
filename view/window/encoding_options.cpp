#include "view/window/encoding_options.h"

#include "common/settings_manager.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLocale>
#include <QPixmap>
#include <QPushButton>
#include <QVBoxLayout>

namespace dj::audio {

namespace {

const char *const kDialogStyle =
    "QDialog{ font-weight=bold;border-width: 4px; background:#000000;}QAbstractButton{font-weight: bold;text-align: "
    "center;color:#E6E6E6}QLabel{font-weight: bold;color:#E6E6E6}QGroupBox{font-weight: bold;color:#E6E6E6}";
const char *const kTitleStyle =
    "QLabel{color:white;font-size:16px; font-weight:bold; border-bottom: 2px solid #333333;}";
const char *const kButtonStyle =
    "QPushButton { background-color: black; border-style: solid; border-width: 2px; border-radius: 5px;  "
    "border-color: rgb(54,156,173); padding: 6px; color: white;}QPushButton:hover { background-color: "
    "#142f33;}QPushButton:pressed { background-color: #369cad;}QPushButton { height:23; width: 200;}";

// Greek and French texts need the wider dialog.
int dialogWidth()
{
    QString language = settings_manager::instance()->get_value(SETTINGS_GENERAL, QStringLiteral("lang-file-sufix"));
    if (language.isEmpty())
        language = QLocale::system().name();
    const bool wide = language.contains(QLatin1String("el"), Qt::CaseInsensitive)
                      || language.contains(QLatin1String("fr"), Qt::CaseInsensitive);
    return wide ? 290 : 220;
}

} // namespace

Encoding_options::Encoding_options()
{
    setWindowFlags(windowFlags() & ~Qt::WindowContextHelpButtonHint);
    setFixedSize(dialogWidth(), 250);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    setStyleSheet(QString::fromLatin1(kDialogStyle));

    mainLayout = new QVBoxLayout(this);
    mainLayout->setContentsMargins(0, 0, 0, 0);

    auto *header = new QHBoxLayout;
    header->setSpacing(3);
    header->setAlignment(Qt::AlignHCenter);
    iconLabel = new QLabel(this);
    iconLabel->setFixedSize(33, 33);
    iconLabel->setPixmap(QPixmap(QStringLiteral(":/encodeOptions/res/info_icon.png")));
    titleLabel = new QLabel(tr("Save the record"), this);
    titleLabel->setStyleSheet(QString::fromLatin1(kTitleStyle));
    titleLabel->setMinimumSize(30, 30);
    titleLabel->setSizePolicy(QSizePolicy::Minimum, QSizePolicy::Fixed);
    header->addWidget(iconLabel);
    header->addWidget(titleLabel);
    mainLayout->addLayout(header);

    auto *buttons = new QVBoxLayout;
    buttons->setSpacing(10);
    buttons->setContentsMargins(25, 0, 25, 0);
    buttons->setAlignment(Qt::AlignHCenter);
    saveButton = addButton(buttons, tr("Save"));
    saveCompressedButton = addButton(buttons, tr("Save Compressed"));
    saveAndShareButton = addButton(buttons, tr("Save And Share"));
    cancelButton = addButton(buttons, tr("Cancel"));
    mainLayout->addLayout(buttons);

    // On press, before the mouse is released.
    connect(saveButton, &QPushButton::pressed, this, &Encoding_options::saveBTn_pressed);
    connect(saveCompressedButton, &QPushButton::pressed, this, &Encoding_options::saveCompBtn_pressed);
    connect(saveAndShareButton, &QPushButton::pressed, this, &Encoding_options::saveShareBtn_pressed);
    connect(cancelButton, &QPushButton::pressed, this, &Encoding_options::cancelBtn_pressed);
}

QPushButton *Encoding_options::addButton(QVBoxLayout *buttons, const QString &text)
{
    auto *button = new QPushButton(text, this);
    button->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    button->setMinimumHeight(25);
    button->setStyleSheet(QString::fromLatin1(kButtonStyle));
    buttons->addWidget(button, 4);
    return button;
}

void Encoding_options::saveBTn_pressed()
{
    choose(1);
}

void Encoding_options::saveCompBtn_pressed()
{
    choose(2);
}

void Encoding_options::saveShareBtn_pressed()
{
    choose(3);
}

void Encoding_options::cancelBtn_pressed()
{
    choose(0);
}

void Encoding_options::choose(int button)
{
    choice = button;
    close();
}

} // namespace dj::audio
