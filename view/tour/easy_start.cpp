/*
 * Runs a step-by-step setup dialog that picks the sound outputs, shows how to connect them and
 * plays test sounds. The number in page is its state: the click handlers choose a new number,
 * apply the device choice that goes with it, and showPage() then rearranges one fixed set of
 * widgets. Device changes go through the callbacks in audio, and their result is kept in
 * outputsChanging so that a test page can wait for the outputs before prepareTestPlayers() plugs
 * the two players in. Which side is chosen is stored nowhere but in the colour inside the caption
 * texts. The number passed to closeAt() becomes the dialog's result, and the static resumePage
 * lets a later dialog carry on where the language page left off.
 */
#include "view/tour/easy_start.h"

#include "audio/deck/bass_stream.h"
#include "audio/engine/bass_control.h"
#include "common/interface_languages.h"
#include "common/settings_manager.h"
#include "view/buttons/svg_button.h"
#include "view/mixer/master_out_combo_box.h"
#include "view/popups/super_view.h"
#include "view/tour/tour_widgets.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QGraphicsDropShadowEffect>
#include <QGridLayout>
#include <QLabel>
#include <QLocale>
#include <QSvgRenderer>
#include <QThread>

#include "audio/outputs/audio_device.h"
#include "audio/outputs/audio_device_lists.h"
#include "midi/midi_controller.h"
#include "platform/audio/bass.h"
#include "platform/audio/bassasio.h"

#include <QStringList>

namespace {

using dj::audio::AudioDevice;

// The first device of the family, counting from first, whose name holds one
// of the names (tried in order); empty when none does.
template<typename Info, typename GetInfo>
QString findDeviceName(const QStringList &names, unsigned first, GetInfo getInfo, int family,
                       Qt::CaseSensitivity sensitivity)
{
    // The order of the names outweighs the order of the devices: with names A, B and devices 1 =
    // "B", 2 = "A", device 2 is returned. The inner loop ends at the first index that getInfo
    // refuses.
    for (const QString &name : names) {
        Info info{};
        for (unsigned device = first; getInfo(device, &info); ++device) {
            const QString deviceName = AudioDevice::deviceNameText(info.name, family);
            if (deviceName.contains(name, sensitivity))
                return deviceName;
        }
    }
    return QString();
}

// These two colours also carry state: a caption is the chosen one when its text contains
// kSelected. They must differ, and choiceCaption() must write kPlain exactly as it stands here, or
// setSelected() finds nothing to replace.
const QString kPlain = QStringLiteral("#E6E6E6");
const QString kSelected = QStringLiteral("#60B1D6");
const char kLabelStyle[] = "QLabel {color: #B3B3B3;}";
// The engine rebuilds its outputs in a moment; a device that never comes up
// must not keep the tour waiting.
constexpr int kOutputsWaitMs = 5000;

// A caption as a link that is only ever a click target.
QString choiceCaption(const QString &caption)
{
    // The caption is joined on after arg() has run, so a percent sign in a translation is left as
    // it is.
    return QStringLiteral("<a href=\"https://example.invalid/\" style=\"color: %1; text-decoration: none;\">")
               .arg(kPlain)
           + caption;
}

// Reads the choice back from the label's own markup, so any new text set through choiceCaption()
// also clears the choice.
bool isSelected(const QLabel *label)
{
    return label->text().contains(kSelected);
}

// Swaps one colour for the other in the label's markup. A label already in the wanted state keeps
// its text, because the replacement finds no match.
void setSelected(QLabel *label, bool selected)
{
    QString text = label->text();
    if (selected)
        text.replace(kPlain, kSelected);
    else
        text.replace(kSelected, kPlain);
    label->setText(text);
}

void setTourFont(QLabel *label)
{
    QFont font(QStringLiteral("Roboto"));
    font.setPixelSize(14);
    font.setLetterSpacing(QFont::AbsoluteSpacing, 0.7);
    label->setFont(font);
}

// Nothing is cached here: callers ask the MIDI controller each time, so two calls within one tour
// may give different lists.
QList<dj::midi::DetectedPort> detectedControllers()
{
    return dj::midi::MidiController::instance()->detectedDevices();
}

} // namespace

// Zero means that a new dialog begins at page 0; any other value makes the constructor open on
// that page. It is static because it has to outlive the dialog that closes after a language
// change.
int EasyStart::resumePage = 0;

