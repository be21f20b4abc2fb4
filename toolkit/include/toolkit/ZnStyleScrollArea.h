#pragma once
// Scroll area with the toolkit's scroll bars that reports the running sums of
// its scroll deltas. The one implementation of that report: the repair pages'
// CFixScrollArea is this area with a look of its own.
#include <QScrollArea>

class ZnStyleScrollArea : public QScrollArea {
    Q_OBJECT
public:
    explicit ZnStyleScrollArea(QWidget* parent = nullptr);

signals:
    // The horizontal and vertical totals of all scroll steps so far, after
    // each step. Scrolling down from the top gives negative totals (minus the
    // scroll bars' values).
    void signalScrollPoint(int x, int y);

protected:
    void scrollContentsBy(int dx, int dy) override;

private:
    int m_nTotalX = 0;
    int m_nTotalY = 0;
};
