/*
 * Builds one style sheet for a push button with an image and a text colour for each of four
 * states: hover, pressed, disabled and normal. Each image name is joined to imageFolder and passed
 * through styleSheetUrl.
 */
#include "updater/ButtonImageStyle.h"

#include <QWidget>

#include "toolkit/ZnStyleSheet.h"

void setButtonImageStyle(QWidget* button, const QString& normalImage, const QString& hoverImage,
                         const QString& pressedImage, const QString& disabledImage, const QString& normalColor,
                         const QString& hoverColor, const QString& pressedColor, const QString& disabledColor,
                         const QString& imageFolder) {
    const QString hover = QStringLiteral("QPushButton::hover{ color: %1; border: none; image: %2; }")
                              .arg(hoverColor, styleSheetUrl(imageFolder + hoverImage));
    const QString pressed = QStringLiteral("QPushButton::pressed{ color: %1; border:none; image: %2;}")
                                .arg(pressedColor, styleSheetUrl(imageFolder + pressedImage));
    const QString disabled = QStringLiteral("QPushButton::!enabled{ color: %1; border:none; image: %2;}")
                                 .arg(disabledColor, styleSheetUrl(imageFolder + disabledImage));
    const QString normal = QStringLiteral("QPushButton{ color: %1; border:none; image: %2;}")
                               .arg(normalColor, styleSheetUrl(imageFolder + normalImage));
    // The three state rules come before the plain QPushButton rule. Every rule sets border none,
    // so the image alone draws the button.
    button->setStyleSheet(hover + pressed + disabled + normal);
}