// Looks for a sound device named like a connected controller and returns its index in
// AudioDeviceLists::outputs, or -1 when there is no controller name, no such device or no such
// list entry. A port called "Pad MIDI" is searched for as "Pad", so it fits a sound device called
// "Speakers (Pad)".
int EasyStart::controllerSoundCardIndex(const std::function<void()> &refreshDeviceList)
{
    QStringList names;
    for (const dj::midi::DetectedPort &port : detectedControllers()) {
        for (QString name : port.identity.names) {
            name.remove(QStringLiteral(" MIDI"), Qt::CaseInsensitive);
            // A port named just " MIDI" leaves nothing after the removal. An empty string is
            // contained in any text, so it would match the first device tried.
            if (!name.isEmpty())
                names.append(name);
        }
    }
    // This has to come before the search of outputs below, since the returned index counts in the
    // refreshed list. It runs even when no controller name was found.
    refreshDeviceList();
    if (names.isEmpty())
        return -1;
    // BASS keeps device 0 for "no sound", so real devices start at 1, while ASIO devices start at
    // 0. ASIO is asked only when the ordinary devices give no match, and there upper and lower
    // case must agree.
    QString found = findDeviceName<BASS_DEVICEINFO>(names, 1, BASS_GetDeviceInfo, dj::audio::DeviceFamilyBass,
                                                    Qt::CaseInsensitive);
    if (found.isEmpty())
        found = findDeviceName<BASS_ASIO_DEVICEINFO>(names, 0, BASS_ASIO_GetDeviceInfo,
                                                     dj::audio::DeviceFamilyAsio, Qt::CaseSensitive);
    if (found.isEmpty())
        return -1;
    // The comparison is for equality, so an entry counts only if its name is the very text
    // findDeviceName() returned.
    const auto &outputs = dj::audio::AudioDeviceLists::outputs;
    for (int i = 0; i < outputs.size(); ++i) {
        if (outputs.at(i)->name() == found)
            return i;
    }
    return -1;
}

// Returns the first channel count that isn't zero among the connected ports. Zero therefore covers
// both no controller at all and controllers that report no channels, and the page logic treats the
// two alike.
int EasyStart::controllerSoundCardChannels()
{
    for (const dj::midi::DetectedPort &port : detectedControllers()) {
        if (port.identity.channels != 0)
            return port.identity.channels;
    }
    return 0;
}

// One port with a volume control is enough. The answer decides whether page 3, the controller's
// volume picture, is part of the route.
bool EasyStart::controllerHasVolumeControl()
{
    for (const dj::midi::DetectedPort &port : detectedControllers()) {
        if (port.identity.volume)
            return true;
    }
    return false;
}

// Decides whether the warning pages 4 and 10 are shown. A device reporting 2 channels with a
// 4-channel controller gives true; an unknown count of 0, or no controller channels, gives false,
// so the tour doesn't warn without figures to compare.
bool EasyStart::speakerConfigurationTooSmall() const
{
    const QSharedPointer<dj::audio::AudioDevice> device = audio.selectedDevice();
    if (!device || device->name().isEmpty())
        return false;
    // The channel count the audio layer reports for the device; 0 when unknown.
    const int channels = device->outputChannels();
    return channels > 0 && channels < controllerSoundCardChannels();
}

