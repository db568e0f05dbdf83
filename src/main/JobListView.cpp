#include "main/JobListView.h"

#include <QHeaderView>
#include <QHelpEvent>
#include <QScopedValueRollback>
#include <QTextDocument>
#include <QToolTip>
#include <algorithm>
#include <numeric>

#include "main/WindowTexts.h"

namespace tarnvell {

namespace {

constexpr int kStatusSubItem = 3;

// A tooltip that looks like markup would be shown as rich text; a path may well hold "<" or "&".
QString plainToolTip(const QString& text) {
    if (!Qt::mightBeRichText(text)) return text;
    return QStringLiteral("<p style='white-space:pre'>") + text.toHtmlEscaped() + QStringLiteral("</p>");
}

}  // namespace

JobListView::JobListView(QWidget* parent) : QTableWidget(0, kColumnCount, parent) {
    QStringList headers;
    for (const char* header : text::kColumnHeaders)
        headers << QString::fromUtf8(header);
    setHorizontalHeaderLabels(headers);
    QHeaderView* header = horizontalHeader();
    header->setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    header->setHighlightSections(false);
    header->setStretchLastSection(false);
    header->setMinimumSectionSize(0);
    for (int column = 0; column < kFirstFixedColumn; ++column)
        header->setSectionResizeMode(column, QHeaderView::Fixed);
    verticalHeader()->hide();
    verticalHeader()->setDefaultSectionSize(fontMetrics().height() + 4);

    setShowGrid(true);
    setSelectionBehavior(QAbstractItemView::SelectRows);
    setSelectionMode(QAbstractItemView::SingleSelection);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setTabKeyNavigation(false);  // Tab leaves the list for the next control
    setWordWrap(false);

    connect(this, &QTableWidget::itemChanged, this, &JobListView::widenFor);
    connect(header, &QHeaderView::sectionResized, this,
            [this](int column, int, int width) { userResized(column, width); });
    fitFixedColumnsToTexts();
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

bool JobListView::textFits(int row, int column) const {
    const QModelIndex index = model()->index(row, column);
    return !index.isValid() || widthNeeded(index) <= columnWidth(column);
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

void JobListView::changeEvent(QEvent* event) {
    QTableWidget::changeEvent(event);
    if (event->type() == QEvent::FontChange || event->type() == QEvent::StyleChange) fitFixedColumnsToTexts();
}

// The tooltip of a cell is its whole text, and only where the cell cuts it short.
bool JobListView::viewportEvent(QEvent* event) {
    if (event->type() != QEvent::ToolTip) return QTableWidget::viewportEvent(event);
    const auto* help = static_cast<QHelpEvent*>(event);
    const QModelIndex index = indexAt(help->pos());
    if (!index.isValid() || textFits(index.row(), index.column())) {
        QToolTip::hideText();
        event->ignore();
        return true;
    }
    QToolTip::showText(help->globalPos(), plainToolTip(index.data().toString()), viewport(),
                       visualRect(index));
    return true;
}

// A fixed column is as wide as its header and every text it holds need, and never narrower than it was.
void JobListView::fitFixedColumnsToTexts() {
    for (int i = 0; i < 4; ++i) {
        const int column = kFirstFixedColumn + i;
        int width = std::max({fixedWidths_[i], kFixedWidths[i], horizontalHeader()->sectionSizeHint(column)});
        for (int row = 0; row < rowCount(); ++row)
            if (item(row, column) != nullptr)
                width = std::max(width, widthNeeded(model()->index(row, column)));
        fixedWidths_[i] = width;
    }
    fitColumns();
}

void JobListView::widenFor(const QTableWidgetItem* cell) {
    const int column = cell->column();
    if (column < kFirstFixedColumn) return;
    int& width = fixedWidths_[column - kFirstFixedColumn];
    const int needed = widthNeeded(indexFromItem(cell));
    if (needed <= width) return;
    width = needed;
    fitColumns();
}

// Only the fixed columns can be dragged; the width a user gives one stays until the user drags it again.
// A column never gets narrower than its header's text, so that it can always be seen and grabbed again.
void JobListView::userResized(int column, int width) {
    if (fitting_ || column < kFirstFixedColumn) return;
    fixedWidths_[column - kFirstFixedColumn] = std::max(width, horizontalHeader()->sectionSizeHint(column));
    fitColumns();
}

void JobListView::fitColumns() {
    const QScopedValueRollback<bool> fitting(fitting_, true);
    const int fixed = std::accumulate(fixedWidths_.begin(), fixedWidths_.end(), 0);
    const int left = std::max(0, viewport()->width() - fixed);
    const int share = left / 4;
    setColumnWidth(0, share + left % 4);
    for (int column = 1; column < kFirstFixedColumn; ++column)
        setColumnWidth(column, share);
    for (int column = kFirstFixedColumn; column < kColumnCount; ++column)
        setColumnWidth(column, fixedWidths_[column - kFirstFixedColumn]);
}

// The width the view's own delegate asks for the cell's text, with the grid line that the cell gives up.
int JobListView::widthNeeded(const QModelIndex& index) const {
    QStyleOptionViewItem option;
    initViewItemOption(&option);
    return itemDelegate()->sizeHint(option, index).width() + (showGrid() ? 1 : 0);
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
