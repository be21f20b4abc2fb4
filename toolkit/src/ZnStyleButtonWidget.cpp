/*
 * A plain widget used as an image button: mouse enter, leave, press and release go to a
 * ZnButtonImages, a repaint is asked for through signalUpdate when its state moved, and clicked is
 * emitted on a left-button release inside the widget. With images set it paints only the current
 * image; without, it paints as a plain widget. Repaints are asked for only while enabled.
 */
#include "toolkit/ZnStyleButtonWidget.h"

#include <QMouseEvent>
#include <QPainter>
#include <QPixmap>

ZnStyleButtonWidget::ZnStyleButtonWidget(QWidget* parent) : QWidget(parent) {
    QPalette pal = palette();
    pal.setColor(QPalette::ButtonText, QColor(66, 66, 66, 255));
    setPalette(pal);
    connect(this, &ZnStyleButtonWidget::signalUpdate, this, QOverload<>::of(&QWidget::update));
}

void ZnStyleButtonWidget::setImages(const QString& normal, const QString& hover, const QString& pressed,
                                    QString disabled) {
    m_images.setImages(normal, hover, pressed, disabled);
    // Only the four-image form turns on mouse tracking.
    setMouseTracking(true);
}

void ZnStyleButtonWidget::setImages(const QString& normal, const QString& hover, const QString& pressed) {
    m_images.setImages(normal, hover, pressed);
}

void ZnStyleButtonWidget::setIconRect(const QRect& rect) { m_rcIcon = rect; }

void ZnStyleButtonWidget::refresh() {
    if (isEnabled()) emit signalUpdate();
}

void ZnStyleButtonWidget::enterEvent(QEvent*) {
    emit mouseEnter();
    if (m_images.enter()) refresh();
}

void ZnStyleButtonWidget::leaveEvent(QEvent*) {
    emit mouseLeave();
    if (m_images.leave()) refresh();
}

void ZnStyleButtonWidget::mousePressEvent(QMouseEvent* event) {
    if (!isEnabled() || event->button() != Qt::LeftButton) return;
    if (m_images.press()) refresh();
}

void ZnStyleButtonWidget::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) return;
    if (m_images.release()) refresh();
    // The click needs the release inside the widget, so dragging out before letting go gives no
    // click, though the state still returns to hover.
    if (rect().contains(event->pos())) emit clicked();
}

void ZnStyleButtonWidget::paintEvent(QPaintEvent* event) {
    if (!m_images.isImageMode()) {
        QWidget::paintEvent(event);
        return;
    }
    const QPixmap pixmap(m_images.currentImage(isEnabled()));
    // An image path that is empty or fails to load paints nothing at all.
    if (pixmap.isNull()) return;

    QPainter painter(this);
    painter.setRenderHint(QPainter::SmoothPixmapTransform, true);
    // Unless an icon rect was set, the three-image form draws at natural size from (1,1) and the
    // four-image form scales to the whole widget.
    painter.drawPixmap(ZnButtonImages::imageRect(pixmap, m_rcIcon, rect(), m_images.isNaturalSize()), pixmap);
}
