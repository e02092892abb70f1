/*
 * Builds the debug window's widgets in code and publishes those that DebugWindow needs through
 * members and tables. setupUi creates the tabs one after another, with small helpers that make a
 * widget, name it and register its text. Each registered text is a setter with its source string,
 * applied at once and kept in m_texts, so retranslateUi can run the same setters again after a
 * language change. The order of entries in the tables matters: DebugWindow computes deck, slot and
 * pad numbers from it. Combo boxes are left empty here and are filled by DebugWindow.
 */
#include "debug/debug_window_form.h"

#include <QCheckBox>
#include <QComboBox>
#include <QCoreApplication>
#include <QDoubleSpinBox>
#include <QFormLayout>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QSpacerItem>
#include <QSpinBox>
#include <QTabWidget>
#include <QVBoxLayout>

namespace dj {

namespace {

// The same letters twice, in the same order: characters to build object names, and strings because
// text() takes a source string.
const char kDecks[] = "ABCD";
const char *const kLetters[] = {"A", "B", "C", "D"};

// The parent owns the widget and deletes it, so the form's pointers are valid only as long as the
// window lives.
template<typename T>
T *make(QWidget *parent, const QString &name)
{
    auto *widget = new T(parent);
    widget->setObjectName(name);
    return widget;
}

QString named(const char *pattern, char deck)
{
    return QString::fromLatin1(pattern).arg(QLatin1Char(deck));
}

// The deck replaces %1 first, then the number goes to the lowest marker left, %2. Deck C with
// number 2 turns "_deck%1Sampler%2FilelistComboBox" into "_deckCSampler2FilelistComboBox".
QString named(const char *pattern, char deck, int number)
{
    return named(pattern, deck).arg(number);
}

// The expanding spacer takes up spare height, which keeps the rows above it together at the top of
// the tab. The layout takes ownership of it.
void endWithSpacer(QBoxLayout *layout)
{
    layout->addItem(new QSpacerItem(20, 40, QSizePolicy::Minimum, QSizePolicy::Expanding));
}

} // namespace

void DebugWindowForm::text(std::function<void(const QString &)> set, const char *source)
{
    set(QCoreApplication::translate("DebugWindow", source));
    // Stored after the first use, because the move leaves set without a usable function. The
    // context "DebugWindow" is the same here and in retranslateUi, so both look up the same
    // translation.
    m_texts.emplace_back(std::move(set), source);
}

// The window argument is not needed, as the stored setters already hold their widgets. Those
// widgets must still exist when this runs.
void DebugWindowForm::retranslateUi(QWidget *)
{
    for (const auto &[set, source] : m_texts)
        set(QCoreApplication::translate("DebugWindow", source));
}

void DebugWindowForm::setupUi(QWidget *window)
{
    // Drops setters from an earlier setup, which would point to that window's widgets.
    m_texts.clear();
    window->setObjectName(QStringLiteral("DebugWindow"));
    // Only a start size; DebugWindow's constructor enlarges it when the tabs need more.
    window->resize(432, 527);
    text([window](const QString &t) { window->setWindowTitle(t); }, "DebugWindow");
    // The setter copies the widget pointer. A reference would dangle, since the local variable
    // ends with this call while the setter stays in m_texts.
    const auto label = [this](QWidget *parent, const QString &name, const char *source) {
        auto *widget = make<QLabel>(parent, name);
        text([widget](const QString &t) { widget->setText(t); }, source);
        return widget;
    };
    const auto check = [this](QWidget *parent, const QString &name, const char *source) {
        auto *widget = make<QCheckBox>(parent, name);
        text([widget](const QString &t) { widget->setText(t); }, source);
        return widget;
    };
    const auto button = [this](QWidget *parent, const QString &name, const char *source) {
        auto *widget = make<QPushButton>(parent, name);
        text([widget](const QString &t) { widget->setText(t); }, source);
        return widget;
    };
    const auto group = [this](QWidget *parent, const char *name, const char *source) {
        auto *widget = make<QGroupBox>(parent, QLatin1String(name));
        text([widget](const QString &t) { widget->setTitle(t); }, source);
        return widget;
    };
    // The page is added with an empty title, which text() fills in at once. The setter remembers
    // the index, so pages must stay where they were added; a tab inserted earlier or moved would
    // later receive another tab's title.
    const auto tab = [this](QTabWidget *tabs, const char *name, const char *source) {
        auto *page = make<QWidget>(tabs, QLatin1String(name));
        const int index = tabs->addTab(page, QString());
        text([tabs, index](const QString &t) { tabs->setTabText(index, t); }, source);
        return page;
    };
    // Texts for both the sampler slots, which use the first four, and the pads, which use all
    // eight.
    static const char *const kNumbers[] = {"1", "2", "3", "4", "5", "6", "7", "8"};

    auto *windowLayout = new QVBoxLayout(window);
    tabWidget = make<QTabWidget>(window, QStringLiteral("tabWidget"));
    windowLayout->addWidget(tabWidget);
    // Both outer pages are created here to fix their order, Performance at 0 and Scratch at 1,
    // although the scratch page gets its contents last.
    QWidget *performance = tab(tabWidget, "tab_2", "Performance");
    QWidget *scratch = tab(tabWidget, "tab", "Scratch");
    tabWidget_2 = make<QTabWidget>(performance, QStringLiteral("tabWidget_2"));
    (new QVBoxLayout(performance))->addWidget(tabWidget_2);

    // Snap
    QWidget *snapTab = tab(tabWidget_2, "tab_3", "Snap");
    auto *snapForm = new QFormLayout(snapTab);
    snapQuantize = make<QComboBox>(snapTab, QStringLiteral("_snapQuantizeComboBox"));
    snapForm->addRow(label(snapTab, QStringLiteral("label_5"), "Snap"), snapQuantize);
    // Made without a text of its own, because the row's label describes it.
    quantizationEnabled = make<QCheckBox>(snapTab, QStringLiteral("_quantizationEnabledCheckBox"));
    snapForm->addRow(label(snapTab, QStringLiteral("label_19"), "Quantization enabled"), quantizationEnabled);

    // 4 deck
    QWidget *fourDeckTab = tab(tabWidget_2, "tab_4", "4 deck");
    auto *fourDeckLayout = new QVBoxLayout(fourDeckTab);
    QGroupBox *sources = group(fourDeckTab, "groupBox", "Crossfader sources left and right");
    auto *sourcesLayout = new QHBoxLayout(sources);
    // Side 0 is left and side 1 right. Both tables hold the decks in the order A to D, which lets
    // DebugWindow send index + 1 as the channel.
    for (int side = 0; side < 2; ++side) {
        auto *grid = new QGridLayout;
        grid->setSpacing(0);
        for (int deck = 0; deck < 4; ++deck) {
            QCheckBox *box = check(sources, named(side == 0 ? "_%1leftCheckBox" : "_%1rightCheckBox", kDecks[deck]),
                                   kLetters[deck]);
            (side == 0 ? crossfaderLeft : crossfaderRight)[size_t(deck)] = box;
            // A and B form the upper row, C and D the lower: deck 2 goes to row 1, column 0.
            grid->addWidget(box, deck / 2, deck % 2);
        }
        sourcesLayout->addLayout(grid);
        // Only after the first grid, so that the spacer lies between the two sides and pushes them
        // apart.
        if (side == 0)
            sourcesLayout->addItem(new QSpacerItem(40, 20, QSizePolicy::Expanding, QSizePolicy::Minimum));
    }
    fourDeckLayout->addWidget(sources);
    auto *deckGroups = new QHBoxLayout;
    for (int i = 0; i < 2; ++i) {
        // This tab's groups are for decks C and D alone, hence the offset of 2. In the tables C is
        // entry 0 and D entry 1, as deckCOrD returns them.
        const char deck = kDecks[i + 2];
        QGroupBox *box = group(fourDeckTab, i == 0 ? "groupBox_3" : "groupBox_4", i == 0 ? "Deck C" : "Deck D");
        auto *column = new QVBoxLayout(box);
        pfl[size_t(i)] = check(box, named("_PFLDeck%1CheckBox", deck), "PFL");
        bank1[size_t(i)] = check(box, named("_bank1Deck%1CheckBox", deck), "Apply effect bank 1");
        bank2[size_t(i)] = check(box, named("_bank2Deck%1CheckBox", deck), "Apply effect bank 2");
        for (QCheckBox *entry : {pfl[size_t(i)], bank1[size_t(i)], bank2[size_t(i)]})
            column->addWidget(entry);
        deckGroups->addWidget(box);
    }
    fourDeckLayout->addLayout(deckGroups);
    endWithSpacer(fourDeckLayout);

    // Sync
    QWidget *syncTab = tab(tabWidget_2, "tab_5", "Sync");
    auto *syncLayout = new QVBoxLayout(syncTab);
    QGroupBox *master = group(syncTab, "groupBox_2", "Master clock");
    auto *masterLayout = new QVBoxLayout(master);
    auto *masterRow = new QHBoxLayout;
    masterRow->addWidget(label(master, QStringLiteral("label_6"), "Current BPM"));
    // In bpm and setMaster, entry 0 belongs to the master clock and the decks follow at 1 to 4.
    // The tables of sync labels, sync buttons and beat bars have no master entry and start with
    // deck A at 0.
    bpm[0] = make<QLineEdit>(master, QStringLiteral("_masterBPMLineEdit"));
    masterRow->addWidget(bpm[0]);
    masterLayout->addLayout(masterRow);
    setMaster[0] = check(master, QStringLiteral("_setMasterClockCheckBox"), "Set as Master clock");
    masterLayout->addWidget(setMaster[0]);
    autoMaster = check(master, QStringLiteral("_setAutoMasterSelectionCheckBox"), "Auto master selection");
    masterLayout->addWidget(autoMaster);
    syncLayout->addWidget(master);
    auto *deckGrid = new QGridLayout;
    // Object names are listed one by one because their numbers do not follow the deck order: deck
    // B has groupBox_7 and deck C groupBox_6.
    static const char *const kGroups[] = {"groupBox_5", "groupBox_7", "groupBox_6", "groupBox_8"};
    static const char *const kTitles[] = {"Deck A", "Deck B", "Deck C", "Deck D"};
    static const char *const kLabels[] = {"label_7", "label_9", "label_8", "label_10"};
    for (int i = 0; i < 4; ++i) {
        const char deck = kDecks[i];
        QGroupBox *box = group(syncTab, kGroups[i], kTitles[i]);
        auto *boxLayout = new QHBoxLayout(box);
        auto *column = new QVBoxLayout;
        auto *row = new QHBoxLayout;
        row->addWidget(label(box, QLatin1String(kLabels[i]), "Current BPM"));
        bpm[size_t(i + 1)] = make<QLineEdit>(box, named("_deck%1LineEdit", deck));
        row->addWidget(bpm[size_t(i + 1)]);
        row->addItem(new QSpacerItem(0, 0, QSizePolicy::Expanding, QSizePolicy::Minimum));
        column->addLayout(row);
        setMaster[size_t(i + 1)] = check(box, named("_setMasterDeck%1CheckBox", deck), "Set as Master clock");
        // These start texts have the same form as those showSync writes. The green or red
        // background appears only with the first sync report.
        deckSync[size_t(i)] = label(box, named("_deckSyncToMasterDeck%1Label", deck), "Deck sync: yes");
        syncStatus[size_t(i)] = label(box, named("_syncToMasterDeck%1Label", deck), "Sync status: yes");
        syncButton[size_t(i)] = button(box, named("_syncToMasterDeck%1PushButton", deck), "Sync");
        for (QWidget *entry : std::initializer_list<QWidget *>{setMaster[size_t(i + 1)], deckSync[size_t(i)],
                                                              syncStatus[size_t(i)], syncButton[size_t(i)]})
            column->addWidget(entry);
        boxLayout->addLayout(column);
        QProgressBar *bar = make<QProgressBar>(box, named("_beatProgressDeck%1Bar", deck));
        bar->setOrientation(Qt::Vertical);
        // DebugWindow scales beat offsets to this range, with 500 for a deck in phase with the
        // master. Changing the range means changing that calculation too.
        bar->setRange(0, 1000);
        bar->setValue(24);
        beatProgress[size_t(i)] = bar;
        boxLayout->addWidget(bar);
        deckGrid->addWidget(box, i / 2, i % 2);
    }
    syncLayout->addLayout(deckGrid);
    endWithSpacer(syncLayout);
    // Runs after the deck loop, when all five fields exist. Read-only stops typing but not
    // setText, so reports can still update them.
    for (QLineEdit *field : bpm) {
        field->setReadOnly(true);
        text([field](const QString &t) { field->setText(t); }, "60");
    }

    // Sampler
    QWidget *samplerTab = tab(tabWidget_2, "tab_6", "Sampler");
    auto *samplerLayout = new QVBoxLayout(samplerTab);
    auto *samplerGroups = new QHBoxLayout;
    for (int i = 0; i < 2; ++i) {
        const char deck = kDecks[i + 2];
        QGroupBox *box = group(samplerTab, i == 0 ? "groupBox_10" : "groupBox_9", i == 0 ? "Deck C" : "Deck D");
        auto *boxLayout = new QVBoxLayout(box);
        auto *slotRows = new QFormLayout;
        for (int slot = 0; slot < 4; ++slot) {
            QComboBox *files = make<QComboBox>(box, named("_deck%1Sampler%2FilelistComboBox", deck, slot + 1));
            // Four entries per deck, C first: slot index 2 of deck D is entry 6. DebugWindow
            // reverses this with entry / 4 and entry % 4.
            samplerFiles[size_t(4 * i + slot)] = files;
            // Label names run on over both decks, from label_11 to label_18; slot index 2 of deck
            // D gives 11 + 4 + 2 = 17.
            slotRows->addRow(label(box, QStringLiteral("label_%1").arg(11 + 4 * i + slot), kNumbers[slot]), files);
        }
        boxLayout->addLayout(slotRows);
        samplerEnabled[size_t(i)] = check(box, named("_deck%1SamplerEnabledCheckBox", deck), "Sampler Enabled");
        boxLayout->addWidget(samplerEnabled[size_t(i)]);
        QGroupBox *quantization = group(box, i == 0 ? "groupBox_11" : "groupBox_12", "Quantization");
        auto *quantizationLayout = new QVBoxLayout(quantization);
        samplerQuantizationEnabled[size_t(i)] =
            check(quantization, named("_deck%1QuantizationEnabledCheckBox", deck), "Enabled");
        // Stays empty here; DebugWindow adds the sizes, with each number as item data, before it
        // connects the box.
        samplerQuantization[size_t(i)] = make<QComboBox>(quantization, named("_deck%1QuantizationComboBox", deck));
        quantizationLayout->addWidget(samplerQuantizationEnabled[size_t(i)]);
        quantizationLayout->addWidget(samplerQuantization[size_t(i)]);
        boxLayout->addWidget(quantization);
        samplerGroups->addWidget(box);
    }
    samplerLayout->addLayout(samplerGroups);
    endWithSpacer(samplerLayout);

    // Slicer and Loop: eight pads per deck in two rows of four.
    const auto padTab = [&](const char *tabName, const char *tabText, bool slicerTab) {
        // One builder for both pad tabs. The flag chooses the titles, the extra slicer box, the
        // kind of pad and the table that receives the pads. It may capture by reference because it
        // is only called within setupUi.
        QWidget *page = tab(tabWidget_2, tabName, tabText);
        auto *pageLayout = new QVBoxLayout(page);
        for (int i = 0; i < 2; ++i) {
            const char deck = kDecks[i];
            QGroupBox *box = slicerTab ? group(page, i == 0 ? "groupBox_13" : "groupBox_14", i == 0 ? "Deck A" : "Deck B")
                                       : group(page, i == 0 ? "groupBox_15" : "groupBox_16",
                                               i == 0 ? "Deck A CUE+LOOP" : "Deck B CUE+LOOP");
            auto *boxLayout = new QVBoxLayout(box);
            if (slicerTab) {
                // A check box, although its object name ends in PushButton; DebugWindow listens to
                // its stateChanged signal.
                slicer[size_t(i)] = check(box, named("_toggleSlicer%1PushButton", deck), "Toggle slicer");
                boxLayout->addWidget(slicer[size_t(i)]);
            }
            auto *grid = new QGridLayout;
            for (int pad = 0; pad < 8; ++pad) {
                // Here the pad number comes before the deck, the reverse of what named() does: pad
                // 3 of deck A is "_toggleSlice3APushButton".
                const QString name = QString::fromLatin1(slicerTab ? "_toggleSlice%1%2PushButton" : "_toggleCueLoop%1%2PushButton")
                                         .arg(pad + 1)
                                         .arg(QLatin1Char(deck));
                QPushButton *padButton = button(box, name, kNumbers[pad]);
                // Slicer pads must be checkable, since only such buttons emit toggled and can show
                // the slices a report lists. Loop pads merely send a press.
                padButton->setCheckable(slicerTab);
                (slicerTab ? slices : cueLoops)[size_t(8 * i + pad)] = padButton;
                // Pads 0 to 3 fill the upper row and 4 to 7 the lower; pad 5 lies in row 1, column
                // 1.
                grid->addWidget(padButton, pad / 4, pad % 4);
            }
            boxLayout->addLayout(grid);
            pageLayout->addWidget(box);
        }
        endWithSpacer(pageLayout);
    };
    padTab("tab_7", "Slicer", true);
    padTab("tab_8", "Loop", false);

    // Scratch
    auto *scratchForm = new QFormLayout(scratch);
    // Puts the field and its range hint side by side in one form row. The field is passed in ready
    // made, because the two rows use different spin box types.
    const auto scratchRow = [&](const char *labelName, const char *labelText, QWidget *field, const char *rangeName,
                                const char *rangeText) {
        QLabel *rowLabel = label(scratch, QLatin1String(labelName), labelText);
        rowLabel->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
        auto *fieldRow = new QHBoxLayout;
        fieldRow->addWidget(field);
        fieldRow->addWidget(label(scratch, QLatin1String(rangeName), rangeText));
        scratchForm->addRow(rowLabel, fieldRow);
    };
    scratchSpeed = make<QDoubleSpinBox>(scratch, QStringLiteral("_scratchSpeedDoubleSpinBox"));
    scratchSpeed->setRange(0.1, 100.0);
    scratchSpeed->setValue(16.0);
    scratchRow("label", "Scratch speed", scratchSpeed, "label_4", "Range:  0.1 - 100.0 Default: 16");
    scratchSmoothness = make<QSpinBox>(scratch, QStringLiteral("_scratchSmoothnessSpinBox"));
    // The range has to be set before the value: a new QSpinBox ends at 99 and would cut 2000 down
    // to that.
    scratchSmoothness->setRange(1, 100000);
    scratchSmoothness->setValue(2000);
    scratchRow("label_2", "Scratch smoothness", scratchSmoothness, "label_3", "Range:  1 - 100000 Default: 2000");

    tabWidget->setCurrentIndex(0);
    // Index 2 is the Sync tab, counted in the order of the tab() calls: Snap, 4 deck, Sync. Adding
    // a tab before it shifts this number.
    tabWidget_2->setCurrentIndex(2);
}

} // namespace dj