// Builds the widgets of all pages at once; later pages only show, hide and refill them. Inside
// this body the name audio means the parameter, which has already been moved from, so device work
// must go through methods, which see the member.
EasyStart::EasyStart(QWidget *parent, Audio audio)
    : QDialog(parent)
    , audio(std::move(audio))
{
    using dj::view::ArrowButton;
    using dj::view::SvgButton;
    central = new QWidget(this);
    central->setObjectName(QStringLiteral("easyStart"));
    central->setStyleSheet(QStringLiteral("#easyStart {background-color: #262626; border: 1px solid black;}"));
    // The dialog is 5 pixels larger than the panel each way, which leaves a strip to the right and
    // below for the shadow, offset by 4.
    central->setFixedSize(1055, 450);
    setFixedSize(1060, 455);

    grid = new QGridLayout(central);
    grid->setContentsMargins(25, 5, 25, 5);
    grid->setVerticalSpacing(5);
    grid->setHorizontalSpacing(0);

    masterCombo = new dj::view::MasterOutComboBox(central);
    masterCombo->setFixedHeight(26);
    masterCombo->hide();
    // The two lists and the message span the same cells as the pictures and choices. What the user
    // sees depends on visibility alone, so a page has to hide whatever it doesn't use.
    grid->addWidget(masterCombo, 0, 0, 5, 5, Qt::AlignCenter);
    languageCombo = new dj::view::SuperViewComboBox(central);
    languageCombo->setObjectName(QStringLiteral("tourLanguages"));
    languageCombo->setFixedHeight(26);
    languageCombo->hide();
    grid->addWidget(languageCombo, 0, 0, 5, 5, Qt::AlignCenter);

    auto *closeButton = new SvgButton(QStringLiteral(":/help/res/help/close_help.svg"), central, true, false);
    closeButton->setObjectName(QStringLiteral("tourClose"));
    closeButton->setFixedSize(24, 24);
    grid->addWidget(closeButton, 0, 5, Qt::AlignRight);

    title = new QLabel(tr("Please plug your controller or continue in offline mode:").toUpper(), central);
    title->setStyleSheet(QLatin1String(kLabelStyle));
    grid->addWidget(title, 1, 0, 1, 4, Qt::AlignTop);

    leftButton = new SvgButton(QStringLiteral(":/help/res/help/btn_controller.svg"), central, true, true);
    leftButton->setObjectName(QStringLiteral("tourLeft"));
    // One column wide at first, because page 0 puts offlineButton beside it. placeLeftChoice()
    // changes the span for the pages that follow.
    grid->addWidget(leftButton, 2, 0, 1, 1, Qt::AlignCenter);
    image = new dj::view::EasyImage(central);
    image->hide();
    grid->addWidget(image, 2, 0, 1, 4, Qt::AlignCenter);
    rightButton = new SvgButton(central);
    rightButton->setObjectName(QStringLiteral("tourRight"));
    rightButton->hide();
    grid->addWidget(rightButton, 2, 2, 1, 2, Qt::AlignCenter);
    offlineButton = new SvgButton(QStringLiteral(":/help/res/help/btn_nocontroller.svg"), central, true, false);
    offlineButton->setObjectName(QStringLiteral("tourOffline"));
    offlineButton->setFixedSize(offlineButton->svgSize());
    grid->addWidget(offlineButton, 2, 2, 1, 1, Qt::AlignCenter);

    leftLabel = new QLabel(choiceCaption(tr("CONTROLLER")), central);
    grid->addWidget(leftLabel, 3, 0, 1, 1, Qt::AlignCenter);
    rightLabel = new QLabel(choiceCaption(tr("OFFLINE MODE")), central);
    grid->addWidget(rightLabel, 3, 2, 1, 2, Qt::AlignCenter);
    message = new QLabel(tr("QUAVEX IS NOW READY TO USE!"), central);
    message->setStyleSheet(QLatin1String(kLabelStyle));
    message->hide();
    grid->addWidget(message, 0, 0, 5, 5, Qt::AlignCenter);
    for (QLabel *label : {title, leftLabel, rightLabel, message})
        setTourFont(label);

    backButton = new ArrowButton(tr("Back"), central);
    backButton->setObjectName(QStringLiteral("tourBack"));
    grid->addWidget(backButton, 4, 0, Qt::AlignLeft);
    testButton = new ArrowButton(tr("Click to test"), central);
    testButton->setObjectName(QStringLiteral("tourTest"));
    testButton->hide();
    grid->addWidget(testButton, 4, 1, 1, 2, Qt::AlignCenter);
    nextButton = new ArrowButton(tr("Next"), central);
    nextButton->setObjectName(QStringLiteral("tourNext"));
    grid->addWidget(nextButton, 4, 3, Qt::AlignRight);
    // Hidden widgets take no room in a grid, so this strip of no width keeps the bottom row 30
    // pixels high on pages without arrows.
    auto *spacer = new QWidget(central);
    spacer->setFixedSize(0, 30);
    grid->addWidget(spacer, 4, 4);

    setWindowFlags(Qt::Tool | Qt::FramelessWindowHint);
    // The dialog is larger than the panel, and without this the strip under the shadow would be
    // filled with the window background.
    setAttribute(Qt::WA_TranslucentBackground);
    auto *shadow = new QGraphicsDropShadowEffect(this);
    shadow->setBlurRadius(9);
    shadow->setColor(QColor(0, 0, 0, 160));
    shadow->setOffset(4, 4);
    setGraphicsEffect(shadow);
    // The starting point for recentre(), which moves the dialog only once the owner's centre
    // differs from this.
    if (parent)
        lastCenter = parent->mapToGlobal(parent->rect().center());

    // Nothing here makes the timers single-shot. sequenceStep() needs the repeated ticks, and both
    // handlers stop their timer themselves.
    connect(&sequenceTimer, &QTimer::timeout, this, &EasyStart::sequenceStep);
    connect(&singleTestTimer, &QTimer::timeout, this, &EasyStart::singleTestEnd);
    connect(leftButton, &SvgButton::clicked, this, &EasyStart::leftActivated);
    connect(leftLabel, &QLabel::linkActivated, this, &EasyStart::leftActivated);
    connect(rightButton, &SvgButton::clicked, this, &EasyStart::rightActivated);
    connect(rightLabel, &QLabel::linkActivated, this, &EasyStart::rightActivated);
    connect(offlineButton, &SvgButton::clicked, this, [this] { closeAt(0); });
    // Closing on the language page reports 0, because the result 15 is kept for the case where a
    // new language was stored.
    connect(closeButton, &SvgButton::clicked, this, [this] { closeAt(page == 15 ? 0 : page); });
    connect(backButton, &ArrowButton::clicked, this, &EasyStart::backActivated);
    connect(nextButton, &ArrowButton::clicked, this, &EasyStart::nextActivated);
    connect(testButton, &ArrowButton::clicked, this, &EasyStart::startTestSequence);

    for (int column = 0; column < 5; ++column)
        grid->setColumnStretch(column, 1);
    grid->setRowStretch(1, 1);
    grid->setRowStretch(2, 2);
    grid->setRowStretch(3, 1);
    backButton->hide();
    nextButton->hide();

    // choosePage() is run here for its side effects: it widens the left choice and, without
    // controller channels, selects the card. The page it picks is replaced by resumePage at once,
    // so showPage() has to run again. Detection comes first because choosePage() reads
    // usesControllerSoundCard.
    if (resumePage != 0) {
        detectControllerSoundCard();
        choosePage(&page, false);
        page = resumePage;
        showPage();
    }
}

// The players are null if no test page was ever prepared, as prepareTestPlayers() creates them on
// first use.
EasyStart::~EasyStart()
{
    for (dj::audio::BassStream *player : {leftPlayer, rightPlayer}) {
        if (player)
            player->unplugFromOutputs();
    }
}

bool EasyStart::isLeftSelected() const
{
    return isSelected(leftLabel);
}

bool EasyStart::isRightSelected() const
{
    return isSelected(rightLabel);
}

