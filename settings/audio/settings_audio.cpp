/*
 * Runs the audio settings page: it turns the stored routing into editable rows, writes the edits
 * back and sends the resulting elements to the engine with settings_audio_changed. load_settings
 * refreshes the devices, builds m_elements and the rows, and keeps copies as the saved state;
 * check_settings compares with those copies, stores and emits, while revert_settings returns to
 * them. The page edits m_elements, but the emitted routing is rebuilt from the store, so an edit
 * has to be saved before it is sent. m_selectedDevice is an index into the shared output list, and
 * a refresh resets it to -1. Filling the form sets m_loading, which makes the slots that would
 * treat the change as a user's edit return early.
 */
#include "settings/audio/settings_audio.h"

#include "audio/outputs/audio_device.h"
#include "audio/outputs/audio_device_lists.h"
#include "audio/outputs/audio_mixer.h"
#include "audio/engine/bass_control.h"
#include "common/app_settings.h"
#include "common/settings_manager.h"
#include "online/usage/google_analytics.h"
#include "online/usage/tracking_manager.h"
#include "settings/audio/audio_element_widget.h"
#include "settings/audio/audio_routing.h"
#include "ui_settings_audio.h"
#include "view/browser/browser_style.h"
#include "view/buttons/svg_button.h"
#include "view/buttons/svg_check_box.h"
#include "view/mixer/master_out_combo_box.h"
#include "view/popups/popup_style_sheets.h"
#include "view/popups/super_view.h"

#include <QFontMetrics>
#include <QGraphicsOpacityEffect>
#include <QMutexLocker>
#include <QResizeEvent>
#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>

#include <memory>

