#pragma once

#include <QHash>
#include <QTableView>
#include <array>
#include <vector>

#include "main/JobModel.h"

namespace tarnvell {

// The view of the job list (JobModel): a report-style list with grid lines, whole-row selection of any
// number of rows (Shift and Ctrl with the mouse and the keys, Ctrl+A), and no editing. Column 0 shows a row's
// source folder, the columns after it its other texts.
//
// The last four columns have a width of their own: at least kFixedWidths, wider where the font needs room
// for the header or for a text the column holds, or as wide as the user drags them, but never narrower
// than the header's text. The four columns before
// them share the width the fixed ones leave, the remainder of the division going to the first; the user
// cannot drag those, since every size change of the list shares the width out again. A cell whose text
// does not fit shows the whole text as its tooltip.
class JobListView : public QTableView {
    Q_OBJECT

public:
    static constexpr int kColumnCount = JobModel::kColumnCount;
    static constexpr int kFirstFixedColumn = 4;
    static constexpr int kFixedWidths[4] = {50, 70, 70, 60};  // 状态, 转换类型, 压缩比(%), 大小

    explicit JobListView(QWidget* parent);

    JobModel& jobs() { return model_; }
    const JobModel& jobs() const { return model_; }
    int rowCount() const { return model_.count(); }

    // The texts a row shows: the caption (column 0) and the seven sub-items after it.
    QString caption(int row) const;
    QString subItem(int row, int index) const;
    int selectedIndex() const;                    // the first selected row, -1 when no row is selected
    std::vector<int> selectedRowIndexes() const;  // every selected row, in list order

    // Whether a cell shows its whole text, not cut short with "…".
    bool textFits(int row, int column) const;

protected:
    // Called for every size change of the viewport, also when a scroll bar comes or goes.
    void resizeEvent(QResizeEvent* event) override;
    void changeEvent(QEvent* event) override;
    bool viewportEvent(QEvent* event) override;

private:
    void fitFixedColumnsToTexts();
    void widenFor(int firstRow, int lastRow);
    void userResized(int column, int width);
    void fitColumns();
    int widthNeeded(const QModelIndex& index) const;
    int widthNeededCached(int column, int row);

    // The width each text of a fixed column needs, measured once: most of their texts repeat (the
    // status, the type, the quality), so that rows arriving by the thousand are measured quickly.
    QHash<QString, int> widths_[4];

    JobModel model_;
    std::array<int, 4> fixedWidths_{};  // the fixed columns' widths as they stand
    bool fitting_ = false;              // set while the list itself sets column widths
};

}  // namespace tarnvell
