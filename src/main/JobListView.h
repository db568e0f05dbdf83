#pragma once

#include <QTableWidget>
#include <array>

#include "main/ConversionRun.h"

namespace tarnvell {

// The job list: a report-style list with grid lines, whole-row selection of at most one row and no
// editing. Column 0 holds a row's caption, the columns after it its sub-items.
//
// The last four columns have a width of their own: at least kFixedWidths, wider where the font needs room
// for the header or for a text the column holds, or as wide as the user drags them, but never narrower
// than the header's text. The four columns before
// them share the width the fixed ones leave, the remainder of the division going to the first; the user
// cannot drag those, since every size change of the list shares the width out again. A cell whose text
// does not fit shows the whole text as its tooltip.
class JobListView : public QTableWidget, public JobRows {
    Q_OBJECT

public:
    static constexpr int kColumnCount = 8;
    static constexpr int kFirstFixedColumn = 4;
    static constexpr int kFixedWidths[4] = {50, 70, 70, 60};  // 状态, 转换类型, 压缩比(%), 大小

    explicit JobListView(QWidget* parent);

    int addItem();             // appends an empty row and returns its index
    void deleteItem(int row);  // afterwards no row is selected
    void setCaption(int row, const QString& text);
    void appendSubItem(int row, const QString& text);  // after the sub-items the row already has
    QString caption(int row) const;
    QString subItem(int row, int index) const;  // empty where the row has no such sub-item
    int subItemCount(int row) const;
    int selectedIndex() const;  // -1 when no row is selected

    // Whether a cell shows its whole text, not cut short with "…".
    bool textFits(int row, int column) const;

    int count() const override { return QTableWidget::rowCount(); }
    JobRow row(int index) const override;
    void setStatus(int index, const std::string& status) override;

protected:
    // Called for every size change of the viewport, also when a scroll bar comes or goes.
    void resizeEvent(QResizeEvent* event) override;
    void changeEvent(QEvent* event) override;
    bool viewportEvent(QEvent* event) override;

private:
    void fitFixedColumnsToTexts();
    void widenFor(const QTableWidgetItem* cell);
    void userResized(int column, int width);
    void fitColumns();
    int widthNeeded(const QModelIndex& index) const;
    void setText(int row, int column, const QString& text);

    std::array<int, 4> fixedWidths_{};  // the fixed columns' widths as they stand
    bool fitting_ = false;              // set while the list itself sets column widths
};

}  // namespace tarnvell
