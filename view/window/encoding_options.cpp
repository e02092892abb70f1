/*
 * A small fixed-size dialog asks how to save and leaves the answer as a number in choice. Each of
 * the four buttons has its own slot, and all of them end in choose, which stores the number and
 * closes the dialog. Nothing is saved here: acting on the answer is left to whoever opened it.
 * Closing by the window frame bypasses choose and leaves choice as it was.
 */
#include "view/window/encoding_options.h"

#include "common/settings_manager.h"
#include "ui_encoding_options.h"

#include <QFontMetrics>
#include <QLocale>
#include <QPushButton>

#include <algorithm>

namespace dj::audio {

namespace {

const char *const kButtonStyle =
    "QPushButton { background-color: black; border-style: solid; border-width: 2px; border-radius: 5px;  "
    "border-color: rgb(54,156,173); padding: 6px; color: white;}QPushButton:hover { background-color: "
    "#142f33;}QPushButton:pressed { background-color: #369cad;}QPushButton { height:23; width: 200;}"
    "QPushButton:disabled { border-color: #1d3f45; color: #4c4c4c;}";

// Greek and French texts need the wider dialog.
int dialogWidth()
{
    // An empty setting falls back to the system's locale name, so "fr_FR" there also gives 290.
    QString language = settings_manager::instance()->get_value(SETTINGS_GENERAL, QStringLiteral("lang-file-sufix"));
    if (language.isEmpty())
        language = QLocale::system().name();
    const bool wide = language.contains(QLatin1String("el"), Qt::CaseInsensitive)
                      || language.contains(QLatin1String("fr"), Qt::CaseInsensitive);
    return wide ? 290 : 220;
}

} // namespace

Encoding_options::Encoding_options()
    : ui(std::make_unique<Ui::Encoding_options>())
{
    ui->setupUi(this);
    setWindowFlags(windowFlags() & ~Qt::WindowContextHelpButtonHint);
    QFont texts(QStringLiteral("roboto"));
    texts.setPixelSize(13);
    ui->titleLabel->setFont(texts);
    ui->headerLayout->setAlignment(Qt::AlignHCenter);
    ui->buttonsLayout->setAlignment(Qt::AlignHCenter);

    const std::pair<QPushButton *, void (Encoding_options::*)()> buttons[] = {
        {ui->saveButton, &Encoding_options::saveBTn_pressed},
        {ui->saveCompressedButton, &Encoding_options::saveCompBtn_pressed},
        {ui->saveAndShareButton, &Encoding_options::saveShareBtn_pressed},
        {ui->cancelButton, &Encoding_options::cancelBtn_pressed},
    };
    for (const auto &[button, slot] : buttons) {
        button->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
        button->setMinimumHeight(25);
        button->setStyleSheet(QString::fromLatin1(kButtonStyle));
        button->setFont(texts);
        // On press, before the mouse is released.
        connect(button, &QPushButton::pressed, this, slot);
    }
    // A translation longer than the dialog was made for widens it: the
    // buttons' bold text, their padding and border, the column's margins.
    texts.setBold(true);
    const QFontMetrics metrics(texts);
    int widest = 0;
    for (const auto &entry : buttons)
        widest = std::max(widest, metrics.horizontalAdvance(entry.first->text()));
    // With a widest text of 180 the sum is 180 + 16 + 50 + 8 = 254, which beats 220 but not the
    // 290 of the wide languages.
    setFixedSize(std::max(dialogWidth(), widest + 2 * (6 + 2) + 2 * 25 + 8), 250);
}

Encoding_options::~Encoding_options() = default;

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

// Takes 1 to 3 for the save buttons and 0 for cancel. The number is stored before close, so code
// that runs on closing already finds it.
void Encoding_options::choose(int button)
{
    choice = button;
    close();
}

} // namespace dj::audio
