#pragma once

#include <QDialog>
#include <QPoint>
#include <QSharedPointer>
#include <QTimer>

#include <functional>

class QGridLayout;
class QLabel;


namespace dj::audio {
class AudioDevice;
class BassStream;
} // namespace dj::audio

namespace dj::view {
class ArrowButton;
class SvgButton;
class EasyImage;
class MasterOutComboBox;
class SuperViewComboBox;
} // namespace dj::view

// The first-run tour: a frameless modal dialog of numbered pages (language,
// controller, where the sound goes, what to plug in, test sounds, ready).
// Its result is the number of the page it closed on.
class EasyStart : public QDialog
{
    Q_OBJECT
public:
    // What the tour needs of the audio settings page, which the owner hands in.
    struct Audio
    {
        std::function<void()> refreshDeviceList;
        // False, changing nothing, for an index outside the device list.
        std::function<bool(int index, bool mixOut)> selectAudioDevice;
        std::function<void(const QString &name)> selectDeviceByName;
        std::function<QSharedPointer<dj::audio::AudioDevice>(bool force)> mixOutDevice;
        std::function<QSharedPointer<dj::audio::AudioDevice>()> selectedDevice;
    };

    EasyStart(QWidget *parent, Audio audio);
    ~EasyStart() override;

    void set_page_mode(bool languageFirst);
    int currentPage() const { return page; }

    // The index, in the program's output device list, of the sound card that
    // belongs to a detected controller, or -1. refreshDeviceList enumerates
    // that list again (the audio page's refresh, under the page's lock)
    // before the search.
    static int controllerSoundCardIndex(const std::function<void()> &refreshDeviceList);
    // The first detected controller's sound card channel count that is not 0; 0 without one.
    static int controllerSoundCardChannels();
    static bool controllerHasVolumeControl();
    // The selected output reports fewer channels than the controller's card has.
    bool speakerConfigurationTooSmall() const;

    // The page a tour continues at after the language page, shared by the run's tours.
    static int resumePage;

    bool isLeftSelected() const;
    bool isRightSelected() const;

signals:
    void showLearning();

public slots:
    void leftActivated();
    void rightActivated();
    void backActivated();
    void nextActivated();

protected:
    void mouseReleaseEvent(QMouseEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;

private:
    void choosePage(int *target, bool languageFirst);
    void showPage();
    void showChoicePage();
    void showPicturePage();
    void showListPage();
    void selectChoice(dj::view::SvgButton *chosen, dj::view::SvgButton *other, QLabel *chosenLabel, QLabel *otherLabel);
    void startTestSequence();
    void sequenceStep();
    void singleTestEnd();
    void stopTest();
    void stopPlayers();
    void prepareTestPlayers();
    void waitForOutputs();
    void detectControllerSoundCard();
    bool selectControllerCard(bool mixOut);
    // Follows the window the tour lies over when it moves or changes size.
    void recentre();
    bool eventFilter(QObject *watched, QEvent *event) override;
    void closeAt(int result);
    void placeLeftChoice(int columnSpan);
    void centreChoiceItems();
    void setChoiceLoaded(const QString &left, const QString &right);
    void setCaptions(const QString &left, const QString &right);
    static bool isTestPage(int number) { return number == 5 || number == 6 || number == 11; }

    Audio audio;
    bool testSoundsLoaded = false;
    QWidget *central = nullptr;
    QPoint lastCenter;
    QTimer singleTestTimer;
    QTimer sequenceTimer;
    QLabel *title = nullptr;
    dj::view::SvgButton *leftButton = nullptr;
    QLabel *leftLabel = nullptr;
    dj::view::EasyImage *image = nullptr;
    dj::view::SvgButton *rightButton = nullptr;
    QLabel *rightLabel = nullptr;
    dj::view::SvgButton *offlineButton = nullptr;
    dj::view::ArrowButton *backButton = nullptr;
    dj::view::ArrowButton *nextButton = nullptr;
    dj::view::ArrowButton *testButton = nullptr;
    QGridLayout *grid = nullptr;
    int page = 0;
    dj::audio::BassStream *leftPlayer = nullptr;
    dj::audio::BassStream *rightPlayer = nullptr;
    QLabel *message = nullptr;
    bool usesControllerSoundCard = false;
    dj::view::MasterOutComboBox *masterCombo = nullptr;
    dj::view::SuperViewComboBox *languageCombo = nullptr;
    int languageIndex = -1;
    bool outputsChanging = false;
};
