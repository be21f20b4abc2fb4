/*
 * A plain-text, non-wrapping label that paints each line of its text elided in the middle to fit
 * its width, and shows the full text as tool tip only while something is cut. The tool tip is
 * recomputed whenever the text, size, font or style changes, since each can change whether elision
 * happens. The minimum size hint lets it shrink to one ellipsis wide.
 */
#include "toolkit/ZnElidedLabel.h"

#include <QEvent>
#include <QPainter>
#include <QStringList>
#include <QStyle>

#include <algorithm>

namespace {

const QChar kEllipsis(0x2026);

}  // namespace

ZnElidedLabel::ZnElidedLabel(QWidget* parent) : QLabel(parent, Qt::WindowFlags()) {
    setTextFormat(Qt::PlainText);
    setWordWrap(false);
}

void ZnElidedLabel::setText(const QString& text) {
    QLabel::setText(text);
    updateToolTip();
}

// contentsRect already leaves out the frame; the margin is taken off both sides, matching the rect
// paintEvent draws into.
int ZnElidedLabel::textWidth() const { return contentsRect().width() - 2 * margin(); }

QString ZnElidedLabel::elidedText() const {
    const QFontMetrics metrics = fontMetrics();
    const int width = textWidth();
    QStringList lines = text().split(QLatin1Char('\n'));
    for (QString& line : lines) {
        // Only lines wider than the space are elided, so lines that fit stay unchanged and
        // isElided sees them as equal.
        if (metrics.horizontalAdvance(line) > width) line = metrics.elidedText(line, Qt::ElideMiddle, width);
    }
    return lines.join(QLatin1Char('\n'));
}

bool ZnElidedLabel::isElided() const { return elidedText() != text(); }

QSize ZnElidedLabel::minimumSizeHint() const {
    QSize hint = QLabel::minimumSizeHint();
    const int frame = width() - contentsRect().width();
    // The frame term counts both sides; with an ellipsis of 8 px, a frame of 2 and a margin of 3,
    // the width is 16 unless the base hint is already smaller.
    hint.setWidth(std::min(hint.width(), fontMetrics().horizontalAdvance(kEllipsis) + frame + 2 * margin()));
    return hint;
}

void ZnElidedLabel::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    drawFrame(&painter);
    QRect area = contentsRect();
    area.adjust(margin(), margin(), -margin(), -margin());
    // Draws elidedText in place of QLabel's own text, with the alignment mirrored for
    // right-to-left layouts.
    style()->drawItemText(&painter, area, int(QStyle::visualAlignment(layoutDirection(), alignment())), palette(),
                          isEnabled(), elidedText(), foregroundRole());
}

void ZnElidedLabel::resizeEvent(QResizeEvent* event) {
    QLabel::resizeEvent(event);
    updateToolTip();
}

void ZnElidedLabel::changeEvent(QEvent* event) {
    QLabel::changeEvent(event);
    if (event->type() == QEvent::FontChange || event->type() == QEvent::StyleChange) updateToolTip();
}

void ZnElidedLabel::updateToolTip() { setToolTip(isElided() ? text() : QString()); }
