#pragma once

#include "view/popups/super_box.h"

#include <QMap>
#include <QStringList>

#include <array>

namespace dj::view {

// A SuperBox that looks like an SVG button (its "normal", "hover" and
// "selected" elements) and opens its list beside itself, or under itself
// with its right edge aligned for the sampler quantize picker.
class CustomPopupBox : public SuperBox
{
    Q_OBJECT
public:
    CustomPopupBox(const QString &svgPath, QWidget *parent, int action, bool checkMarks);

    // Names of the deck modes by number: track player, beat grid edit,
    // external source and sampler.
    const QMap<int, QString> &deckModeNames() const;
    // The sampler quantize sizes a picker offers, "1 / 4" to "32".
    const QStringList &quantizationTexts() const;

    // Sizes the list from the current texts; the owner calls it after changing them.
    void computePopupSize();
    bool isOpen() const;
    QSize popupSize() const;

    void showPopup() override;
    void hidePopup() override;

protected:
    void popupClosed() override;
    void enterEvent(QEvent *event) override;
    void leaveEvent(QEvent *event) override;
    void paintEvent(QPaintEvent *event) override;

private:
    enum Look { NormalLook, HoverLook, SelectedLook, LookCount };
    // The rendered looks of one face document, shared by the boxes that show it.
    struct Faces
    {
        bool valid = false;
        std::array<QRectF, LookCount> rects;
        std::array<QImage, LookCount> images;
    };
    void loadLook(Faces &faces, Look look, const QStringList &ids, QSvgRenderer &renderer) const;
    void showLook(Look look);

    QMap<int, QString> m_deckModeNames;
    QStringList m_quantizationTexts;
    Faces m_faces;
    Look m_look = NormalLook;
    bool m_open = false;
    bool m_rightAligned;
    int m_popupHeight = 0;
    int m_popupWidth = 0;
};

} // namespace dj::view
