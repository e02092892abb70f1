#pragma once

#include <QString>

#include <array>
#include <functional>
#include <vector>

class QCheckBox;
class QComboBox;
class QDoubleSpinBox;
class QLabel;
class QLineEdit;
class QProgressBar;
class QPushButton;
class QSpinBox;
class QTabWidget;
class QWidget;

namespace dj {

// The debug window's widget tree, named as its controls are known. setupUi()
// builds it on the window; retranslateUi() sets every text again through the
// translator (context "DebugWindow"). Deck-indexed arrays run A-D; the sampler
// arrays C then D.
struct DebugWindowForm
{
    void setupUi(QWidget *window);
    void retranslateUi(QWidget *window);

    QTabWidget *tabWidget = nullptr;
    QTabWidget *tabWidget_2 = nullptr;

    QComboBox *snapQuantize = nullptr;
    QCheckBox *quantizationEnabled = nullptr;

    std::array<QCheckBox *, 4> crossfaderLeft{};
    std::array<QCheckBox *, 4> crossfaderRight{};
    std::array<QCheckBox *, 2> pfl{};   // decks C, D
    std::array<QCheckBox *, 2> bank1{}; // decks C, D
    std::array<QCheckBox *, 2> bank2{}; // decks C, D

    std::array<QLineEdit *, 5> bpm{};       // master, decks A-D
    std::array<QCheckBox *, 5> setMaster{}; // master clock, decks A-D
    QCheckBox *autoMaster = nullptr;
    std::array<QLabel *, 4> deckSync{};
    std::array<QLabel *, 4> syncStatus{};
    std::array<QPushButton *, 4> syncButton{};
    std::array<QProgressBar *, 4> beatProgress{};

    std::array<QComboBox *, 8> samplerFiles{}; // deck C slots 1-4, deck D slots 1-4
    std::array<QCheckBox *, 2> samplerEnabled{};
    std::array<QCheckBox *, 2> samplerQuantizationEnabled{};
    std::array<QComboBox *, 2> samplerQuantization{};

    std::array<QCheckBox *, 2> slicer{};      // decks A, B
    std::array<QPushButton *, 16> slices{};   // deck A slices 1-8, deck B slices 1-8
    std::array<QPushButton *, 16> cueLoops{}; // deck A pads 1-8, deck B pads 1-8

    QDoubleSpinBox *scratchSpeed = nullptr;
    QSpinBox *scratchSmoothness = nullptr;

private:
    // Registers a text setter and runs it once.
    void text(std::function<void(const QString &)> set, const char *source);
    std::vector<std::pair<std::function<void(const QString &)>, const char *>> m_texts;
};

} // namespace dj
