#pragma once

// What the filter settings panes share: the common style sheet, the parameter
// row (group box, slider, value label, mapping combo), the "Enabled" group box
// and the hidden reset button, the mapping display, the string-based
// connections of the rows, the quiet refill and the pane that a template
// filter owns and its copies share.

#include <QPointer>
#include <QString>
#include <QThread>
#include <QWidget>

#include <algorithm>
#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

class FloatTripleSlider;
class QBoxLayout;
class QCheckBox;
class QComboBox;
class QGroupBox;
class QHBoxLayout;
class QLabel;
class QPushButton;
class QVBoxLayout;

namespace dj::audio {

class ZPFilterBase;

// The style sheet of every filter pane's top widget and of the effects settings
// page (dark combo boxes, list widgets, spin boxes and their scroll bars,
// sliders, check boxes, the group boxes' border, title and check images).
const QString &effectPaneStyleSheet();

// Widgets of one parameter row N: a group box holding the slider
// "_paramNHorizontalSlider" and the value label "_paramNValueLabel" (at least
// 40 pixels wide, "100" until filled) on the first line, the label "Effect
// uinique ID" and the mapping combo "_paramNUIDComboBox" ("NA", "1" ... "6",
// index 0) on the second.
struct PaneParamRow
{
    QGroupBox *groupBox = nullptr;
    QHBoxLayout *sliderLine = nullptr;
    FloatTripleSlider *slider = nullptr;
    QLabel *valueLabel = nullptr;
    QHBoxLayout *mappingLine = nullptr;
    QLabel *uidLabel = nullptr;
    QComboBox *uidComboBox = nullptr;
};

// The controls a modulated filter's pane has beside its rows: the check box
// "_useBpmCheckBox" ("Use BPM", box after the text, checked) opening the tempo
// row's mapping line; in a column the "Lfo type:" line with "_lfoTypeComboBox"
// (sine, saw, triangle, none), the "Phase difference between channels" line
// with "_phaseDifferenceComboBox" (0, 90, 180, 270) and the check box
// "_enableNosieAdditionCheckBox".
struct LfoPaneControls
{
    QCheckBox *useBpm = nullptr;
    QHBoxLayout *lfoTypeLine = nullptr;
    QLabel *lfoTypeLabel = nullptr;
    QComboBox *lfoType = nullptr;
    QHBoxLayout *phaseLine = nullptr;
    QLabel *phaseLabel = nullptr;
    QComboBox *phase = nullptr;
    QCheckBox *noiseAddition = nullptr;
};

// The form's basics: object name `formName` when the widget has none, window
// title set by retranslatePaneForm.
void setupPaneForm(QWidget *form, const char *formName);
void retranslatePaneForm(QWidget *form, const char *context);
// The checkable "Enabled" group box "_filterEnabledGroupBox" filling `form`
// (checked); its inner vertical layout holds the pane's controls.
QGroupBox *buildEnabledGroupBox(QWidget *form, QVBoxLayout **inner);
// Row n (1-based) with its group box named `groupName`, added to `layout`.
PaneParamRow buildParamRow(QWidget *parent, QBoxLayout *layout, int n, const char *groupName);
// A row's names and title as a form gives them: its group box, its "Effect
// uinique ID" label and its group title (translated in the form's context).
struct PaneRowText
{
    const char *groupName;
    const char *labelName;
    const char *title;
};
// Row n (1-based) named after `text`, added to `layout`.
PaneParamRow buildNamedParamRow(QWidget *parent, QBoxLayout *layout, int n, const PaneRowText &text);
// Two columns side by side added to `inner`, holding `count` named rows: the
// first `leftCount` on the left, the others on the right. Row r carries the
// number numbers[r] in its widgets' names (r + 1 without `numbers`).
struct PaneColumns
{
    QHBoxLayout *columns = nullptr;
    QVBoxLayout *left = nullptr;
    QVBoxLayout *right = nullptr;
};
PaneColumns buildRowColumns(QWidget *parent, QVBoxLayout *inner, PaneParamRow *rows, const PaneRowText *texts,
                            int count, int leftCount, const int *numbers = nullptr);
// The row's texts: its group title and the mapping label and items.
void retranslateParamRow(const PaneParamRow &row, const char *context, const char *title);
// The LFO controls: "Use BPM" into `tempoRow` (none without one), the rest added to `column`.
LfoPaneControls buildLfoPaneControls(QWidget *parent, QVBoxLayout *column, const PaneParamRow *tempoRow);
void retranslateLfoPaneControls(const LfoPaneControls &controls, const char *context);
// A line with a spacer and "_resetFilterPushButton" (at least 133 pixels wide), added to `layout`.
QPushButton *buildResetButton(QWidget *parent, QBoxLayout *layout);
void retranslateResetButton(QPushButton *button, const char *context);
// The group box title and the "Enabled" text.
void retranslateEnabledGroupBox(QGroupBox *box, const char *context);

// A parameter value as the panes show it: two decimals, fixed notation.
QString paneValueText(float value);
// For effect parameter k = 1..6 in turn, every row in k's mapping list shows k
// (a row mapped to several shows the highest); other combos keep their index.
void showParamMappings(const ZPFilterBase &filter, const PaneParamRow *rows, int count);
// Connects each row's slider to the filter's receiveParamNChanged and its
// mapping combo to receiveParamNMappingChanged (string-based, automatic).
void connectParamRows(const PaneParamRow *rows, int count, QObject *filter);
// One row to receiveParamNChanged and receiveParamNMappingChanged with N = `slot`.
void connectParamRow(const PaneParamRow &row, int slot, QObject *filter);

// While it lives, the pane's controls send nothing: a pane refilling itself
// from its filter (a preset, "Use BPM", an EQ type) never echoes the values
// back into the filters connected to it.
class PaneFillGuard
{
public:
    explicit PaneFillGuard(QWidget *pane);
    ~PaneFillGuard();
    PaneFillGuard(const PaneFillGuard &) = delete;
    PaneFillGuard &operator=(const PaneFillGuard &) = delete;

private:
    QList<QPointer<QObject>> m_blocked;
    QList<QPointer<FloatTripleSlider>> m_sliders;
};

// The settings pane of a template filter and of the copies that share it. The
// template builds it when it is first asked for (build) and deletes the widget
// when it goes (release); copies share it from their making (shareFrom) and
// never delete it. A copy made before the pane exists connects to it once the
// template builds it, and again whenever a page deleted it and the template
// built it anew. The shared record lives as long as any filter holding it, so
// a copy outliving its template never reaches a freed record; the widget is
// watched, so nobody writes into a deleted one.
template <typename Form>
class FilterPane
{
public:
    FilterPane() = default;
    FilterPane(const FilterPane &) = delete;
    FilterPane &operator=(const FilterPane &) = delete;
    ~FilterPane()
    {
        const std::lock_guard<std::mutex> locker(m_shared->lock);
        auto &copies = m_shared->copies;
        copies.erase(std::remove_if(copies.begin(), copies.end(), [this](const Copy &copy) { return copy.pane == this; }),
                     copies.end());
    }

