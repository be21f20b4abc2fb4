#pragma once
// Label for names from a file, a server or a user (a device, a path, a list of
// file names). Its text is plain text, never markup. A line wider than the
// label is cut in the middle with "…", and the whole text is then the label's
// tool tip, so that two long names that differ anywhere can still be told
// apart. The label asks its layout for the width of the whole text, but a
// layout may make it narrower than that.
#include <QLabel>

class ZnElidedLabel : public QLabel {
    Q_OBJECT
public:
    explicit ZnElidedLabel(QWidget* parent = nullptr);

    // The text as painted at the label's current width: each line cut to fit.
    QString elidedText() const;
    // Whether a line is cut at the current width.
    bool isElided() const;

    // At least an ellipsis wide, as high as the whole text.
    QSize minimumSizeHint() const override;

public slots:
    // The whole text; text() keeps it, the tool tip follows the cut.
    void setText(const QString& text);

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    // The width the text may take inside the frame and margins.
    int textWidth() const;
    void updateToolTip();
};