// The page is set before done(), because done() hides the dialog and hideEvent() still reads page.
// Closing with 7 makes hideEvent() end the preview and select the card; closing with 12 doesn't.
void EasyStart::closeAt(int result)
{
    page = result;
    done(result);
}

// Passes -1 on when the controller has no sound card in the list. mixOut is false when the
// controller's own output was chosen and true on the computer sound card route. Callers keep the
// result in outputsChanging, which tells waitForOutputs() whether there is anything to wait for.
bool EasyStart::selectControllerCard(bool mixOut)
{
    return audio.selectAudioDevice(controllerSoundCardIndex(audio.refreshDeviceList), mixOut);
}

// With true it switches to the language page. With false it works out the page where the device
// steps begin; if the language page is open, that page is put in resumePage and the user stays
// where they are until Next.
void EasyStart::set_page_mode(bool languageFirst)
{
    if (languageFirst) {
        choosePage(&page, true);
        return;
    }
    detectControllerSoundCard();
    choosePage(page == 15 ? &resumePage : &page, false);
}

// Starts at page 1 if a controller reports channels, else at 7 when the current output is the
// controller's card, else at 8. Without controller channels the card is selected right away, even
// if target is resumePage and the display stays as it is.
void EasyStart::choosePage(int *target, bool languageFirst)
{
    const int old = *target;
    if (languageFirst) {
        *target = 15;
    } else if (controllerSoundCardChannels() != 0) {
        *target = 1;
    } else {
        *target = usesControllerSoundCard ? 7 : 8;
        outputsChanging = selectControllerCard(true);
    }
    // A target other than page only records where to go later, so nothing may be redrawn or
    // resized.
    if (target != &page)
        return;
    // Leaving page 0 narrows the window from 1060 to 805 pixels. The move by half the panel's
    // width, 400, keeps it over about the same centre, and the left choice gets two columns now
    // that the offline button is gone.
    if (old == 0) {
        if (isVisible()) {
            const QPoint centre = geometry().center();
            central->setFixedSize(800, 450);
            setFixedSize(805, 455);
            move(centre - QPoint(400, 220));
        }
        placeLeftChoice(2);
    }
    showPage();
}

// The span of an item already in a grid can't be changed, so both are taken out and added again.
// That also puts their alignment back to the centre.
void EasyStart::placeLeftChoice(int columnSpan)
{
    grid->removeWidget(leftButton);
    grid->removeWidget(leftLabel);
    grid->addWidget(leftButton, 2, 0, 1, columnSpan, Qt::AlignCenter);
    grid->addWidget(leftLabel, 3, 0, 1, columnSpan, Qt::AlignCenter);
}

// Undoes the leaning alignment and the caption padding that showChoicePage() applies; without it
// they would carry over to the next page with choices.
void EasyStart::centreChoiceItems()
{
    for (QWidget *widget : {static_cast<QWidget *>(leftButton), static_cast<QWidget *>(rightButton),
                            static_cast<QWidget *>(leftLabel), static_cast<QWidget *>(rightLabel)})
        grid->setAlignment(widget, Qt::AlignCenter);
    leftLabel->setStyleSheet(QString());
    rightLabel->setStyleSheet(QString());
}

void EasyStart::setChoiceLoaded(const QString &left, const QString &right)
{
    leftButton->setSvg(left, true, true, 1, false, false);
    rightButton->setSvg(right, true, true, 1, false, false);
    leftButton->show();
    rightButton->show();
}

// The new captions come in the plain colour, so a page that calls this starts with neither side
// chosen.
void EasyStart::setCaptions(const QString &left, const QString &right)
{
    leftLabel->setText(choiceCaption(left));
    rightLabel->setText(choiceCaption(right));
    leftLabel->show();
    rightLabel->show();
}

