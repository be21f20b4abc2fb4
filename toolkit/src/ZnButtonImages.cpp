/*
 * Keeps a button's state images and its mouse state; enter, leave, press and release move the
 * state and return whether the owner should repaint. While the state is kPlain nothing moves and
 * every call returns false; either setImages leaves kPlain by setting kNormal.
 */
#include "toolkit/ZnButtonImages.h"

#include <QPixmap>

void ZnButtonImages::setImages(const QString& normal, const QString& hover, const QString& pressed,
                               const QString& disabled) {
    setImages(normal, hover, pressed);
    // The four-image form turns natural size off, so imageRect scales to the whole area; the
    // three-image form turns it on.
    m_strImages[kDisabled] = disabled;
    m_bNaturalSize = false;
}

void ZnButtonImages::setImages(const QString& normal, const QString& hover, const QString& pressed) {
    m_nState = kNormal;
    m_strImages[kNormal] = normal;
    m_strImages[kHover] = hover;
    m_strImages[kPressed] = pressed;
    m_bNaturalSize = true;
}

bool ZnButtonImages::moveTo(State state) {
    if (m_nState == kPlain) return false;
    m_nState = state;
    return true;
}

bool ZnButtonImages::enter() { return moveTo(kHover); }
bool ZnButtonImages::leave() { return moveTo(kNormal); }
bool ZnButtonImages::press() { return moveTo(kPressed); }
bool ZnButtonImages::release() { return moveTo(kHover); }

QString ZnButtonImages::currentImage(bool enabled) const {
    // An empty disabled image, as after the three-image form, makes a disabled button show its
    // current state's image.
    if (!enabled && !m_strImages[kDisabled].isEmpty()) return m_strImages[kDisabled];
    return m_strImages[m_nState];
}

// The size in device-independent pixels: a 48×48 pixmap with ratio 2 gives 24×24.
QSize ZnButtonImages::ownSize(const QPixmap& pixmap) { return pixmap.size() / pixmap.devicePixelRatio(); }

QRect ZnButtonImages::imageRect(const QPixmap& pixmap, const QRect& iconRect, const QRect& area, bool naturalSize) {
    // An icon rect of nonzero width wins; otherwise natural size at (1,1), otherwise the whole
    // area.
    if (iconRect.width() != 0) return iconRect;
    if (naturalSize) return QRect(QPoint(1, 1), ownSize(pixmap));
    return area;
}
