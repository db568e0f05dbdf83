#pragma once

#include <QStatusBar>
#include <array>

class QLabel;
class QProgressBar;

namespace tarnvell {

// A status bar of three sunken text panels, 120, 300 and 200 pixels wide; the last one also takes any
// width left over. The middle panel can show a run's progress as a bar ("12 / 200") over its text.
class PanelStatusBar : public QStatusBar {
public:
    explicit PanelStatusBar(QWidget* parent);
    void setPanelText(int panel, const QString& text);
    QString panelText(int panel) const;
    QLabel* panel(int index) const { return panels_.at(static_cast<std::size_t>(index)); }

    // The bar reads "done / total", followed by the note where there is one.
    void showProgress(int done, int total, const QString& note = {});
    void hideProgress();
    QProgressBar* progressBar() const { return progress_; }

private:
    std::array<QLabel*, 3> panels_{};
    QProgressBar* progress_ = nullptr;
};

}  // namespace tarnvell