// Not every case sets every widget. The warning, test and final pages don't touch the lists and
// rely on the page before to have hidden them, so a new route between pages must be checked
// against what its starting page leaves visible.
void EasyStart::showPage()
{
    switch (page) {
    case 0:
        languageCombo->hide();
        backButton->hide();
        nextButton->setCaption(tr("Next"));
        nextButton->update();
        nextButton->hide();
        title->setText(tr("Please plug your controller or continue in offline mode:").toUpper());
        leftButton->setSvg(QStringLiteral(":/help/res/help/btn_controller.svg"), true, true, 1, false, false);
        offlineButton->show();
        rightButton->hide();
        setCaptions(tr("CONTROLLER"), tr("OFFLINE MODE"));
        title->show();
        centreChoiceItems();
        leftButton->show();
        message->hide();
        placeLeftChoice(1);
        break;
    case 1:
        languageCombo->hide();
        // True when the user comes back from the device list on page 7: the preview has to end,
        // and the controller's card is selected again with mixOut false.
        if (usesControllerSoundCard && masterCombo->isVisible()) {
            masterCombo->hide();
            masterCombo->stopPreview(true);
            outputsChanging = selectControllerCard(false);
        }
        title->setText(tr("DO YOU WANT TO USE CONTROLLER OUTPUT OR COMPUTER SOUND CARD?"));
        setChoiceLoaded(QStringLiteral(":/help/res/help/btn_output.svg"),
                        QStringLiteral(":/help/res/help/btn_headphones.svg"));
        offlineButton->hide();
        image->hide();
        setCaptions(tr("CONTROLLER OUTPUT"), tr("COMPUTER SOUND CARD"));
        title->show();
        centreChoiceItems();
        message->hide();
        nextButton->setCaption(tr("Next"));
        nextButton->update();
        nextButton->hide();
        backButton->hide();
        break;
    case 2:
    case 3:
    case 8:
    case 9:
        showPicturePage();
        break;
    case 4:
    case 10:
        title->setText(tr("WARNING: THE CURRENT SPEAKER CONFIGURATION IS NOT OPTIMAL!"));
        for (QWidget *widget : std::initializer_list<QWidget *>{leftButton, rightButton, image, leftLabel,
                                                                 rightLabel, testButton})
            widget->hide();
        backButton->show();
        nextButton->show();
        message->setText(tr("YOU SHOULD CHANGE THE SETTINGS FROM THE WINDOWS MULTIMEDIA CONTROL PANEL (mmsys.cpl)."));
        message->show();
        break;
    case 5:
    case 6:
    case 11:
        showChoicePage();
        break;
    case 7:
    case 15:
        showListPage();
        break;
    case 12:
        testButton->hide();
        for (QWidget *widget : std::initializer_list<QWidget *>{title, leftButton, rightButton, leftLabel, rightLabel})
            widget->hide();
        nextButton->setCaption(tr("Finish"));
        nextButton->update();
        message->setText(tr("QUAVEX IS NOW READY TO USE!"));
        message->show();
        break;
    // Reached by page 13, which follows page 12 and reuses its layout. Only the texts change: the
    // Back button becomes Mix and the Next button Learn, and the two handlers treat page 13
    // accordingly.
    default:
        message->setText(tr("DO YOU WANT TO START USING QUAVEX OR START LEARNING?"));
        backButton->hideArrow();
        nextButton->hideArrow();
        backButton->setCaption(tr("Mix"));
        nextButton->setCaption(tr("Learn"));
        backButton->update();
        nextButton->update();
        break;
    }
    // repaint() draws at once instead of waiting for the next pass of the event loop.
    central->repaint();
}

void EasyStart::showPicturePage()
{
    languageCombo->hide();
    if (usesControllerSoundCard && masterCombo->isVisible())
        masterCombo->hide();
    title->show();
    message->hide();
    nextButton->setCaption(tr("Next"));
    nextButton->update();
    // Without controller channels page 1 has nothing to offer, so page 8 gives no way back to it.
    backButton->setVisible(page != 8 || controllerSoundCardChannels() != 0);
    offlineButton->hide();
    title->setText(page == 2 || page == 8 ? tr("PLEASE PLUG SPEAKERS:") : tr("ADJUST MASTER VOLUME"));
    for (QWidget *widget : std::initializer_list<QWidget *>{leftButton, rightButton, testButton})
        widget->hide();
    nextButton->show();
    const char *picture = page == 2   ? ":/help/res/help/plug_speakers.svg"
                          : page == 8 ? ":/help/res/help/plug_headphones.svg"
                          : page == 3 ? ":/help/res/help/vol_controller.svg"
                                      : ":/help/res/help/vol_headphones.svg";
    image->setSvg(QString::fromLatin1(picture), false);
    image->setVisible(image->hasImage());
    leftLabel->hide();
    rightLabel->hide();
    centreChoiceItems();
}

// Page 5 tests the master on speakers, page 6 the headphones, and page 11 the master again but
// with the headphones pictures. Next stays hidden until a test has run to its end; singleTestEnd()
// or sequenceStep() shows it.
void EasyStart::showChoicePage()
{
    message->hide();
    title->setText(page == 6 ? tr("TEST HEADPHONES VOLUME") : tr("TEST MASTER VOLUME"));
    if (page == 5)
        setChoiceLoaded(QStringLiteral(":/help/res/help/test_speaker_left.svg"),
                        QStringLiteral(":/help/res/help/test_speaker_right.svg"));
    else
        setChoiceLoaded(QStringLiteral(":/help/res/help/test_headphones_left.svg"),
                        QStringLiteral(":/help/res/help/test_headphones_right.svg"));
    image->hide();
    setCaptions(tr("LEFT"), tr("RIGHT"));
    testButton->show();
    nextButton->hide();
    // Both sides lean towards the middle, and the padding shifts each caption to sit with its
    // picture. centreChoiceItems() has to undo this on the other choice pages.
    grid->setAlignment(leftButton, Qt::AlignRight);
    grid->setAlignment(leftLabel, Qt::AlignRight);
    grid->setAlignment(rightButton, Qt::AlignLeft);
    grid->setAlignment(rightLabel, Qt::AlignLeft);
    const int padding = page == 5 ? 40 : 20;
    leftLabel->setStyleSheet(QStringLiteral("QLabel {padding-right: %1px;}").arg(padding));
    rightLabel->setStyleSheet(QStringLiteral("QLabel {padding-left: %1px;}").arg(padding));
}

