#include "main/JobListView.h"

#include <QHeaderView>
#include <QHelpEvent>
#include <QScopedValueRollback>
#include <QTextDocument>
#include <QToolTip>
#include <algorithm>
#include <numeric>

namespace tarnvell {

namespace {

// A tooltip that looks like markup would be shown as rich text; a path may well hold "<" or "&".
QString plainToolTip(const QString& text) {
    if (!Qt::mightBeRichText(text)) return text;
    return QStringLiteral("<p style='white-space:pre'>") + text.toHtmlEscaped() + QStringLiteral("</p>");
}

}  // namespace

JobListView::JobListView(QWidget* parent) : QTableView(parent), model_(this) {
    setModel(&model_);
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
    setSelectionMode(QAbstractItemView::ExtendedSelection);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setTabKeyNavigation(false);  // Tab leaves the list for the next control
    setWordWrap(false);

    connect(&model_, &QAbstractItemModel::dataChanged, this,
            [this](const QModelIndex& from, const QModelIndex& to) { widenFor(from.row(), to.row()); });
    connect(&model_, &QAbstractItemModel::rowsInserted, this,
            [this](const QModelIndex&, int first, int last) { widenFor(first, last); });
    // Qt selects the row that takes a removed selected row's place; here the selection goes with the row,
    // so that pressing "删除文件" again never deletes a row the user did not choose.
    connect(&model_, &QAbstractItemModel::rowsRemoved, this, [this] { clearSelection(); });
    connect(header, &QHeaderView::sectionResized, this,
            [this](int column, int, int width) { userResized(column, width); });
    fitFixedColumnsToTexts();
}

QString JobListView::caption(int row) const {
    return model_.index(row, 0).data().toString();
}

QString JobListView::subItem(int row, int index) const {
    return model_.index(row, 1 + index).data().toString();
}

int JobListView::selectedIndex() const {
    const std::vector<int> rows = selectedRowIndexes();
    return rows.empty() ? -1 : rows.front();
}

// From the selection's ranges, not cell by cell: Ctrl+A over 100,000 rows is one range.
std::vector<int> JobListView::selectedRowIndexes() const {
    std::vector<bool> selected(static_cast<std::size_t>(rowCount()));
    for (const QItemSelectionRange& range : selectionModel()->selection())
        for (int row = range.top(); row <= range.bottom() && row < rowCount(); ++row)
            selected[static_cast<std::size_t>(row)] = true;
    std::vector<int> rows;
    for (std::size_t row = 0; row < selected.size(); ++row)
        if (selected[row]) rows.push_back(static_cast<int>(row));
    return rows;
}

bool JobListView::textFits(int row, int column) const {
    const QModelIndex index = model()->index(row, column);
    return !index.isValid() || widthNeeded(index) <= columnWidth(column);
}

void JobListView::resizeEvent(QResizeEvent* event) {
    QTableView::resizeEvent(event);
    fitColumns();
}

void JobListView::changeEvent(QEvent* event) {
    QTableView::changeEvent(event);
    if (event->type() == QEvent::FontChange || event->type() == QEvent::StyleChange) {
        for (QHash<QString, int>& widths : widths_)
            widths.clear();
        fitFixedColumnsToTexts();
    }
}

// The tooltip of a cell is its whole text where the cell cuts it short, and the mark of a row whose target
// replaces an earlier row's.
bool JobListView::viewportEvent(QEvent* event) {
    if (event->type() != QEvent::ToolTip) return QTableView::viewportEvent(event);
    const auto* help = static_cast<QHelpEvent*>(event);
    const QModelIndex index = indexAt(help->pos());
    QStringList lines;
    if (index.isValid() && !textFits(index.row(), index.column())) lines << index.data().toString();
    if (index.isValid() && index.data(Qt::ToolTipRole).isValid())
        lines << index.data(Qt::ToolTipRole).toString();
    if (lines.isEmpty()) {
        QToolTip::hideText();
        event->ignore();
        return true;
    }
    QToolTip::showText(help->globalPos(), plainToolTip(lines.join('\n')), viewport(), visualRect(index));
    return true;
}

// A fixed column is as wide as its header and every text it holds need, and never narrower than it was.
void JobListView::fitFixedColumnsToTexts() {
    for (std::size_t i = 0; i < fixedWidths_.size(); ++i) {
        const int column = kFirstFixedColumn + static_cast<int>(i);
        int width = std::max({fixedWidths_[i], kFixedWidths[i], horizontalHeader()->sectionSizeHint(column)});
        for (int row = 0; row < rowCount(); ++row)
            width = std::max(width, widthNeededCached(column, row));
        fixedWidths_[i] = width;
    }
    fitColumns();
}

void JobListView::widenFor(int firstRow, int lastRow) {
    bool wider = false;
    for (std::size_t i = 0; i < fixedWidths_.size(); ++i) {
        const int column = kFirstFixedColumn + static_cast<int>(i);
        for (int row = firstRow; row <= lastRow; ++row) {
            const int needed = widthNeededCached(column, row);
            if (needed > fixedWidths_[i]) {
                fixedWidths_[i] = needed;
                wider = true;
            }
        }
    }
    if (wider) fitColumns();
}

// Only the fixed columns can be dragged; the width a user gives one stays until the user drags it again.
// A column never gets narrower than its header's text, so that it can always be seen and grabbed again.
void JobListView::userResized(int column, int width) {
    if (fitting_ || column < kFirstFixedColumn) return;
    fixedWidths_[static_cast<std::size_t>(column - kFirstFixedColumn)] =
        std::max(width, horizontalHeader()->sectionSizeHint(column));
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
        setColumnWidth(column, fixedWidths_[static_cast<std::size_t>(column - kFirstFixedColumn)]);
}

// The width the view's own delegate asks for the cell's text, with the grid line that the cell gives up.
int JobListView::widthNeeded(const QModelIndex& index) const {
    QStyleOptionViewItem option;
    initViewItemOption(&option);
    return itemDelegate()->sizeHint(option, index).width() + (showGrid() ? 1 : 0);
}

int JobListView::widthNeededCached(int column, int row) {
    const QModelIndex index = model_.index(row, column);
    QHash<QString, int>& widths = widths_[column - kFirstFixedColumn];
    const QString text = index.data().toString();
    const auto known = widths.constFind(text);
    if (known != widths.constEnd()) return *known;
    return *widths.insert(text, widthNeeded(index));
}

}  // namespace tarnvell
