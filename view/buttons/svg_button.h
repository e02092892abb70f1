#pragma once

#include <QCursor>
#include <QImage>
#include <QMouseEvent>
#include <QRectF>
#include <QString>
#include <QSvgRenderer>
#include <QWidget>

#include <array>

class QMenu;

namespace dj::view {

// A button whose looks are the elements of one SVG document: "normal",
// "hover", "pressed" and, for a toggle, "selected", "selected_hover" and
// "selected_pressed". Each look is rendered once when the document is loaded;
// painting blits the image of the current state. In highlight mode the owner
// switches the lit look and clicks never toggle it.
class SvgButton : public QWidget
{
    Q_OBJECT
public:
    enum SvgState { Normal, Hover, Pressed, Selected, SelectedHover, SelectedPressed, StateCount };

    explicit SvgButton(QWidget *parent = nullptr);
    SvgButton(const QString &path, QWidget *parent, bool immediateRepaint, bool highlightMode);
    ~SvgButton() override;

    void setSvg(const QString &path, bool immediateRepaint, bool highlightMode, float scale, bool pointingHand,
                bool framed);
    // One element (the whole document for an empty id) drawn scaled into an
    // image of bounds' size times scale.
    static QImage renderElement(const QString &elementId, const QRectF &bounds, double scale,
                                QSvgRenderer &renderer);

    // The document's view box size; invalid without a valid document.
    QSize svgSize() const;
    // The stored rectangle of a state; empty for an index outside the states.
    QRectF elementRect(int state) const;
    void moveElements(const QPointF &offset);
    void setStateBackground(bool stateBackground);
    void enableMouseSignals();
    // Takes ownership of menu.
    void setMenu(QMenu *menu);
    void showMenu();
    void showHoverState();
    void showNormalState();

    bool isChecked() const;
    void setCheckable(bool checkable);
    void setChecked(bool checked, bool notify = true);
    void requestRepaint();

signals:
    void toggled(bool enabled);
    void clicked();
    void clickedSvg(QMouseEvent *e);
    void pressedSvg(QMouseEvent *e);
    void doubleClicked(QMouseEvent *e);
    void hoveredSvg();

public slots:
    void repaint_if_needed();

protected:
    bool event(QEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void mouseDoubleClickEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void enterEvent(QEvent *event) override;
    void leaveEvent(QEvent *event) override;
    void paintEvent(QPaintEvent *event) override;

private:
    void loadState(SvgState state, const QString &id, double renderScale);
    void copyState(SvgState to, SvgState from);
    QColor frameBackground() const;
    SvgState currentState() const;

    QSvgRenderer m_renderer;
    std::array<QString, StateCount> m_elementIds;
    std::array<QRectF, StateCount> m_elementRects;
    std::array<QImage, StateCount> m_images;
    bool m_framed = false;
    bool m_stateBackground = false;
    bool m_checkable = false;
    bool m_checked = false;
    bool m_dirty = false;
    bool m_hovered = false;
    bool m_pressed = false;
    QMenu *m_menu = nullptr;
    double m_pixelRatio;
    bool m_immediateRepaint = false;
    bool m_highlightMode = false;
    QCursor m_cursor;
    bool m_mouseSignals = false;
    bool m_highlighted = true;
};

} // namespace dj::view