void EasyStart::showListPage()
{
    if (page == 7) {
        languageCombo->hide();
        masterCombo->refreshDevices(-1);
        // The list is as wide as its longest entry plus 100, but at most half the dialog. In a
        // dialog 805 wide, a text of 250 gives 350, and one of 400 is cut from 500 to 402. The
        // bare name width is the local here, hence this->width().
        const QFontMetrics metrics(masterCombo->font());
        int width = 0;
        for (int i = 0; i < masterCombo->count(); ++i)
            width = std::max(width, std::min(metrics.horizontalAdvance(masterCombo->itemText(i)) + 100, this->width() / 2));
        masterCombo->setFixedWidth(width);
        masterCombo->show();
    } else {
        // Without a stored language the system's locale name is used, such as "de_DE", which
        // matches the code "de".
        QString current = dj::settings_manager::instance()->get_value(SETTINGS_GENERAL, QStringLiteral("lang-file-sufix"));
        if (current.isEmpty())
            current = QLocale::system().name();
        languageCombo->clear();
        int selected = -1;
        // There is no break, so if several codes fit, the last one in the list wins. languageIndex
        // remembers the language in use, which lets nextActivated() see whether the user picked
        // another.
        for (const dj::common::Language &language : dj::common::shippedLanguages()) {
            languageCombo->addItem(QString::fromUtf8(language.name), QLatin1String(language.code));
            if (current.contains(QLatin1String(language.code)))
                selected = languageIndex = languageCombo->count() - 1;
        }
        // No language of the list (a "C" locale): the interface is untranslated, so English.
        if (selected < 0 && languageIndex < 0)
            selected = languageIndex = 0;
        languageCombo->setCurrentIndex(selected >= 0 ? selected : languageIndex);
        languageCombo->show();
    }
    title->show();
    message->hide();
    nextButton->setCaption(tr("Next"));
    nextButton->update();
    backButton->setVisible(controllerSoundCardChannels() != 0 && page != 15);
    offlineButton->hide();
    title->setText(page == 7 ? tr("PLEASE CHOOSE YOUR MASTER DEVICE FROM THE FOLLOWING OPTIONS:")
                             : tr("PLEASE CHOOSE YOUR LANGUAGE FROM THE FOLLOWING OPTIONS:"));
    for (QWidget *widget : std::initializer_list<QWidget *>{leftButton, rightButton, testButton, image, leftLabel,
                                                             rightLabel})
        widget->hide();
    nextButton->show();
}

// Applies the choice made on the current page, picks the next page and draws it. A 4-channel
// controller with volume control on a 2-channel device goes 1, 2, 3, 4, 5, 6, 12; the computer
// sound card route without a warning goes 1, 8, 9, 11, 12.
void EasyStart::nextActivated()
{
    switch (page) {
    case 15: {
        // With the language unchanged the tour simply moves on to resumePage. A new one is stored
        // and the dialog closes with 15; resumePage keeps its value for the next dialog.
        const int selected = languageCombo->currentIndex();
        if (selected == -1 || selected == languageIndex) {
            page = resumePage;
            showPage();
            return;
        }
        dj::settings_manager::instance()->set_value(
            SETTINGS_GENERAL, QStringLiteral("lang-file-sufix"),
            languageCombo->itemData(selected).toString());
        closeAt(15);
        return;
    }
    case 0:
        if (isRightSelected()) {
            closeAt(0);
            return;
        }
        if (nextButton->isVisible())
            page = 1;
        break;
    case 1:
        // If the current output is the controller's own card, choosing the computer means naming
        // another device first, so page 7 comes in between. Otherwise the card can be selected
        // straight away.
        if (isLeftSelected()) {
            outputsChanging = selectControllerCard(false);
            page = 2;
        } else if (usesControllerSoundCard) {
            page = 7;
        } else {
            outputsChanging = selectControllerCard(true);
            page = 8;
        }
        break;
    case 2:
        page = controllerHasVolumeControl() ? 3 : (speakerConfigurationTooSmall() ? 4 : 5);
        break;
    case 3:
        page = speakerConfigurationTooSmall() ? 4 : 5;
        break;
    case 4:
        page = 5;
        break;
    case 5:
        // The headphones test needs more than two channels: 4 lead to page 6, 2 straight to page
        // 12.
        page = controllerSoundCardChannels() > 2 ? 6 : 12;
        break;
    case 7:
        // The chosen device and the controller's card are both applied here, and page then leaves
        // 7, so hideEvent() won't repeat the work when the dialog closes later.
        audio.selectDeviceByName(masterCombo->currentText());
        masterCombo->stopPreview(true);
        outputsChanging = selectControllerCard(true);
        page = 8;
        break;
    case 8:
        page = 9;
        break;
    case 9:
        page = speakerConfigurationTooSmall() ? 10 : 11;
        break;
    case 10:
        page = 11;
        break;
    case 12:
        // The offer to start learning is made only while the stored run count is "1"; otherwise
        // the tour ends here with 12.
        if (dj::settings_manager::instance()->get_value(SETTINGS_ABOUT, QStringLiteral("run-count"))
            != QLatin1String("1")) {
            closeAt(12);
            return;
        }
        page = 13;
        break;
    case 13:
        // The dialog is already hidden when the signal goes out.
        closeAt(13);
        emit showLearning();
        return;
    default:
        page = 12;
        break;
    }
    // Waiting has to come first, since prepareTestPlayers() takes the engine's mixers and plugs
    // the players into the outputs.
    if (isTestPage(page)) {
        waitForOutputs();
        prepareTestPlayers();
    }
    showPage();
}