    // Read on the pane's thread, or by a copy's connection while the template connects its copies.
    Form *form() const { return m_shared->form.get(); }
    QWidget *widget() const { return m_shared->widget.data(); }
    // A pane to show and connect: built, and its widget not deleted by the page that held it.
    bool exists() const { return m_shared->form && m_shared->widget; }
    // Whether CreateSettingsPane builds: a template without a live pane does
    // (again, when its page deleted the last one); a copy never builds its own,
    // since nothing would delete it.
    bool needsBuild(bool copy) const { return !copy && !exists(); }
    // The pane widget (child of parent, common style sheet) with the form built on it.
    QWidget *build(QWidget *parent)
    {
        auto *widget = new QWidget(parent);
        widget->setStyleSheet(effectPaneStyleSheet());
        auto form = std::make_unique<Form>();
        form->setupUi(widget);
        const std::lock_guard<std::mutex> locker(m_shared->lock);
        m_shared->form = std::move(form);
        m_shared->widget = widget;
        m_shared->thread.store(widget->thread());
        return widget;
    }
    // The template, once its own pane is filled and connected: every copy sharing it connects too.
    void connectCopies()
    {
        const std::lock_guard<std::mutex> locker(m_shared->lock);
        for (const Copy &copy : m_shared->copies)
            copy.connect();
    }
    // A copy: shares `source`'s pane from now on. `connect` links this copy to
    // the pane's controls, at once when the pane exists and whenever it is built.
    void shareFrom(const FilterPane &source, std::function<void()> connect)
    {
        m_shared = source.m_shared;
        const std::lock_guard<std::mutex> locker(m_shared->lock);
        m_shared->copies.push_back({this, std::move(connect)});
        if (exists())
            m_shared->copies.back().connect();
    }
    // The template's end: the widget goes with it.
    void release()
    {
        m_shared->thread.store(nullptr);
        delete m_shared->widget.data();
    }
    // True on the pane's own thread while the widget exists: only there may a
    // filter write into the pane (copies on other threads leave it to the template).
    bool reachable() const { return m_shared->thread.load() == QThread::currentThread() && m_shared->widget; }

private:
    struct Copy
    {
        const FilterPane *pane;
        std::function<void()> connect;
    };
    struct Shared
    {
        std::mutex lock;
        std::unique_ptr<Form> form;
        QPointer<QWidget> widget;
        // The widget's thread; the only one that touches the widget and the form outside connectCopies.
        std::atomic<QThread *> thread{nullptr};
        std::vector<Copy> copies;
    };
    std::shared_ptr<Shared> m_shared = std::make_shared<Shared>();
};

} // namespace dj::audio
