#pragma once

#include <QStatusBar>
#include <array>

class QLabel;

namespace tarnvell {

// A status bar of three sunken text panels, 120, 300 and 200 pixels wide; the last one also takes any
// width left over.
class PanelStatusBar : public QStatusBar {
public:
    explicit PanelStatusBar(QWidget* parent);
    void setPanelText(int panel, const QString& text);
    QString panelText(int panel) const;
    QLabel* panel(int index) const { return panels_.at(static_cast<std::size_t>(index)); }

private:
    std::array<QLabel*, 3> panels_{};
};

}  // namespace tarnvell
