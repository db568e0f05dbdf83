#include "main/ClientScrollArea.h"

#include <QLayout>
#include <QVBoxLayout>

namespace tarnvell {

ClientScrollArea::ClientScrollArea(QWidget& window) : QScrollArea(&window) {
    auto* layout = new QVBoxLayout(&window);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSizeConstraint(QLayout::SetNoConstraint);  // the window's minimum size is the form's to set
    layout->addWidget(this);
    setFrameShape(QFrame::NoFrame);
    setFocusPolicy(Qt::NoFocus);  // not a stop of its own in the focus cycle: the controls are
    setWidgetResizable(true);
    setWidget(new QWidget);
}

void ClientScrollArea::setClientMinimumSize(const QSize& size) {
    client()->setMinimumSize(size);
}

void ClientScrollArea::layOutNow() {
    QWidget& window = *parentWidget();
    window.layout()->activate();
    viewport()->resize(size());
    client()->resize(size().expandedTo(client()->minimumSize()));
    if (client()->layout() != nullptr) client()->layout()->activate();
}

}  // namespace tarnvell
