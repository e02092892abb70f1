#pragma once

#include "view/buttons/button_view.h"

namespace dj::view {

class SvgButton;

// A skin button drawn by an SvgButton child instead of its own looks: the
// child paints the SVG document and hands its mouse events to the button,
// which sends its action and follows the engine as any skin button does.
class SvgView : public button_view
{
    Q_OBJECT
public:
    explicit SvgView(QWidget *parent);
    ~SvgView() override;

    // Loads the document and makes every action of the button (action, value
    // text); a checkable view lights its child while the engine lights it.
    void set_svg_action(const QString &svgPath, int action, const QString &valueText, bool checkable);
    SvgButton *svg_button() const;

signals:
    // The pointer entered the child.
    void hoveredHelp();

private:
    void buildLoopLabel();

    SvgButton *m_svgButton;
};

} // namespace dj::view
