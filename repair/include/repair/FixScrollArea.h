#pragma once
// The repair pages' scroll area: the toolkit's scroll area, which reports the
// running totals of its scroll steps, borderless and with a thin (6 px)
// vertical scroll bar.
#include "toolkit/ZnStyleScrollArea.h"

class CFixScrollArea : public ZnStyleScrollArea {
    Q_OBJECT
public:
    explicit CFixScrollArea(QWidget* parent = nullptr);
};