// No history is kept: the previous page is worked out from the same conditions nextActivated()
// uses. From page 5, for instance, it is 4 if the speaker setup is too small, else 3 with a
// controller volume control, else 2.
void EasyStart::backActivated()
{
    switch (page) {
    case 13:
        closeAt(13);
        return;
    case 2:
    case 7:
    case 8:
        page = page == 8 && usesControllerSoundCard ? 7 : 1;
        break;
    case 3:
        page = 2;
        break;
    case 9:
        page = 8;
        break;
    case 4:
        page = controllerHasVolumeControl() ? 3 : 2;
        break;
    case 5:
    case 6:
    case 11:
        // Only the two-sided test hides this button while a test page is open. The page number
        // stays, and showPage() brings the button back and clears the chosen side.
        if (testButton->isHidden()) {
            // A test was started on this visit: it stops and the page starts afresh.
            stopTest();
        } else if (page == 6) {
            page = 5;
        } else if (page == 5) {
            page = speakerConfigurationTooSmall() ? 4 : (controllerHasVolumeControl() ? 3 : 2);
        } else {
            page = speakerConfigurationTooSmall() ? 10 : 9;
        }
        break;
    case 10:
        page = 9;
        break;
    default:
        page = controllerSoundCardChannels() != 0 ? 1 : (usesControllerSoundCard ? 7 : 8);
        break;
    }
    // Going from page 6 back to 5 must move the players from the headphones to the master, which
    // happens in there.
    if (isTestPage(page))
        prepareTestPlayers();
    showPage();
}

// Both timers have to stop along with the sound, or a late tick would clear a choice made since.
// It may be called with no test running.
void EasyStart::stopTest()
{
    singleTestTimer.stop();
    sequenceTimer.stop();
    stopPlayers();
}

void EasyStart::stopPlayers()
{
    for (dj::audio::BassStream *player : {leftPlayer, rightPlayer}) {
        if (player)
            player->stop();
    }
}

// A first click chooses the side, and on a test page also plays it. On page 1 a second click does
// the same work as Next. Because stopTest() runs first, a click during the two-sided test breaks
// it off and starts a single one.
void EasyStart::leftActivated()
{
    stopTest();
    if (!isLeftSelected()) {
        if (page == 0)
            return;
        selectChoice(leftButton, rightButton, leftLabel, rightLabel);
        backButton->show();
        // On a test page Next has to wait until the sound's time is over; on page 1 it appears
        // with the choice.
        nextButton->setVisible(!isTestPage(page));
        return;
    }
    // A second click on the chosen side acts as Next.
    if (isTestPage(page))
        return;
    if (page == 0) {
        page = 1;
    } else if (page == 1 && nextButton->isVisible()) {
        outputsChanging = selectControllerCard(false);
        page = 2;
    }
    if (nextButton->isVisible())
        showPage();
}

void EasyStart::rightActivated()
{
    stopTest();
    if (!isRightSelected()) {
        // On page 0 the right side is the offline mode, which ends the tour at once.
        if (page == 0) {
            closeAt(0);
            return;
        }
        selectChoice(rightButton, leftButton, rightLabel, leftLabel);
        backButton->show();
        nextButton->setVisible(!isTestPage(page));
        return;
    }
    if (isTestPage(page))
        return;
    if (usesControllerSoundCard) {
        page = 7;
    } else {
        outputsChanging = selectControllerCard(true);
        page = 8;
    }
    if (nextButton->isVisible())
        showPage();
}

// Hides both arrows and leaves it to the caller to show those that fit. On a test page it also
// plays the chosen side for one second, unless the two-sided test is running, as that plays its
// sounds itself.
void EasyStart::selectChoice(dj::view::SvgButton *chosen, dj::view::SvgButton *other, QLabel *chosenLabel,
                             QLabel *otherLabel)
{
    backButton->hide();
    nextButton->hide();
    chosen->showHoverState();
    other->showNormalState();
    setSelected(chosenLabel, true);
    setSelected(otherLabel, false);
    if (isTestPage(page) && !sequenceTimer.isActive()) {
        stopTest();
        singleTestTimer.start(1000);
        // isLeftSelected() reads the captions, so they must have been recoloured by this point.
        dj::audio::BassStream *player = isLeftSelected() ? leftPlayer : rightPlayer;
        if (player)
            player->play(false);
    }
}

// Clearing both sides lets the next click on the same side count as a first click, so it plays
// again.
void EasyStart::singleTestEnd()
{
    stopTest();
    leftButton->showNormalState();
    rightButton->showNormalState();
    setSelected(leftLabel, false);
    setSelected(rightLabel, false);
    nextButton->show();
}

void EasyStart::startTestSequence()
{
    // Must start before selectChoice(): the running timer keeps that method from starting a single
    // test, whose stopTest() would end this sequence.
    sequenceTimer.start(1000);
    testButton->hide();
    selectChoice(rightButton, leftButton, rightLabel, leftLabel);
    backButton->show();
    nextButton->hide();
    if (rightPlayer) {
        rightPlayer->stop();
        rightPlayer->play(false);
    }
}

