#include "main/JobListView.h"

#include <QHeaderView>
#include <algorithm>

#include "main/WindowTexts.h"

namespace tarnvell {

namespace {
constexpr int kStatusSubItem = 3;
}

JobListView::JobListView(QWidget* parent) : QTableWidget(0, kColumnCount, parent) {
    QStringList headers;
    for (const char* header : text::kColumnHeaders)
        headers << QString::fromUtf8(header);
    setHorizontalHeaderLabels(headers);
    horizontalHeader()->setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    horizontalHeader()->setHighlightSections(false);
    horizontalHeader()->setStretchLastSection(false);
    horizontalHeader()->setMinimumSectionSize(0);
    verticalHeader()->hide();
    verticalHeader()->setDefaultSectionSize(fontMetrics().height() + 4);

    setShowGrid(true);
    setSelectionBehavior(QAbstractItemView::SelectRows);
    setSelectionMode(QAbstractItemView::SingleSelection);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setTabKeyNavigation(false);  // Tab leaves the list for the next control
    setWordWrap(false);
    fitColumns();
}

int JobListView::addItem() {
    const int index = rowCount();
    insertRow(index);
    return index;
}

// Qt selects the row that takes a deleted selected row's place; here the selection goes with the row, so
// that pressing "删除文件" again never deletes a row the user did not choose.
void JobListView::deleteItem(int row) {
    removeRow(row);
    clearSelection();
}

void JobListView::setCaption(int row, const QString& text) {
    setText(row, 0, text);
}

void JobListView::appendSubItem(int row, const QString& text) {
    setText(row, 1 + subItemCount(row), text);
}

QString JobListView::caption(int row) const {
    const QTableWidgetItem* cell = item(row, 0);
    return cell != nullptr ? cell->text() : QString();
}

QString JobListView::subItem(int row, int index) const {
    const QTableWidgetItem* cell = item(row, 1 + index);
    return cell != nullptr ? cell->text() : QString();
}

int JobListView::subItemCount(int row) const {
    int count = 0;
    while (1 + count < kColumnCount && item(row, 1 + count) != nullptr)
        ++count;
    return count;
}

int JobListView::selectedIndex() const {
    const QModelIndexList rows = selectionModel()->selectedRows();
    return rows.isEmpty() ? -1 : rows.first().row();
}

JobRow JobListView::row(int index) const {
    const auto text = [&](int subIndex) { return subItem(index, subIndex).toStdString(); };
    return JobRow{
        caption(index).toStdString(), text(0), text(1), text(2), text(3), text(4), text(5), text(6)};
}

void JobListView::setStatus(int index, const std::string& status) {
    setText(index, 1 + kStatusSubItem, QString::fromStdString(status));
}

void JobListView::resizeEvent(QResizeEvent* event) {
    QTableWidget::resizeEvent(event);
    fitColumns();
}

void JobListView::fitColumns() {
    int fixed = 0;
    for (const int width : kFixedWidths)
        fixed += width;
    const int left = std::max(0, viewport()->width() - fixed);
    const int share = left / 4;
    setColumnWidth(0, share + left % 4);
    for (int column = 1; column < 4; ++column)
        setColumnWidth(column, share);
    for (int column = 4; column < kColumnCount; ++column)
        setColumnWidth(column, kFixedWidths[column - 4]);
}

// A cell's text is set on its item, so that the list reports the change (itemChanged) as a text change.
void JobListView::setText(int row, int column, const QString& text) {
    QTableWidgetItem* cell = item(row, column);
    if (cell == nullptr) {
        cell = new QTableWidgetItem();
        setItem(row, column, cell);
    }
    cell->setText(text);
}

}  // namespace tarnvell
