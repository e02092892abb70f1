#pragma once

// The curve editor of an effect parameter's intermediate points: a dialog with
// one drawing area where the user adds, removes, drags and fine-tunes the
// points that map a control position (x, 0..1) onto the parameter's value
// range. Callers hand in and get back y as a fraction (0..1) of the range
// between minValue and maxValue; inside, the points hold values.

#include <QDialog>
#include <QFrame>
#include <QHash>
#include <QPixmap>
#include <QPointF>
#include <QVector>
#include <QWidget>

class QDoubleSpinBox;
class QEvent;
class QLabel;
class QPainter;
class QPushButton;
class QTouchEvent;

namespace dj::audio {

// Why an application-wide event closes a small pop-up frame that is visible:
// a mouse press outside it (the press goes on), Return or Enter, Escape (both
// consumed), or the deactivation of a window. Events for window objects count
// once, through their widgets.
enum class PopUpClose { None, PressOutside, Confirm, Discard, Deactivate };
PopUpClose popUpCloseReason(const QWidget *popUp, const QObject *watched, const QEvent *event);

// A widget drawn inside a rounded, grey-bordered frame over a checkered tile.
class ArthurFrame : public QWidget
{
    Q_OBJECT

public:
    explicit ArthurFrame(QWidget *parent);

    // What the frame holds, drawn inside the border.
    virtual void paint(QPainter *painter);

signals:
    void descriptionEnabledChanged(bool enabled);

public slots:
    // Draws through an off-screen image shared by all frames.
    void setPreferImage(bool pi);

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QPixmap m_tile;
    bool m_preferImage = false;
};

// Edits one point of the curve by numbers: its position in percent and its value.
class FineAdjustWindow : public QFrame
{
    Q_OBJECT

public:
    explicit FineAdjustWindow(QWidget *renderer);
    ~FineAdjustWindow() override;

    // Shows point `index` (an end point keeps its position) with values between minValue and maxValue.
    void open(int index, QPointF point, bool endPoint, float minValue, float maxValue);
    void setSelectedPoint(int index) { m_selectedPoint = index; }

signals:
    void sendNewValues(int selectedPoint, double x, double y);

public slots:
    void valueChanged(double d);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    QDoubleSpinBox *m_positionSpin = nullptr;
    QDoubleSpinBox *m_valueSpin = nullptr;
    QLabel *m_positionLabel = nullptr;
    QLabel *m_valueLabel = nullptr;
    int m_selectedPoint = -1;
};

// The drawing area: the curve as a line through its points, each point with
// its value and position, edited with the mouse (and touch).
class PathStrokeRenderer : public ArthurFrame
{
    Q_OBJECT
    Q_PROPERTY(double penWidth READ penWidth WRITE setPenWidthValue)

public:
    // The curve in caller units (y a fraction of minValue..maxValue).
    PathStrokeRenderer(QWidget *parent, const QVector<QPointF> &curve, float minValue, float maxValue);

    void paint(QPainter *painter) override;
    QSize sizeHint() const override { return QSize(500, 500); }

    double penWidth() const { return m_penWidth; }
    void setPenWidthValue(double width) { m_penWidth = width; }
    float minValue() const { return m_minValue; }
    float maxValue() const { return m_maxValue; }
    // Conversions between value points and pixel positions in the drawing area.
    QPointF toShown(QPointF point) const;
    QPointF toValue(QPointF shown) const;

public slots:
    void setPenWidth(int penWidth);
    void setFlatCap();
    void setSquareCap();
    void setRoundCap();
    void setBevelJoin();
    void setMiterJoin();
    void setRoundJoin();
    void setCurveMode();
    void setLineMode();
    void setSolidLine();
    void setDashLine();
    void setDotLine();
    void setDashDotLine();
    void setDashDotDotLine();
    void setCustomDashLine();
    QVector<QPointF> getValuePoints();
    void getAdjustedValues(int selectedPoint, double x, double y);

protected:
    bool event(QEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    static constexpr int kPointSize = 10;
    static constexpr int kMargin = kPointSize * 3 / 2;

    void rebuildShownPoints();
    void refresh();
    // The nearest shown point closer than radius that `skip` does not exclude; -1 when none.
    int pointNear(QPointF position, double radius, const QList<int> &skip = {}) const;
    bool xTaken(double x, int except) const;
    // A mouse position as a value point: x within 0..1, y within the value range.
    QPointF clampedValueAt(QPointF position) const;
    // Moves point index to (x, y) as a drag does: an inner point refuses another
    // point's exact x and keeps the points in x order, an end point keeps its x.
    // The point's index afterwards.
    int movePoint(int index, QPointF point);
    // Sorts the points by x; the new index of point `index` (fingers follow their points).
    int sortPoints(int index);
    bool handleTouch(QTouchEvent *event);

    int m_pathMode = 1;
    double m_penWidth = 5.0;
    int m_activePoint = -1;
    float m_minValue;
    float m_maxValue;
    QVector<QPointF> m_shownPoints;
    QVector<QPointF> m_valuePoints;
    Qt::PenJoinStyle m_joinStyle = Qt::BevelJoin;
    Qt::PenCapStyle m_capStyle = Qt::FlatCap;
    Qt::PenStyle m_penStyle = Qt::SolidLine;
    QPoint m_pressPos;
    bool m_wasMoved = false;
    FineAdjustWindow *m_fineAdjust = nullptr;
    QHash<int, int> m_touchMap;
};

// The dialog: the drawing area over an OK and a Cancel button. OK hands the
// curve back through pointsSaved; Cancel or closing hands back nothing. The
// opener deletes it.
class IntermediatePointsWidget : public QDialog
{
    Q_OBJECT

public:
    IntermediatePointsWidget(QWidget *parent, const QVector<QPointF> &curve, float minValue, float maxValue);

signals:
    void pointsSaved(QVector<QPointF> m_valuesPoints);

public slots:
    void okBTn_pressed();
    void cancelBTn_pressed();

private:
    PathStrokeRenderer *m_renderer = nullptr;
};

} // namespace dj::audio
