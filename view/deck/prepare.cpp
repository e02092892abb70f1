/*
 * Sets up the strip's controls from one table: the constructor creates the form, then looks up
 * each button by object name and gives it its picture, action, value and toggle flag. Hot cue pads
 * are not made here; a caller creates them in hotCueGroup() and places them with addHotCuePad().
 */
#include "view/deck/prepare.h"

#include "ui_prepare.h"

#include "common/ui_actions.h"

namespace dj::view {

namespace {

struct StripButton
{
    // Must equal the widget's object name in the form, since the lookup goes by this text.
    const char *name;
    const char *image; // empty: no picture
    UIActionEnum action;
    const char *value;
    bool toggle;
};

// In the order they are set up; the BPM display's picture among them.
const StripButton kButtons[] = {
    {"doublePrepare", "double_prepare.svg", UI_DOUBLE_BPM, "0", false},
    {"expand", "expand_grid_prepare.svg", UI_MODIFY_BPM, "+1", false},
    {"halfPrepare", "half_prepare.svg", UI_DIVIDE_BPM, "0", false},
    {"keyboard", "keyboard_prepare.svg", UI_NOTHING, "", false},
    {"leftFast", "left_fast_prepare.svg", UI_MOVEGRID, "-20", false},
    {"leftSlow", "left_slow_prepare.svg", UI_MOVEGRID, "-1", false},
    {"reanalyse", "reanalyse_prepare.svg", UI_RESETBPM, "0", false},
    {"rightFast", "right_fast_prepare.svg", UI_MOVEGRID, "+20", false},
    {"rightSlow", "right_slow_prepare.svg", UI_MOVEGRID, "+1", false},
    {"setDownbeat", "set_downbeat.svg", UI_RESET_FIRST_BEAT_NOTPLAYING, "0", false},
    {"shrink", "shrink_prepare.svg", UI_MODIFY_BPM, "-1", false},
    {"tap", "tap_prepare.svg", UI_BPM_TAP_LISTEN_TOGGLE, "0", true},
    {"undo", "undo_prepare.svg", UI_UNDO_BEATGRID, "0", false},
    {"loopSet", "", UI_LOOP, "0", true},
    {"leftLoop", "left_slow_prepare.svg", UI_LOOP_HALF, "0", false},
    {"rightLoop", "right_slow_prepare.svg", UI_LOOP_DOUBLE, "0", false},
    {"leftJump", "left_slow_prepare.svg", UI_SKIP_BEAT, "-1", false},
    {"rightJump", "right_slow_prepare.svg", UI_SKIP_BEAT, "+1", false},
    {"leftFastJump", "left_fast_prepare.svg", UI_SEEK_LOOP, "-1", false},
    {"rightFastJump", "right_fast_prepare.svg", UI_SEEK_LOOP, "+1", false},
    {"cue", "cue_prepare.svg", UI_CUE_STOP, "auto temporary", true},
    {"play", "play_prepare.svg", UI_PLAY_PAUSE, "0", true},
    {"q", "Q_deck_prepare.svg", UI_TOGGLE_QUANTIZATION, "auto", true},
    {"loopIn", "loop_in_prepare.svg", UI_LOOP_IN, "0", true},
    {"loopOut", "loop_out_prepare.svg", UI_LOOP_OUT, "0", true},
};

} // namespace

Prepare::Prepare(QWidget *parent)
    : QWidget(parent)
    , ui(std::make_unique<Ui::Prepare>())
{
    // Has to come first: the waveform and the buttons used below exist only after it.
    ui->setupUi(this);
    ui->deckWaveform->set_prepare_mode();
    for (const StripButton &entry : kButtons) {
        const QString image = *entry.image ? QStringLiteral(":/prepare/res/prepare/") + QLatin1String(entry.image)
                                           : QString();
        // The BPM display is a picture, not a button.
        if (entry.action == UI_NOTHING) {
            ui->keyboard->setSvg(image, true);
            continue;
        }
        // Each entry that gets here needs an SvgView of that name in the form, as button() gives
        // nullptr for an unknown one.
        button(QLatin1String(entry.name))->set_svg_action(image, entry.action, QLatin1String(entry.value), entry.toggle);
    }
}

// Defined here, where Ui::Prepare is a complete type, as the unique_ptr must be able to delete it.
Prepare::~Prepare() = default;

QWidget *Prepare::hotCueGroup() const
{
    return ui->hHotcue;
}

void Prepare::addHotCuePad(QWidget *pad, int row, int column)
{
    pad->setFixedHeight(32);
    // Pads take even grid rows and odd columns: row 2, column 3 lands in grid row 4, column 7. The
    // rows and columns between get no pads.
    ui->gridLayout->addWidget(pad, 2 * row, 2 * column + 1);
}

SvgView *Prepare::button(const QString &name) const
{
    return findChild<SvgView *>(name);
}

} // namespace dj::view