namespace dj::audio {

// These are references to the lists in AudioDeviceLists, not copies: a refresh or clear there is
// seen here at once, and an index kept from before may then mean another device or lie past the
// end.
QVector<QSharedPointer<AudioDevice>> &settings_audio::outputDevices = AudioDeviceLists::outputs;
QVector<QSharedPointer<AudioDevice>> &settings_audio::inputDevices = AudioDeviceLists::inputs;
QSharedPointer<AudioDevice> &settings_audio::systemDefaultDevice = AudioDeviceLists::systemDefault;

namespace {

// An empty text is what the callers here take as nothing stored.
QString stored(const char *key)
{
    return settings_manager::instance()->get_value(SETTINGS_AUDIO, QLatin1String(key));
}

// Channels count from zero, so the second stereo pair of a card starts at 2. monoType is set for
// stereo elements too, so that the field has a fixed value.
AudioElement deviceElement(int type, const QSharedPointer<AudioDevice> &device, int channel, bool mono)
{
    AudioElement element;
    element.type = type;
    element.mono = mono;
    element.monoType = MonoLeft;
    element.channel = channel;
    element.device = device;
    return element;
}

} // namespace

// The local static is built on the first call and gives the senders of a rate change and the page
// one common object to connect through.
SamplerateChanger &SamplerateChanger::instance()
{
    static SamplerateChanger changer;
    return changer;
}

namespace {

// Capacity reserved in m_elements before it is filled, so that appending up to 100 elements does
// not move the storage while rows are being made from references into it.
constexpr int kRoomForElements = 100;

const char kControlPanelStyle[] =
    "QPushButton{background-color: #191919; border: 1px solid #60b1d6; border-radius: 1px; padding: 6px;"
    " color: #b3b3b3; font-weight: bold; font-family: \"roboto\"; font-size: 12px;}"
    "QPushButton:hover{background-color: #2b2b2b; color: #ffffff;}"
    "QPushButton:pressed{background-color: #141414; color: #4C4C4C;}"
    "QPushButton:disabled{border: 1px solid #111111; color: #4C4C4C; background-color: rgba(38, 38, 38, 50%);}"
    "QPushButton::menu-indicator{image: none;}";

// Sets the flag for the lifetime of the guard and puts the old value back.
class LoadingGuard
{
public:
    // m_old is read in the initialiser list, before the body sets the flag. In a nested guard it
    // is therefore true, and the end of the inner guard leaves the flag set for the outer one.
    explicit LoadingGuard(bool &flag) : m_flag(flag), m_old(flag) { m_flag = true; }
    ~LoadingGuard() { m_flag = m_old; }
    // A copy would put the old value back a second time, at the end of its own life.
    LoadingGuard(const LoadingGuard &) = delete;
    LoadingGuard &operator=(const LoadingGuard &) = delete;

private:
    bool &m_flag;
    const bool m_old;
};

} // namespace

// The form is built before it is connected, so setting up its controls calls none of the page's
// slots.
settings_audio::settings_audio(QWidget *parent)
    : settings_panel(SETTINGS_AUDIO, parent)
{
    m_elements.reserve(kRoomForElements);
    // Registered under a text name so that the types can be found at run time, as queued
    // connections need for their arguments.
    qRegisterMetaType<QSharedPointer<AudioDevice>>("QSharedPointer<AudioDevice >");
    qRegisterMetaType<AudioElementWidget *>("AudioElementWidget*");
    buildForm();
    connectForm();
    // The devices are first looked at by the first load: the page is built
    // before the audio layer starts, and looking would open the no-sound device.
    m_sampleRate = app_settings::instance().outputSampleRate.load();
    m_latency = app_settings::instance().outputLatency.load();
    m_defaultOutput = stored("default-output");
    connect(&SamplerateChanger::instance(), &SamplerateChanger::samplerateChanged, this,
            &settings_audio::onSamplerateChanged);
}

// The rows go first: they are children of the page and were given a pointer to m_elements, and the
// base class would delete them after the members are already gone.
settings_audio::~settings_audio()
{
    removeAllRows();
    m_elements.clear();
    // ui is just the struct of pointers to the controls. The widgets belong to contentWidget and
    // are deleted with it as children of the scroll area.
    delete ui;
}

// The generated form is set up on contentWidget inside a scroll area, so a low page scrolls it
// instead of squeezing it. resizeEvent keeps its width equal to the page's, which is why no
// horizontal bar is needed.
void settings_audio::buildForm()
{
    pageScrollArea = new QScrollArea(this);
    pageScrollArea->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    pageScrollArea->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    pageScrollArea->setStyleSheet(view::scrollBarStyleSheet()
                                  + QStringLiteral(" QWidget {background-color: #262626; } QScrollArea {border: 0px "
                                                   "solid black;}"));
    contentWidget = new QWidget;
    ui = new ::Ui::settings_audio;
    ui->setupUi(contentWidget);
    pageScrollArea->setWidget(contentWidget);

    for (view::SvgCheckBox *box : {ui->_monoOutputsCheckBox, ui->_monoInputsCheckBox}) {
        box->setSvg(QStringLiteral(":/settings/res/settings/check_box.svg"), false, 75, 0);
        const QString caption = box->text().trimmed().toUpper();
        box->setLabels(caption, caption, 16);
    }
    for (view::SvgButton *add : {ui->_addOutputsPushButton, ui->_addInputsPushButton})
        add->setSvg(QStringLiteral(":/settings/res/settings/add_sett.svg"), true, false, 1.0f, true, false);

    QFont mixOutFont(QStringLiteral("roboto"));
    mixOutFont.setWeight(87);
    mixOutFont.setPixelSize(11);
    // 100 percent is the font's normal spacing, so 125 adds a quarter of a character's width after
    // it.
    mixOutFont.setLetterSpacing(QFont::PercentageSpacing, 125);
    ui->_computerMixOutCheckBox->setFont(mixOutFont);
    ui->_computerMixOutCheckBox->setText(QStringLiteral("<font color='#b3b3b3'>")
                                         + ui->_computerMixOutCheckBox->text().toUpper() + QStringLiteral("</font>"));

    setStyleSheet(QStringLiteral(" QWidget {background-color: #262626; border: 0px;}"));
    for (QWidget *rows : {ui->_outputsScrollAreaWidgetContents, ui->_inputsScrollAreaWidgetContents})
        rows->setStyleSheet(QStringLiteral("QWidget {background-color: #262626; border: 1px solid black;}"));
    for (QScrollArea *area : {ui->_outputsScrollArea, ui->_inputsScrollArea})
        area->verticalScrollBar()->setStyleSheet(QLatin1String(view::browserVerticalScrollSheet));
    ui->verticalLayout->setAlignment(Qt::AlignTop);
    ui->verticalLayout_2->setAlignment(Qt::AlignTop);
    ui->_showControlPanelPushButton->setStyleSheet(QLatin1String(kControlPanelStyle));

    for (QComboBox *box : {ui->_audioDeviceComboBox, ui->combobox_samplerate}) {
        box->setStyleSheet(view::superComboBoxStyleSheet());
        view::SuperView::attachTo(box);
    }
    ui->audioDeviceLabel->setFont(labelFont);
    ui->label_samplerate->setFont(labelFont);

    // The apply button and the latency controls stay in the form but are hidden. They must still
    // exist: connectForm connects to them and fillSampleRateCombo writes the latency into the
    // label and the slider.
    ui->applyButton->hide();
    ui->latencyLabel->hide();
    ui->latencyWidget->hide();
    ui->_latencyHorizontalSlider->setEnabled(false);
    // The audio layer's families have no driver control panel to open.
    ui->_showControlPanelPushButton->hide();
    // Both labels start hidden and are shown by received_error and receive_device_list_changed.
    // The hidden state of the first is also read in check_settings, as the sign that no missing
    // sound has been reported.
    ui->_noSoundLabel->hide();
    ui->_deviceNoticeLabel->hide();

    const struct
    {
        QWidget *control;
        HelpTexts texts;
    } help[] = {
        {ui->hAudioDevice,
         {"Allows you to select the external audio interface. If no external audio interface is selected, you can "
          "always select the built-in sound card as the audio device."}},
        {ui->hAudioSamplingRate,
         {"Allows you to select a sample rate according to the audio interface.", "<br>",
          "Note that higher sample rates require more CPU load.", "<br>",
          "Use the standard sample rate at 44100 Hz for best latency and performance."}},
        {ui->groupBox,
         {"Configure the signal path from QUAVEX to your audio interface.", "<br>",
          "The audio routing is usually automatically configured for all QUAVEX certified controllers and sound "
          "cards."}},
        {ui->_monoOutputsCheckBox, {"Allows to configure the outputs as mono signals"}},
        {ui->_addOutputsPushButton, {"Add Output routing"}},
        {ui->hAudioSendMaster,
         {"Allows duplicating the MASTER signal to another sound card, computer speakers, or virtual sound card.",
          "<br>",
          "Helpful if you want to use your controller preview at the same time that your laptop speakers or to send "
          "the master signal to streaming software."}},
        {ui->_inputsGroupBox,
         {"Configure the signal path from your audio interface to QUAVEX, to play a Microphone or a Line source "
          "through a QUAVEX virtual deck."}},
        {ui->_monoInputsCheckBox, {"Allows to configure the inputs as mono signals"}},
        {ui->_addInputsPushButton, {"Add Input routing"}},
    };
    // The page becomes the event filter of each control and files the texts under the control's
    // objectName, so this help depends on the names given in the form.
    for (const auto &entry : help) {
        entry.control->installEventFilter(this);
        setHelp(entry.control->objectName(), entry.texts);
    }

    pageScrollArea->setWidgetResizable(true);
    auto *pageLayout = new QVBoxLayout(this);
    pageLayout->setContentsMargins(0, 0, 0, 0);
    pageLayout->addWidget(pageScrollArea);
}

// Changes made by code arrive at these slots as well as the user's. The methods that fill the
// combo boxes or set the mono boxes therefore hold a LoadingGuard, and the slots for mono, device
// and sample rate return while the flag is set.
void settings_audio::connectForm()
{
    connect(ui->_monoOutputsCheckBox, &QCheckBox::stateChanged, this,
            &settings_audio::onCheckbox_mono_outputs_changed);
    connect(ui->_monoInputsCheckBox, &QCheckBox::stateChanged, this, &settings_audio::onCheckbox_mono_inputs_changed);
    connect(ui->_audioDeviceComboBox, QOverload<int>::of(&QComboBox::currentIndexChanged), this,
            &settings_audio::onCombobox_audio_device_changed);
    connect(ui->combobox_samplerate, QOverload<int>::of(&QComboBox::currentIndexChanged), this,
            &settings_audio::onCombobox_samplerate_changed);
    connect(ui->_latencyHorizontalSlider, &QSlider::valueChanged, this, &settings_audio::onCombobox_latency_changed);
    connect(ui->_addOutputsPushButton, &view::SvgButton::clicked, this, &settings_audio::onAdd_audio_outputs_element);
    connect(ui->_addInputsPushButton, &view::SvgButton::clicked, this, &settings_audio::onAdd_audio_inputs_element);
    connect(ui->applyButton, &QPushButton::pressed, this, &settings_audio::onApply_audio_settings);
    connect(ui->_showControlPanelPushButton, &QPushButton::clicked, this, &settings_audio::onShow_control_panel);
    connect(this, &settings_audio::sendAudioDeviceName, googleAnalytics::instance(),
            &googleAnalytics::setNotificationWithLabel);
    connect(this, &settings_audio::sendAudioDeviceName, TrackingManager::instance(), &TrackingManager::SendAudioEvent);
}

// Rows and elements are dropped before the refresh because they refer to devices of the old lists.
// Then each output with a name is reported by its bracketed part: "Speakers (USB Audio)" is sent
// as "USB Audio".
void settings_audio::refreshDevicesAndReport()
{
    removeAllRows();
    m_elements.clear();
    m_elements.reserve(kRoomForElements);
    refreshDeviceList();
    for (const QSharedPointer<AudioDevice> &device : qAsConst(outputDevices)) {
        if (!device->name().isEmpty())
            emit sendAudioDeviceName(QStringLiteral("audio_device"), reportedDeviceName(device->name()));
    }
}

// The loop ends because removeElementRow takes the row out of m_rows; changing that would make it
// run on a deleted row.
void settings_audio::removeAllRows()
{
    while (!m_rows.isEmpty())
        removeElementRow(m_rows.last());
}

// The row leaves m_rows before it is deleted, so the list holds no pointer to a destroyed widget.
// Deleting it also takes it out of its parent and its layout.
void settings_audio::removeElementRow(QWidget *row)
{
    m_rows.removeOne(row);
    delete row;
}

// Looks the element up by equality and builds the row from the entry found in the vector; an
// element that is not in there gets no row. Among equal elements the first is found.
void settings_audio::addElementRow(std::vector<AudioElement> *elements, const AudioElement *element)
{
    const auto found = std::find(elements->begin(), elements->end(), *element);
    if (found == elements->end())
        return;
    // The device's direction decides the area, so isInput has to be right before this is called.
    // An element without a device goes to the outputs.
    const bool input = found->device && found->device->isInput();
    auto *row = new AudioElementWidget(elements, *found, input, this);
    row->setFixedHeight(45);
    m_rows.append(row);
    QWidget *area = input ? ui->_inputsScrollAreaWidgetContents : ui->_outputsScrollAreaWidgetContents;
    area->layout()->addWidget(row);
    row->show();
    connect(row, &AudioElementWidget::signal_delete_audio_element_widget, this,
            &settings_audio::onRemove_audio_element);
}

// Brings the page to the stored state. The devices are read and reported on the first load; later
// loads refresh the lists through reloadAudioElements.
void settings_audio::load_settings()
{
    if (!m_devicesReported) {
        m_devicesReported = true;
        refreshDevicesAndReport();
    }
    m_defaultOutput = stored("default-output");
    reloadAudioElements();
    // Copied after the reload, which may have fallen back to another device or left out stored
    // elements. Taken earlier, the copy would make an untouched page look edited in
    // check_settings.
    m_savedElements = m_elements;
    m_savedSampleRate = m_sampleRate;
    m_savedLatency = m_latency;
    m_savedSelectedDevice = m_selectedDevice;
    ui->_deviceNoticeLabel->hide();
    // A stored rate that is no number gives way to the device's.
    bool isNumber = false;
    const QString rate = stored("outputs-samplerate");
    if (!rate.isEmpty() && (rate.toDouble(&isNumber), !isNumber) && m_selectedDevice >= 0)
        settings_manager::instance()->set_value(SETTINGS_AUDIO, QStringLiteral("outputs-samplerate"),
                                                QString::number(m_sampleRate));
}

// Nothing is left to do here, as check_settings stores the edits itself.
void settings_audio::save_settings() {}

// Takes the device's current rate for the page and publishes it in app_settings. Without a valid
// selection, as right after refreshDeviceList, the earlier rate stays.
void settings_audio::readSelectedDeviceRate()
{
    if (m_selectedDevice < 0 || m_selectedDevice >= outputDevices.size())
        return;
    m_sampleRate = outputDevices.at(m_selectedDevice)->getDeviceSampleRate();
    app_settings::instance().outputSampleRate.store(m_sampleRate);
}

// Rebuilds the elements and the form from the store, with m_defaultOutput as the device choice, so
// a device just picked is used before it is stored. buildRouting has to run before the combo boxes
// are filled, since it sets the selection they show, and before the rows and mono boxes, which
// follow the elements. Row edits that were not saved are lost.
void settings_audio::reloadAudioElements()
{
    removeAllRows();
    m_elements.clear();
    m_elements.reserve(kRoomForElements);
    readSelectedDeviceRate();
    buildRouting(&m_elements, false, m_defaultOutput);
    fillDeviceCombo();
    fillSampleRateCombo();
    for (const AudioElement &element : m_elements)
        addElementRow(&m_elements, &element);
    setMonoBoxes();
    enableAddInputs();
}

void settings_audio::enableAddInputs()
{
    // The SVG button draws the same when disabled: it is faded instead.
    const bool enabled = !inputDevices.isEmpty();
    ui->_addInputsPushButton->setEnabled(enabled);
    auto *fade = qobject_cast<QGraphicsOpacityEffect *>(ui->_addInputsPushButton->graphicsEffect());
    // The effect is made on the first call and found again through graphicsEffect later. The
    // button owns it.
    if (!fade) {
        fade = new QGraphicsOpacityEffect(ui->_addInputsPushButton);
        ui->_addInputsPushButton->setGraphicsEffect(fade);
    }
    fade->setOpacity(enabled ? 1.0 : 0.3);
}

// Each element sets the box of its own direction, so the last one decides, and a direction without
// elements leaves its box as it was. A device with one channel disables the box because it has no
// pair to choose. The guard keeps setChecked from reaching toggleMono, which would convert and
// rebuild the rows.
void settings_audio::setMonoBoxes()
{
    LoadingGuard loading(m_loading);
    for (const AudioElement &element : m_elements) {
        if (!element.device)
            continue;
        const bool input = element.device->isInput();
        view::SvgCheckBox *box = input ? ui->_monoInputsCheckBox : ui->_monoOutputsCheckBox;
        box->setChecked(element.mono);
        const int channels = input ? element.device->inputChannels() : element.device->outputChannels();
        box->setEnabled(channels != 1);
    }
}

// The items follow the order of outputDevices, so a position in the box equals an index in the
// list and m_selectedDevice can be used for both. Each item also carries its device, which stays
// valid when the list changes later.
void settings_audio::fillDeviceCombo()
{
    LoadingGuard loading(m_loading);
    QComboBox *box = ui->_audioDeviceComboBox;
    box->clear();
    for (int i = 0; i < outputDevices.size(); ++i) {
        const QString text = deviceSelectorText(*outputDevices.at(i));
        box->insertItem(i, text, QVariant::fromValue(outputDevices.at(i)));
        const int wanted = QFontMetrics(box->font()).horizontalAdvance(text) + 50;
        // The width is the text plus 50 pixels, at most half the page: a text of 300 pixels on a
        // page 600 wide gives min(350, 300), that is 300.
        if (box->width() < wanted)
            box->setFixedWidth(std::min(wanted, width() / 2));
        ui->masterOutComboBox->setFixedWidth(box->width());
    }
    if (m_selectedDevice >= 0 && m_selectedDevice < box->count())
        box->setCurrentIndex(m_selectedDevice);
    ui->masterOutComboBox->refreshDevices(box->currentIndex());
    // With no mix-out device yet, the system's default output is looked up by name. If it is not
    // in the list the member stays null, and check_settings, saveAudioElements and getMixOutDevice
    // use systemDefaultDevice instead.
    if (!m_mixOutDevice && systemDefaultDevice)
        selectDeviceByName(systemDefaultDevice->name());
}

// An ASIO device offers those of the four rates it supports; other families get one entry, the
// rate they run at now, so there is nothing to change. Without a valid selection the box keeps its
// old content.
void settings_audio::fillSampleRateCombo()
{
    if (m_selectedDevice < 0 || m_selectedDevice >= outputDevices.size())
        return;
    QMutexLocker lock(&m_mutex);
    LoadingGuard loading(m_loading);
    AudioDevice *device = outputDevices.at(m_selectedDevice).data();
    const int rate = device->getDeviceSampleRate();
    QComboBox *box = ui->combobox_samplerate;
    box->clear();
    const QString hz = tr(" Hz");
    if (device->type() == DeviceFamilyAsio) {
        for (int candidate : {44100, 48000, 88200, 96000}) {
            if (device->isSampleRateSupported(candidate))
                box->addItem(QString::number(candidate) + hz, candidate);
        }
        // findData gives -1 for a rate that is not among the entries, and the box then shows no
        // selection.
        box->setCurrentIndex(box->findData(rate));
    } else {
        box->addItem(QString::number(rate) + hz, rate);
    }
    const int frames = device->getLatency();
    if (frames > 0 && rate > 0) {
        // Frames become milliseconds, rounded by adding a half before the cast cuts the fraction:
        // 512 frames at 44100 Hz are 11.61 ms and show as 12. The cast to double avoids an integer
        // division, which would give 0 here.
        const int ms = int(double(frames) / rate * 1000 + 0.5);
        ui->_currentLatencyLabel->setText(QString::number(ms) + tr(" ms"));
        ui->_latencyHorizontalSlider->setValue(ms);
    } else {
        ui->_currentLatencyLabel->clear();
    }
}

// Reads the device from the item and not from outputDevices, so the result is what the box shows
// even if the lists were refreshed after it was filled. An empty box gives a null pointer.
QSharedPointer<AudioDevice> settings_audio::currentComboDevice() const
{
    const int index = ui->_audioDeviceComboBox->currentIndex();
    if (index < 0)
        return {};
    return ui->_audioDeviceComboBox->itemData(index, Qt::UserRole).value<QSharedPointer<AudioDevice>>();
}

// getAudioElements ends in buildRouting, which overwrites m_selectedDevice and m_defaultOutput
// from the store. Both are noted before and put back after. The device is kept as a pointer
// because its index can shift in the refresh; if it has left the list, the index found by the
// rebuild stands.
void settings_audio::emitRouting()
{
    // The routing is built from the store; the page's edit keeps its device.
    const QSharedPointer<AudioDevice> edited =
        m_selectedDevice >= 0 && m_selectedDevice < outputDevices.size() ? outputDevices.at(m_selectedDevice)
                                                                         : QSharedPointer<AudioDevice>();
    const QString choice = m_defaultOutput;
    const std::vector<AudioElement> routing = getAudioElements(false);
    {
        // Locked after getAudioElements, which takes the mutex itself, and released before the
        // emit, so a slot called directly by the signal can use getters such as getSelectedDevice.
        QMutexLocker lock(&m_mutex);
        if (edited && outputDevices.contains(edited))
            m_selectedDevice = outputDevices.indexOf(edited);
        m_defaultOutput = choice;
    }
    emit settings_audio_changed(routing);
}

// Handles OK: it stores and emits the page when something differs from the saved state or the
// store, and returns true in either case.
bool settings_audio::check_settings()
{
    // Read before selectDeviceByName, which changes the member; the comparison below needs the
    // earlier device.
    const QSharedPointer<AudioDevice> previousMixOut = m_mixOutDevice;
    selectDeviceByName(ui->masterOutComboBox->currentText());
    // Index 0 stands for no mix-out.
    const bool mixOutOn = ui->masterOutComboBox->currentIndex() != 0;
    const bool previewWasPlaying = ui->masterOutComboBox->stopPreview(true);
    m_elements = uniqueElements(m_elements);
    // A page without rows still needs a routing to store, so one element on the default output is
    // added. The guard keeps the cleared mono box from starting a conversion of it.
    if (m_elements.empty()) {
        AudioElement fallback;
        fallback.device->useDefaultOutput();
        m_elements.push_back(fallback);
        addElementRow(&m_elements, &m_elements.back());
        LoadingGuard loading(m_loading);
        ui->_monoOutputsCheckBox->setChecked(false);
    }
    // A stored text other than "yes", an empty one included, counts as off.
    const bool storedDiffers =
        (stored("internal-soundcard-mix-out") == QLatin1String("yes")) != mixOutOn;
    QSharedPointer<AudioDevice> mixOut;
    {
        QMutexLocker lock(&m_mutex);
        mixOut = m_mixOutDevice ? m_mixOutDevice : systemDefaultDevice;
    }
    // While the engine plays without sound, OK on a card tries that card even unedited.
    const bool cardUnheard = !ui->_noSoundLabel->isHidden() && m_selectedDevice >= 0
                             && m_selectedDevice < outputDevices.size()
                             && outputDevices.at(m_selectedDevice)->type() != DeviceFamilyBass;
    // Elements are compared in order. The last store check catches a mix-out device whose name was
    // not written yet: a named default device against an empty "default-master" counts as a
    // change.
    const bool unchanged = m_elements == m_savedElements && m_sampleRate == m_savedSampleRate
                           && m_latency == m_savedLatency && !storedDiffers && m_mixOutDevice == previousMixOut
                           && (!mixOut || mixOut->name() == stored("default-master")) && !cardUnheard;
    if (!unchanged) {
        if (m_selectedDevice >= 0 && m_selectedDevice < outputDevices.size()) {
            AudioDevice *device = outputDevices.at(m_selectedDevice).data();
            // The device is switched before emitRouting, whose rebuild publishes the rate it reads
            // back from the device.
            if (m_sampleRate != device->getDeviceSampleRate())
                device->SetSamplingRate(m_sampleRate);
        }
        saveAudioElements(m_elements);
        app_settings::instance().outputSampleRate.store(m_sampleRate);
        app_settings::instance().outputLatency.store(m_latency);
        settings_manager *settings = settings_manager::instance();
        settings->set_value(SETTINGS_AUDIO, QStringLiteral("outputs-samplerate"), QString::number(m_sampleRate));
        settings->set_value(SETTINGS_AUDIO, QStringLiteral("internal-soundcard-mix-out"),
                            mixOutOn ? QStringLiteral("yes") : QStringLiteral("no"));
        // Comes after the writes because the routing sent out is read from the store, not from
        // m_elements.
        emitRouting();
        m_savedElements = m_elements;
        m_savedSampleRate = m_sampleRate;
        m_savedLatency = m_latency;
    } else if (previewWasPlaying) {
        emitRouting();
    }
    return true;
}

// Puts back the members only. The store needs no undo, as edits in the rows reach it through
// check_settings, and the rows and combo boxes are built anew by the next load_settings.
void settings_audio::revert_settings()
{
    const bool previewWasPlaying = ui->masterOutComboBox->stopPreview(true);
    m_elements = m_savedElements;
    m_sampleRate = m_savedSampleRate;
    m_latency = m_savedLatency;
    m_selectedDevice = m_savedSelectedDevice;
    if (m_selectedDevice >= 0 && m_selectedDevice < outputDevices.size())
        m_defaultOutput = deviceIdentityText(*outputDevices.at(m_selectedDevice));
    if (previewWasPlaying)
        emitRouting();
}

// fillDeviceCombo, check_settings and revert_settings use the selector, so this belongs after
// their last call.
void settings_audio::deleteMixOutSelector()
{
    delete ui->masterOutComboBox;
    ui->masterOutComboBox = nullptr;
}

// isVisibleTo tells whether the label would show if the page did, so the text can be asked for
// while the page is closed.
QString settings_audio::noSoundText() const
{
    return ui->_noSoundLabel->isVisibleTo(this) ? ui->_noSoundLabel->text() : QString();
}

// Turns the engine's output reports into the no-sound label. Reports with priority 15 or above, or
// without a text, leave it as it is, so an earlier message stays until the outputs open.
void settings_audio::received_error(DJErrorEnum error, int, QVariant value)
{
    if (error != DJ_ERROR_OUTPUT_SETUP)
        return;
    const UIDJError report = value.value<UIDJError>();
    // Code 9: the outputs opened. Priority 15 is the recorder's note about a missing master.
    if (report.code == DJ_ERROR_OUTPUT_STATUS) {
        ui->_noSoundLabel->clear();
        ui->_noSoundLabel->hide();
    } else if (report.priority < 15 && !report.text.isEmpty()) {
        ui->_noSoundLabel->setText(report.text);
        ui->_noSoundLabel->show();
    }
}

// m_elements is cleared before the copying starts, so the argument has to be a separate list;
// passing m_elements itself would leave nothing to copy.
void settings_audio::rebuildRows(const std::vector<AudioElement> &elements)
{
    removeAllRows();
    m_elements.clear();
    m_elements.reserve(kRoomForElements);
    for (const AudioElement &element : elements) {
        m_elements.push_back(element);
        addElementRow(&m_elements, &m_elements.back());
    }
}

// Converts one direction and rebuilds the rows: a stereo output on channel 0 becomes mono elements
// on 0 and 1, and turning the box off joins them again on 0. If nothing is left, an output row for
// the device shown is added, also when the inputs were converted. The result stays on the page
// until check_settings.
void settings_audio::toggleMono(bool inputs)
{
    if (m_loading)
        return;
    const bool mono = (inputs ? ui->_monoInputsCheckBox : ui->_monoOutputsCheckBox)->isChecked();
    const std::vector<AudioElement> changed =
        mono ? makeMonoElements(m_elements, inputs) : makeStereoElements(m_elements, inputs);
    rebuildRows(changed);
    if (changed.empty())
        onAdd_audio_outputs_element();
}

void settings_audio::onCheckbox_mono_outputs_changed(int)
{
    toggleMono(false);
}

void settings_audio::onCheckbox_mono_inputs_changed(int)
{
    toggleMono(true);
}

// The choice is held in m_sampleRate; the device itself is switched in check_settings.
void settings_audio::onCombobox_samplerate_changed(int idx)
{
    if (m_loading || idx < 0)
        return;
    m_sampleRate = ui->combobox_samplerate->itemData(idx, Qt::UserRole).toInt();
}

void settings_audio::onCombobox_latency_changed(int) {}

// The chosen device's identity goes into m_defaultOutput, and the reload builds the routing for
// it: stored elements that fit the device, or else its defaults. The store keeps the old choice
// until check_settings.
void settings_audio::onCombobox_audio_device_changed(int idx)
{
    if (m_loading || idx < 0)
        return;
    const QSharedPointer<AudioDevice> device =
        ui->_audioDeviceComboBox->itemData(idx, Qt::UserRole).value<QSharedPointer<AudioDevice>>();
    // The index is looked up by device because the list may have changed since the box was filled.
    if (device && outputDevices.contains(device))
        m_selectedDevice = outputDevices.indexOf(device);
    if (m_selectedDevice >= 0 && m_selectedDevice < outputDevices.size())
        m_defaultOutput = deviceIdentityText(*outputDevices.at(m_selectedDevice));
    fillDeviceCombo();
    reloadAudioElements();
}

void settings_audio::onAdd_audio_outputs_element()
{
    const QSharedPointer<AudioDevice> device = currentComboDevice();
    if (!device)
        return;
    AudioElement element;
    element.device = device;
    element.mono = ui->_monoOutputsCheckBox->isChecked();
    // Set before addElementRow, which reads the direction to choose the row's area. The device
    // object is shared with the output list, not a copy.
    device->setIsInput(false);
    m_elements.push_back(element);
    addElementRow(&m_elements, &m_elements.back());
}

// Adds an input row for the card chosen as output. Its input side is found by name and family or
// by the cut identifier; an empty identifier is left out, as it would match any other device
// without one.
void settings_audio::onAdd_audio_inputs_element()
{
    const QSharedPointer<AudioDevice> device = currentComboDevice();
    if (!device)
        return;
    const QString id = cutIdentifier(device->identifier());
    for (const QSharedPointer<AudioDevice> &input : qAsConst(inputDevices)) {
        const bool sameCard = (input->name() == device->name() && input->type() == device->type())
                              || (!id.isEmpty() && cutIdentifier(input->identifier()) == id);
        if (!sameCard)
            continue;
        // The first match decides: a card without input channels ends the search with no row
        // added.
        if (input->inputChannels() <= 0)
            return;
        AudioElement element;
        element.type = ElementDeck1;
        element.device = input;
        element.mono = ui->_monoInputsCheckBox->isChecked();
        input->setIsInput(true);
        m_elements.push_back(element);
        addElementRow(&m_elements, &m_elements.back());
        return;
    }
}

// The element is erased first because the widget is asked which one it shows, and that needs the
// row still alive. Among equal elements the first is erased.
void settings_audio::onRemove_audio_element(AudioElementWidget *widget)
{
    const auto found = std::find(m_elements.begin(), m_elements.end(), widget->audioElement());
    if (found != m_elements.end())
        m_elements.erase(found);
    removeElementRow(widget);
}

// Stored before the reload, which reads the elements from the store and would otherwise drop the
// edits.
void settings_audio::onApply_audio_settings()
{
    check_settings();
    reloadAudioElements();
}

void settings_audio::onShow_control_panel() {}

// Takes over a rate announced from outside the page. A rate that is offered and already published
// needs nothing more; otherwise check_settings stores and emits. A rate the box does not offer
// leaves m_sampleRate unchanged.
void settings_audio::onSamplerateChanged(int samplerate)
{
    if (m_loading)
        return;
    const int index = ui->combobox_samplerate->findData(samplerate);
    if (index >= 0) {
        ui->combobox_samplerate->setCurrentIndex(index);
        if (samplerate == app_settings::instance().outputSampleRate.load())
            return;
        // Set here too, because setCurrentIndex sends no signal when that entry was already
        // current.
        m_sampleRate = samplerate;
    }
    check_settings();
}

// Carries an open page with its unsaved rows over a change of the device lists: elements on
// devices still present stay, the others are dropped and named in the notice. Nothing is stored or
// emitted here.
void settings_audio::receive_device_list_changed()
{
    // A closed page reads the lists afresh when it is loaded again.
    if (!isVisible())
        return;
    // Held as a pointer across the refresh, which resets the index and may change the order.
    const QSharedPointer<AudioDevice> chosen =
        m_selectedDevice >= 0 && m_selectedDevice < outputDevices.size() ? outputDevices.at(m_selectedDevice)
                                                                         : QSharedPointer<AudioDevice>();
    refreshDeviceList();
    QStringList gone;
    // The no-sound device leaves the list when a card comes: nothing was unplugged.
    const auto vanished = [&gone](const AudioDevice &device) {
        if (device.type() != DeviceFamilyBass)
            gone.append(device.name());
    };
    std::vector<AudioElement> kept;
    for (const AudioElement &element : m_elements) {
        const auto &list = element.device && element.device->isInput() ? inputDevices : outputDevices;
        // contains compares pointers, so an element stays if the refreshed list holds the very
        // same device object.
        if (element.device && list.contains(element.device))
            kept.push_back(element);
        else if (element.device)
            vanished(*element.device);
    }
    m_selectedDevice = chosen ? outputDevices.indexOf(chosen) : -1;
    if (chosen && m_selectedDevice < 0)
        vanished(*chosen);
    // Falls back to the first output when the chosen one is gone. Its default elements are added
    // if no output element was kept; otherwise the rows would hold inputs alone or nothing.
    if (m_selectedDevice < 0 && !outputDevices.isEmpty()) {
        m_selectedDevice = 0;
        m_defaultOutput = deviceIdentityText(*outputDevices.front());
        const bool hasOutput = std::any_of(kept.begin(), kept.end(), [](const AudioElement &element) {
            return element.device && !element.device->isInput();
        });
        if (!hasOutput)
            appendOutputRouting(&kept, 0);
    }
    fillDeviceCombo();
    rebuildRows(kept);
    enableAddInputs();
    // Several elements can sit on one lost card, and the selection reports it once more; the
    // notice names it once.
    gone.removeDuplicates();
    if (!gone.isEmpty()) {
        ui->_deviceNoticeLabel->setText(
            tr("%1 is no longer connected: its routing was removed. The sound keeps its last applied routing until OK.")
                .arg(gone.join(QStringLiteral(", "))));
        ui->_deviceNoticeLabel->show();
    }
}

void settings_audio::resizeEvent(QResizeEvent *event)
{
    settings_panel::resizeEvent(event);
    contentWidget->setFixedWidth(width());
    // The titles are measured and the style sheets read on the first resize. Later resizes add the
    // padding to these kept texts, so the sheets do not grow with each one.
    if (outputTitleWidth == 0 && inputTitleWidth == 0) {
        const QFontMetrics metrics(ui->groupBox->font());
        outputTitleWidth = metrics.horizontalAdvance(ui->groupBox->title()) + 20;
        inputTitleWidth = metrics.horizontalAdvance(ui->_inputsGroupBox->title()) + 20;
        const QString margin = QStringLiteral("QGroupBox{ margin-top: %1px; }").arg(metrics.height() + 16);
        outputGroupStyle = ui->groupBox->styleSheet() + margin;
        inputGroupStyle = ui->_inputsGroupBox->styleSheet() + margin;
    }
    // The right padding stretches the title over its group. For a group 600 wide with a title of
    // 80, the kept width is 80 + 20 = 100 and the padding 500, which leaves 20 pixels free.
    const QString padding = QStringLiteral("QGroupBox::title{ padding-right: %1px; }");
    ui->groupBox->setStyleSheet(outputGroupStyle + padding.arg(ui->groupBox->width() - outputTitleWidth));
    ui->_inputsGroupBox->setStyleSheet(inputGroupStyle + padding.arg(ui->_inputsGroupBox->width() - inputTitleWidth));
}

void settings_audio::refreshDeviceList()
{
    QMutexLocker lock(&m_mutex);
    refreshDeviceListLocked();
}

// The caller holds m_mutex. The selection is cleared because an index into the old list means
// nothing in the new one, so the caller has to choose again or put it back.
void settings_audio::refreshDeviceListLocked()
{
    m_selectedDevice = -1;
    AudioDeviceLists::refresh();
}

// Sets the mix-out device, not m_selectedDevice. The first output with this exact name is taken;
// without a match the earlier device stays.
void settings_audio::selectDeviceByName(const QString &name)
{
    for (const QSharedPointer<AudioDevice> &device : qAsConst(outputDevices)) {
        if (device->name() == name) {
            m_mixOutDevice = device;
            return;
        }
    }
}

// Uses the stored choice and not the page's m_defaultOutput, which buildRouting then overwrites
// with the device it found.
UIDJError settings_audio::buildAudioElements(std::vector<AudioElement> *elements, bool defaultsOnly)
{
    return buildRouting(elements, defaultsOnly, stored("default-output"));
}

// Chooses the output device and fills the elements from the stored groups, or with defaults when
// asked to or when no stored element fits. Besides its result it refreshes the lists, sets
// m_selectedDevice and m_defaultOutput, may set the mix-out device and publishes the sample rate.
// The mutex is held to the end, so the helpers called from here must not take it. Code 9 means a
// routing was built, 0 that there is no output.
UIDJError settings_audio::buildRouting(std::vector<AudioElement> *elements, bool defaultsOnly, const QString &choice)
{
    QMutexLocker lock(&m_mutex);
    refreshDeviceListLocked();
    elements->clear();
    if (const QString master = stored("default-master"); !master.isEmpty())
        selectDeviceByName(master);

    m_defaultOutput = choice;
    const DeviceIdentity wanted = parseDeviceIdentity(m_defaultOutput);
    m_selectedDevice = -1;
    const bool chosen = !m_defaultOutput.isEmpty();
    // The passes go from strict to loose: name and type, then the cut identifier, then the
    // hardware. Each stops at its first match, and a match makes the later passes end at once.
    for (int i = 0; i < outputDevices.size() && m_selectedDevice < 0 && chosen; ++i) {
        if (outputDevices.at(i)->name() == wanted.name && outputDevices.at(i)->type() == wanted.type)
            m_selectedDevice = i;
    }
    // An empty id finds the first device without one.
    for (int i = 0; i < outputDevices.size() && m_selectedDevice < 0 && chosen; ++i) {
        if (cutIdentifier(outputDevices.at(i)->identifier()) == wanted.id)
            m_selectedDevice = i;
    }
    // Identifiers such as "a&b&1" and "a&b&2" agree in their first two parts, so the same card on
    // another port is found.
    for (int i = 0; i < outputDevices.size() && m_selectedDevice < 0 && !wanted.id.isEmpty(); ++i) {
        if (sameHardwareId(wanted.id, outputDevices.at(i)->identifier()))
            m_selectedDevice = i;
    }
    // getAudioElements relies on this 0 to tell a missing device from one that does not open.
    if (outputDevices.isEmpty())
        return UIDJError{0, QString(), 0, 0};
    if (m_selectedDevice < 0)
        m_selectedDevice = 0;
    const QSharedPointer<AudioDevice> selected = outputDevices.at(m_selectedDevice);

    if (!defaultsOnly) {
        const int count = stored("audio-elements-num").toInt();
        settings_manager *settings = settings_manager::instance();
        // The groups are numbered from 1, as saveAudioElements writes them. A count that is empty
        // or no number becomes 0 and reads none.
        for (int n = 1; n <= count; ++n) {
            AudioElement element = readAudioElement(
                settings->get_value_map(SETTINGS_AUDIO, QStringLiteral("audioelement") + QString::number(n)));
            const auto &list = element.device->isInput() ? inputDevices : outputDevices;
            const int found = AudioDeviceLists::indexOfIdentity(list, *element.device);
            if (found < 0)
                continue;
            // The element read from the store carries just an identity. It is swapped for the live
            // object of the list, which the pointer comparisons elsewhere need. A device that is
            // not connected is skipped, and its stored group is left alone.
            element.device = list.at(found);
            if (sameDeviceIdentity(*element.device, *selected) || element.device->isInput())
                elements->push_back(element);
        }
    }
    // Inputs stay only when they belong to the output device's hardware.
    elements->erase(std::remove_if(elements->begin(), elements->end(),
                                   [&](const AudioElement &element) {
                                       return element.device->name() != selected->name()
                                              && !sameHardwareId(element.device->identifier(),
                                                                 selected->identifier());
                                   }),
                    elements->end());
    // Now names the device really taken, which differs from the choice when it was found by
    // identifier or by falling back to the first.
    m_defaultOutput = deviceIdentityText(*selected);
    if (elements->empty())
        buildDefaultRouting(elements);
    *elements = uniqueElements(*elements);
    applyOutputSampleRate();
    return UIDJError{9, QString(), 0, 0};
}

// Adds the default outputs and the card's own inputs. One input channel gives a mono element for
// deck 1 and two a stereo one; four give deck 1 on channel 0 and deck 2 on channel 2. Needs a
// valid m_selectedDevice and runs under the mutex held by buildRouting.
void settings_audio::buildDefaultRouting(std::vector<AudioElement> *elements)
{
    const QSharedPointer<AudioDevice> device = outputDevices.at(m_selectedDevice);
    appendOutputRouting(elements, m_selectedDevice);
    const QString id = cutIdentifier(device->identifier());
    for (const QSharedPointer<AudioDevice> &input : qAsConst(inputDevices)) {
        // The family has to match here even when the identifiers agree, which is stricter than in
        // onAdd_audio_inputs_element.
        if (input->type() != device->type()
            || (input->name() != device->name() && (id.isEmpty() || cutIdentifier(input->identifier()) != id)))
            continue;
        const int channels = input->inputChannels();
        if (channels >= 1)
            elements->push_back(deviceElement(ElementDeck1, input, 0, channels == 1));
        if (channels >= 3)
            elements->push_back(deviceElement(ElementDeck2, input, 2, false));
        break;
    }
}

// A device with one or two outputs gets the master alone, one with four also gets headphones, and
// one without outputs gets nothing.
void settings_audio::appendOutputRouting(std::vector<AudioElement> *elements, int index)
{
    const int outputs = outputDevices.at(index)->outputChannels();
    if (outputs >= 1)
        appendDeviceElement(elements, index, ElementMaster);
    if (outputs > 2)
        appendDeviceElement(elements, index, ElementHeadphones);
}

void settings_audio::appendDeviceElement(std::vector<AudioElement> *elements, int index, int type)
{
    elements->push_back(outputElement(outputDevices.at(index), type));
}

// Switches to another card without going through OK: its default output routing replaces the
// stored elements, inputs included, and is sent out. An index outside the list changes nothing and
// returns false.
bool settings_audio::selectAudioDevice(int index, bool mixOut)
{
    if (index < 0 || index >= outputDevices.size())
        return false;
    std::vector<AudioElement> routing;
    appendOutputRouting(&routing, index);
    {
        QMutexLocker lock(&m_mutex);
        // Set before saveAudioElements, which writes the identity of the selected device and
        // stores nothing without one.
        m_selectedDevice = index;
    }
    saveAudioElements(routing);
    settings_manager::instance()->set_value(SETTINGS_AUDIO, QStringLiteral("internal-soundcard-mix-out"),
                                            mixOut ? QStringLiteral("yes") : QStringLiteral("no"));
    // Read back from the store just written, which also adds the mix-out element when that option
    // is on.
    emit settings_audio_changed(getAudioElements(false));
    m_savedSelectedDevice = index;
    fillDeviceCombo();
    reloadAudioElements();
    return true;
}

// An ASIO device is switched to the stored rate; other families keep their own. The published rate
// is read back from the device afterwards, so it is what the device took and not what was asked
// for.
void settings_audio::applyOutputSampleRate()
{
    if (m_selectedDevice < 0 || m_selectedDevice >= outputDevices.size())
        return;
    AudioDevice *device = outputDevices.at(m_selectedDevice).data();
    if (device->type() == DeviceFamilyAsio) {
        bool ok = false;
        int rate = int(stored("outputs-samplerate").toDouble(&ok));
        // Also reached when nothing is stored. The first supported rate is taken and stored; if
        // none is supported, 44100 stays.
        if (!ok) {
            rate = 44100;
            for (int candidate : {44100, 48000, 88200, 96000}) {
                if (device->isSampleRateSupported(candidate)) {
                    rate = candidate;
                    break;
                }
            }
            // Six significant digits write these rates in full: 96000 becomes "96000", without an
            // exponent.
            settings_manager::instance()->set_value(SETTINGS_AUDIO, QStringLiteral("outputs-samplerate"),
                                                    QString::number(rate, 'g', 6));
        }
        if (device->getDeviceSampleRate() != rate)
            device->SetSamplingRate(rate);
    }
    app_settings::instance().outputSampleRate.store(device->getDeviceSampleRate());
}

// Stores the routing in the form buildRouting reads. It takes the mutex itself, so callers must
// have released theirs.
void settings_audio::saveAudioElements(std::vector<AudioElement> elements)
{
    QMutexLocker lock(&m_mutex);
    // Without a chosen device there is no routing to store.
    if (m_selectedDevice < 0 || m_selectedDevice >= outputDevices.size())
        return;
    settings_manager *settings = settings_manager::instance();
    settings->set_value(SETTINGS_AUDIO, QStringLiteral("default-output_set"), QStringLiteral("yes"));
    m_defaultOutput = deviceIdentityText(*outputDevices.at(m_selectedDevice));
    settings->set_value(SETTINGS_AUDIO, QStringLiteral("default-output"), m_defaultOutput);
    if (const QSharedPointer<AudioDevice> mixOut = m_mixOutDevice ? m_mixOutDevice : systemDefaultDevice)
        settings->set_value(SETTINGS_AUDIO, QStringLiteral("default-master"), mixOut->name());
    // The count limits what is read back: after two elements replace four, groups 3 and 4 are no
    // longer looked at.
    settings->set_value(SETTINGS_AUDIO, QStringLiteral("audio-elements-num"), QString::number(elements.size()));
    for (size_t i = 0; i < elements.size(); ++i) {
        settings->set_value_map(SETTINGS_AUDIO, QStringLiteral("audioelement") + QString::number(i + 1),
                                audioElementAttributes(elements[i]));
    }
}

// force skips the stored switch. The result is null when the option is off or when there is
// neither a chosen mix-out device nor a system default.
QSharedPointer<AudioDevice> settings_audio::getMixOutDevice(bool force)
{
    QMutexLocker lock(&m_mutex);
    if (!force && stored("internal-soundcard-mix-out") != QLatin1String("yes"))
        return {};
    return m_mixOutDevice ? m_mixOutDevice : systemDefaultDevice;
}

QSharedPointer<AudioDevice> settings_audio::getSelectedDevice()
{
    QMutexLocker lock(&m_mutex);
    return m_selectedDevice >= 0 && m_selectedDevice < outputDevices.size() ? outputDevices.at(m_selectedDevice)
                                                                            : QSharedPointer<AudioDevice>();
}

// Returns a copy, cheap through Qt's implicit sharing, which a later refresh does not change. The
// devices in it are still the shared objects.
QVector<QSharedPointer<AudioDevice>> settings_audio::getDeviceList()
{
    QMutexLocker lock(&m_mutex);
    return outputDevices;
}

// Returns a routing of which at least one output opened in a trial, or one that reaches an input
// element first. If the stored routing fails, it calls itself once with the defaults; that second
// call does not recurse. If the defaults fail too, the list is empty, or holds one element on
// channel -1 when there is no output device.
std::vector<AudioElement> settings_audio::getAudioElements(bool fallback)
{
    std::vector<AudioElement> elements;
    const UIDJError status = buildAudioElements(&elements, fallback);
    if (const QSharedPointer<AudioDevice> mixOut = getMixOutDevice(false))
        elements.push_back(outputElement(mixOut, ElementMaster));
    const int rate = app_settings::instance().outputSampleRate.load();
    for (const AudioElement &element : elements) {
        // This is a trial: the temporary pointer destroys the mixer at the end of the condition.
        if (std::unique_ptr<AudioMixer>(BassControl::instance()->tryCreateOutputMixer(rate, element)))
            return elements;
        if (element.device && element.device->isInput())
            return elements;
    }
    if (!fallback)
        return getAudioElements(true);
    elements.clear();
    if (status.code == 0) {
        AudioElement none;
        none.channel = -1;
        elements.push_back(none);
    }
    return elements;
}

// Keeps the first of equal elements and the order of the rest. The search is quadratic, which
// suits lists as short as these.
std::vector<AudioElement> settings_audio::uniqueElements(const std::vector<AudioElement> &elements)
{
    std::vector<AudioElement> unique;
    for (const AudioElement &element : elements) {
        if (std::find(unique.begin(), unique.end(), element) == unique.end())
            unique.push_back(element);
    }
    return unique;
}

bool settings_audio::isControllerAudioDevice(const QString &) const
{
    return false;
}

// The page's references see the emptied lists at once while m_selectedDevice keeps its value, so
// an index has to be checked against the list size before use. Elements keep their devices alive
// through their shared pointers.
void settings_audio::clearDeviceLists()
{
    AudioDeviceLists::clear();
}

// Sends out the routing as the store holds it now; unsaved edits in the rows are not part of it.
void settings_audio::applySettingsOverride()
{
    emitRouting();
}

} // namespace dj::audio

// The page's meta-object lives here, so only the program's users of the page
// pull the audio engine into their link.
#include "moc_settings_audio.cpp"
