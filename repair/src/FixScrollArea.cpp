/*
 * Sets up the repair pages' scroll area with no frame or padding. Its vertical bar is 6 px,
 * transparent, with a rounded grey handle that turns gray on hover, and its zero-size sub-line and
 * add-line leave no arrow buttons.
 */
#include "repair/FixScrollArea.h"

#include <QScrollBar>

CFixScrollArea::CFixScrollArea(QWidget* parent) : ZnStyleScrollArea(parent) {
    setStyleSheet(QStringLiteral("QScrollArea{border:0;padding:0;}"));
    verticalScrollBar()->setStyleSheet(QStringLiteral(
        "QScrollBar{margin: 0px;background:transparent; width: 6px;height:30px; min-width:6; min-height:30}"
        "QScrollBar::handle{background:#c0c0c0; border:0; height:40;min-height:40;border-radius:3px;}"
        "QScrollBar::handle:hover{background:gray; border:0;}"
        "QScrollBar::sub-line{background:transparent;width:0px;height:0px;border:0;}"
        "QScrollBar::add-line{background:transparent;width:0px;height:0px;border:0;}"));
    // The pages' horizontal bar keeps the platform's look.
    horizontalScrollBar()->setStyleSheet(QString());
}
