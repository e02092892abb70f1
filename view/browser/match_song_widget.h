/*
 * Declares the assistant panel as one Qt widget. Setters take in the deck tracks, master deck and
 * mode, slots take in changes from the settings controls and the worker's results, and signals
 * pass track loading, notifications and UI actions to whoever connects to them. The child
 * controls, list and thread are pointers to forward-declared classes, so including this header
 * does not pull in their definitions.
 */
#pragma once

#include "common/control_value.h"
#include "common/ui_actions.h"

#include <QFont>
#include <QMap>
#include <QString>
#include <QWidget>

#include <array>

class QCheckBox;
class QComboBox;
class QLabel;

namespace dj::view {
class SvgButton;
}

namespace dj {

class MatchSongList;
class MatchThread;

// The assistant: suggests tracks that mix well after the source deck's track.
// The browser panel reports the decks' tracks, the master deck and the mode;
// the worker thread computes each request, the list shows the answer.
class MatchSongWidget : public QWidget
{
    Q_OBJECT
public:
    // setMode() and mode() carry these values as plain int, so the compiler does not stop a number
    // outside the three.
    enum AssistantMode { NormalMode = 0, StoreMode = 1, SmartMixMode = 2 };

    explicit MatchSongWidget(const QFont &font, QWidget *parent = nullptr);
    ~MatchSongWidget() override;

    void setDeckTrack(const QString &path, int deck);
    void setMasterDeck(int deck);
    void refreshIfDeckTrack(const QString &path);
    void setMode(int mode);
    void changeEnergy(int step);
    void selectNext();
    void selectPrevious();
    QString selectedTrack() const;
    int masterDeck() const { return masterDeckIndex; }
    int mode() const { return assistantMode; }
    bool searchesEntireCollection() const;
    void updateSuggestions();

    // These two lend the live list and thread rather than copies, so a caller works on the same
    // objects as the widget.
    MatchSongList *suggestionList() const { return list; }
    MatchThread *worker() const { return thread; }

signals:
    void sendNotificationWithLabel(QString notification, QString label);
    void vsyncUpdate();
    void loadTrack(QString path);
    void do_action(UIActionEnum action, int channel, control_value value);

public slots:
    void ShowSettings(bool checked);
    void receivedUseEnergy(bool use);
    void receivedShowPlayed(bool use);
    void receivedSourceChanged(int val);
    void receivedTrackNumberChanged(int val);
    void receivedTrackSourceChanged(int val);
    // QMap walks its int keys in ascending order, so the keys, not the order of insertion, set the
    // sequence.
    void receiveResultsReady(QMap<int, QString> results);
    void removeTrackFromSmartMix(QString path);
    void skipNextAutomixTrack();

private:
    void buildForm();
    QComboBox *darkCombo(const char *name);
    QString sourcePath() const;
    void offerRelatedTracks(const QString &path);
    void storeSetting(const char *key, int value);

    QWidget *widgetSettingsParam = nullptr;
    QLabel *labelTitle = nullptr;
    QLabel *labelEnergyVal = nullptr;
    view::SvgButton *buttonNextMix = nullptr;
    view::SvgButton *buttonOptions = nullptr;
    QComboBox *comboBoxSource = nullptr;
    QComboBox *comboBoxTrackNumber = nullptr;
    QComboBox *comboSearchTarget = nullptr;
    QCheckBox *checkBoxShowPlayed = nullptr;
    QCheckBox *checkBoxUseEnergy = nullptr;
    MatchSongList *list = nullptr;
    MatchThread *thread = nullptr;
    // Valid indices are 0 to 3. Indexing a std::array with [] does no bounds check, so a deck
    // number must be in range before it is used here.
    std::array<QString, 4> deckTracks;
    int masterDeckIndex = 0;
    int energyOffset = 0;
    int lastLoadedDeck = 0;
    int sourceEnergy = 0;
    QString lastSourcePath;
    int assistantMode = NormalMode;
};

} // namespace dj
