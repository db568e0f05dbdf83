/*
 * Lays three labels in a status bar and puts a progress bar inside the middle one. Panel text and
 * progress are independent: hiding the bar uncovers whatever text was set meanwhile.
 */
#include "main/PanelStatusBar.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>

namespace tarnvell {

PanelStatusBar::PanelStatusBar(QWidget* parent) : QStatusBar(parent) {
    constexpr int kWidths[3] = {120, 300, 200};
    setSizeGripEnabled(true);
    for (std::size_t i = 0; i < panels_.size(); ++i) {
        auto* label = new QLabel(this);
        label->setFrameStyle(QFrame::Panel | QFrame::Sunken);
        label->setMinimumWidth(kWidths[i]);
        if (i + 1 < panels_.size()) label->setMaximumWidth(kWidths[i]);
        addWidget(label, i + 1 < panels_.size() ? 0 : 1);
        panels_[i] = label;
    }
    auto* inPanel = new QHBoxLayout(panels_[1]);
    inPanel->setContentsMargins(1, 1, 1, 1);
    progress_ = new QProgressBar(panels_[1]);
    progress_->setFormat(QStringLiteral("%v / %m"));
    progress_->setAlignment(Qt::AlignCenter);
    progress_->hide();
    inPanel->addWidget(progress_);
}

void PanelStatusBar::showProgress(int done, int total, const QString& note) {
    // A %p, %v or %m in the note would be replaced as well.
    progress_->setFormat(note.isEmpty() ? QStringLiteral("%v / %m") : QStringLiteral("%v / %m，") + note);
    // The range goes first: setValue ignores a value outside the current range, so 150 would be
    // lost while the maximum is still 12.
    progress_->setRange(0, total);
    progress_->setValue(done);
    progress_->show();
}

void PanelStatusBar::hideProgress() {
    progress_->hide();
    progress_->reset();
}

void PanelStatusBar::setPanelText(int panel, const QString& text) {
    // at() throws for an index outside 0 to 2, a negative one included.
    panels_.at(static_cast<std::size_t>(panel))->setText(text);
}

QString PanelStatusBar::panelText(int panel) const {
    return panels_.at(static_cast<std::size_t>(panel))->text();
}

}  // namespace tarnvell