// The highlighted side serves as the step counter. The right side sounds from the start; the tick
// after one second finds it chosen and changes to the left, and the tick after two seconds finds
// the left chosen and ends the test.
void EasyStart::sequenceStep()
{
    if (isRightSelected()) {
        selectChoice(leftButton, rightButton, leftLabel, rightLabel);
        backButton->show();
        nextButton->hide();
        stopPlayers();
        if (leftPlayer)
            leftPlayer->play(false);
        return;
    }
    sequenceTimer.stop();
    leftButton->showNormalState();
    setSelected(leftLabel, false);
    nextButton->show();
}

// Blocks for at most kOutputsWaitMs, and returns at once if the last selection changed nothing.
// Other events are still handled meanwhile, but user input is held back, so a click can't change
// the page in the middle of nextActivated().
void EasyStart::waitForOutputs()
{
    if (!outputsChanging)
        return;
    dj::audio::BassControl *engine = dj::audio::BassControl::instance();
    QElapsedTimer waited;
    waited.start();
    while (!engine->areOutputsReady() && waited.elapsed() < kOutputsWaitMs) {
        QApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
        QThread::msleep(10);
    }
}

void EasyStart::prepareTestPlayers()
{
    dj::audio::BassControl *engine = dj::audio::BassControl::instance();
    // Players and sounds are created once, at the first test page. The code that may run earlier
    // checks the pointers for null.
    if (!testSoundsLoaded) {
        testSoundsLoaded = true;
        leftPlayer = new dj::audio::BassStream(5, nullptr, nullptr, nullptr, this);
        rightPlayer = new dj::audio::BassStream(6, nullptr, nullptr, nullptr, this);
        for (dj::audio::BassStream *player : {leftPlayer, rightPlayer}) {
            player->setOutputMixers(engine->outputMixers());
            player->setVolume(100);
        }
        leftPlayer->OpenStream(QStringLiteral(":/help/res/help/left.wav"), {}, true, true, true);
        rightPlayer->OpenStream(QStringLiteral(":/help/res/help/right.wav"), {}, true, true, true);
    }
    // Done anew on each call, because the outputs, the headphone settings or the page may have
    // changed since the last one. Each player is unplugged before its mixer is opened and it is
    // plugged in again.
    for (dj::audio::BassStream *player : {rightPlayer, leftPlayer}) {
        player->unplugFromOutputs();
        player->openDeckMixer(44100);
        player->plugIntoOutputs();
        player->setHeadphonesMonitorTargets(float(engine->getHeadphoneVolume()), float(engine->getHeadphoneMix()));
        // The master tests are heard on the master only, the headphones test on the headphones only.
        player->SetVolumeSplitters(0, page != 6);
    }
}

// Sets usesControllerSoundCard if the current mix output's name contains a controller's name, case
// included. It never sets the flag back to false, and with no output device yet it leaves the
// question open for a later call.
void EasyStart::detectControllerSoundCard()
{
    if (usesControllerSoundCard)
        return;
    QStringList names;
    for (const dj::midi::DetectedPort &port : detectedControllers())
        names += port.identity.names;
    const QSharedPointer<dj::audio::AudioDevice> device = audio.mixOutDevice(true);
    if (!device)
        return;
    for (const QString &name : names) {
        // The check for an empty name matters, as an empty string would be found in any device
        // name.
        if (!name.isEmpty() && device->name().contains(name))
            usesControllerSoundCard = true;
    }
}

// Follows the owner by its centre, so a resize counts as well as a move. While the centre stays
// put the dialog isn't touched, and its size is kept in any case.
void EasyStart::recentre()
{
    if (!parentWidget())
        return;
    const QPoint centre = parentWidget()->mapToGlobal(parentWidget()->rect().center());
    if (centre == lastCenter)
        return;
    lastCenter = centre;
    QRect frame = geometry();
    frame.moveCenter(centre);
    setGeometry(frame);
}

void EasyStart::mouseReleaseEvent(QMouseEvent *event)
{
    QDialog::mouseReleaseEvent(event);
}

// Only watches: the event goes on to the base class, so the owner still receives its moves and
// resizes.
bool EasyStart::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() == QEvent::Move || event->type() == QEvent::Resize)
        recentre();
    return QDialog::eventFilter(watched, event);
}

void EasyStart::showEvent(QShowEvent *event)
{
    // The window's own moves and resizes say when to follow it: no polling while the tour shows.
    if (QWidget *owner = parentWidget()) {
        // Both are watched because moving the top-level window sends no move event to a widget
        // inside it. If the owner is that window, Qt keeps a single filter, so events don't arrive
        // twice.
        owner->installEventFilter(this);
        owner->window()->installEventFilter(this);
    }
    // Catches up with moves made while the dialog was hidden and no filter was installed.
    recentre();
    detectControllerSoundCard();
    QDialog::showEvent(event);
}

void EasyStart::hideEvent(QHideEvent *event)
{
    // Leaving from the device list without Next would otherwise keep the preview playing and the
    // controller's card unselected.
    if (page == 7) {
        masterCombo->stopPreview(true);
        outputsChanging = selectControllerCard(true);
    }
    if (QWidget *owner = parentWidget()) {
        owner->removeEventFilter(this);
        owner->window()->removeEventFilter(this);
    }
    // Keeps the timers from ticking and the sounds from playing on behind a hidden dialog.
    stopTest();
    QWidget::hideEvent(event);
}
