#include "common/settings_panel.h"

namespace dj {

namespace {

QFont pageLabelFont()
{
    QFont font(QStringLiteral("roboto"));
    font.setWeight(87);
    font.setPixelSize(11);
    font.setLetterSpacing(QFont::PercentageSpacing, 125);
    return font;
}

} // namespace

settings_panel::settings_panel(int category, QWidget *parent)
    : QWidget(parent)
    , category(category)
    , labelFont(pageLabelFont())
{
}

settings_panel::~settings_panel() = default;

void settings_panel::load_settings() {}

void settings_panel::save_settings() {}

bool settings_panel::check_settings()
{
    return true;
}

void settings_panel::revert_settings() {}

void settings_panel::default_settings() {}

void settings_panel::audio_property_changed(AUDIOEnum code, int channel, QVariant value) {}

void settings_panel::setHelp(const QString &objectName, const HelpTexts &texts)
{
    helpTexts.insert(objectName, texts);
}

} // namespace dj
