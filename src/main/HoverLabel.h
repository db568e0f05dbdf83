#pragma once

#include <QLabel>

namespace tarnvell {

// A label that reports a click and the mouse coming onto it and leaving it.
class HoverLabel : public QLabel {
    Q_OBJECT

public:
    using QLabel::QLabel;

    // The link look both windows give a label while the mouse is over it: bold, underlined, pure red,
    // with the hand pointer; and the plain black look it gets when the mouse leaves. The cursor stays.
    void showHoverLook();
    void showPlainLook();

signals:
    void clicked();
    void mouseEntered();
    void mouseLeft();

protected:
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    bool pressed_ = false;
};

}  // namespace tarnvell
