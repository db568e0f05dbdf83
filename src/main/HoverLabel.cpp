/*
 * Makes a QLabel report the pointer's entry, exit and left click as signals. Entering and leaving
 * do not change the look by themselves: that takes a call to showHoverLook or showPlainLook. A
 * click is followed from press to release through pressed_.
 */
#include "main/HoverLabel.h"

#include <QMouseEvent>

namespace tarnvell {

namespace {

void setLook(QLabel& label, bool boldUnderlined, const QColor& colour) {
    QFont font = label.font();
    font.setBold(boldUnderlined);
    font.setUnderline(boldUnderlined);
    label.setFont(font);
    QPalette palette = label.palette();
    palette.setColor(QPalette::WindowText, colour);
    label.setPalette(palette);
    // Grows only, each dimension on its own: a 60x13 label with a 66x12 hint becomes 66x13.
    label.resize(label.sizeHint().expandedTo(label.size()));  // bold text may need more room
}

}  // namespace

void HoverLabel::showHoverLook() {
    setLook(*this, true, Qt::red);
    setCursor(Qt::PointingHandCursor);
}

void HoverLabel::showPlainLook() {
    setLook(*this, false, Qt::black);
}

void HoverLabel::enterEvent(QEnterEvent* event) {
    QLabel::enterEvent(event);
    emit mouseEntered();
}

void HoverLabel::leaveEvent(QEvent* event) {
    QLabel::leaveEvent(event);
    emit mouseLeft();
}

void HoverLabel::mousePressEvent(QMouseEvent* event) {
    // Pressing another button while the left one is held clears this and cancels the click.
    pressed_ = event->button() == Qt::LeftButton;
    QLabel::mousePressEvent(event);
}

// A click is a press and a release of the left button, both on the label.
void HoverLabel::mouseReleaseEvent(QMouseEvent* event) {
    const bool click =
        pressed_ && event->button() == Qt::LeftButton && rect().contains(event->position().toPoint());
    pressed_ = false;
    QLabel::mouseReleaseEvent(event);
    if (click) emit clicked();
}

}  // namespace tarnvell
