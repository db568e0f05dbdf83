/*
 * Holds the job list as vectors that share one index (the row, its id and its target's key),
 * beside a tally of rows not yet converted and the marks that tell which target repeats an earlier
 * row's. Adding, removing and restoring rows keep these in step, with the vectors altered between
 * the begin and end calls Qt requires. Views read through data, which asks replacedRow for the
 * mark. Since one row's change can alter a later row's mark, removals and edits collect the
 * affected ids and announce them at the end.
 */
#include "main/JobModel.h"

#include <QBrush>
#include <QColor>
#include <QStringList>
#include <algorithm>

#include "batch/Intake.h"
#include "batch/ReadableNames.h"
#include "imaging/io/Paths.h"
#include "main/WindowTexts.h"

namespace tarnvell {

namespace {

QString readable(const std::string& bytes) {
    return QString::fromStdString(batch::readableName(bytes));
}

constexpr int kSourceNameColumn = 1, kTargetFolderColumn = 2, kTargetNameColumn = 3;

// Converted is tested first, so it wins over any failure text; an unconverted row with an empty
// failure text reads as pending.
const char* statusText(const JobRow& row) {
    if (row.converted) return text::kConverted;
    return row.failure.empty() ? text::kPending : text::kFailed;
}

}  // namespace

JobModel::JobModel(QObject* parent) : QAbstractTableModel(parent) {}

int JobModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : count();
}

int JobModel::columnCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : kColumnCount;
}

QVariant JobModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.row() >= count()) return {};
    const auto at = static_cast<std::size_t>(index.row());
    const JobRow& row = rows_[at];
    const bool targetColumn = index.column() == kTargetFolderColumn || index.column() == kTargetNameColumn;
    // The lookup is made only for the two target columns, the only cells that show a mark; the
    // others skip its cost.
    const std::optional<int> replaced = targetColumn ? replacedRow(index.row()) : std::nullopt;
    const bool marked = replaced.has_value();
    switch (role) {
    case Qt::DisplayRole:
        switch (index.column()) {
        case 0:
            return readable(row.sourceFolder);
        case 1:
            return readable(row.sourceName);
        case kTargetFolderColumn:
            return readable(row.targetFolderPath());
        case kTargetNameColumn:
            return readable(row.targetName);
        case kStatusColumn:
            return QString::fromUtf8(statusText(row));
        case 5:
            return QString::fromUtf8(conversionTypeInfo(row.type).text);
        case 6:
            return row.quality > 0 ? QString::number(row.quality) : QString();
        case 7:
            return QString::fromStdString(row.size);
        default:
            return {};
        }
    case Qt::BackgroundRole:
        if (marked) return QBrush(QColor(0xFF, 0xE0, 0xB0));
        return {};
    case Qt::ForegroundRole:
        if (marked) return QBrush(Qt::black);
        return {};
    case Qt::ToolTipRole: {
        // The source name's tooltip is its look (RowPreview), which shows a source that cannot be read.
        QStringList lines;
        if (!row.failure.empty() && index.column() != kSourceNameColumn) lines << readable(row.failure);
        // Rows are numbered from 1 for the user: row index 4 replacing index 1 gives 5 and 2.
        if (marked) lines << QString::fromUtf8(text::kReplacesRow).arg(index.row() + 1).arg(*replaced + 1);
        if (lines.isEmpty()) return {};
        return lines.join('\n');
    }
    default:
        return {};
    }
}

QVariant JobModel::headerData(int section, Qt::Orientation orientation, int role) const {
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole || section < 0 || section >= kColumnCount)
        return QAbstractTableModel::headerData(section, orientation, role);
    return QString::fromUtf8(text::kColumnHeaders[section]);
}

int JobModel::append(JobRow row) {
    // The key is taken while the row still holds its texts, before it is moved into the vector.
    std::string key = pathKey(row.targetPath());
    std::vector<JobRow> rows;
    rows.push_back(std::move(row));
    return append(std::move(rows), {std::move(key)});
}

// targetKeys needs one key per row in the same order, since it is read by the row's index. With 5
// rows in the list, 3 new ones are announced as 5 to 7 and 5 is returned.
int JobModel::append(std::vector<JobRow> rows, std::vector<std::string> targetKeys) {
    const int first = count();
    if (rows.empty()) return first;
    beginInsertRows({}, first, first + static_cast<int>(rows.size()) - 1);
    for (std::size_t i = 0; i < rows.size(); ++i) {
        const RowId id = nextId_++;
        marks_.insert(id, targetKeys[i]);
        pending_ += rows[i].converted ? 0 : 1;
        ids_.push_back(id);
        keys_.push_back(std::move(targetKeys[i]));
        rows_.push_back(std::move(rows[i]));
    }
    endInsertRows();
    return first;
}

void JobModel::remove(int row) {
    remove(std::vector<int>{row});
}

// A few runs of rows go one removal each; many scattered rows go in one reset of the model, since each
// removal moves the rows after it.
void JobModel::remove(std::vector<int> rows) {
    // The steps below rely on ascending, distinct, valid indexes: a repeated row would be taken
    // off the tally twice, and runs are found by comparing neighbours.
    std::sort(rows.begin(), rows.end());
    rows.erase(std::unique(rows.begin(), rows.end()), rows.end());
    rows.erase(std::remove_if(rows.begin(), rows.end(), [&](int row) { return row < 0 || row >= count(); }),
               rows.end());
    if (rows.empty()) return;
    if (rows.size() == rows_.size()) return clear();  // every row selected: one reset is the cheapest
    std::vector<RowId> remarked;
    // Marks and tally are settled while ids_ and keys_ still stand at the old indexes; after the
    // erasing, the same numbers would mean other rows.
    for (const int row : rows) {
        const auto at = static_cast<std::size_t>(row);
        if (const std::optional<RowId> next = marks_.erase(ids_[at], keys_[at])) remarked.push_back(*next);
        pending_ -= rows_[at].converted ? 0 : 1;
    }
    std::vector<std::pair<int, int>> runs;  // first and last row of each run of removed rows
    for (const int row : rows) {
        // Rows 2, 3, 4 and 7 become the runs (2, 4) and (7, 7).
        if (!runs.empty() && runs.back().second + 1 == row)
            runs.back().second = row;
        else
            runs.emplace_back(row, row);
    }
    const auto eraseRun = [this](int first, int last) {
        const auto from = static_cast<std::ptrdiff_t>(first), to = static_cast<std::ptrdiff_t>(last) + 1;
        rows_.erase(rows_.begin() + from, rows_.begin() + to);
        ids_.erase(ids_.begin() + from, ids_.begin() + to);
        keys_.erase(keys_.begin() + from, keys_.begin() + to);
    };
    constexpr std::size_t kRunsOneByOne = 32;
    if (runs.size() <= kRunsOneByOne) {
        // From the last run to the first, so that the indexes of the runs still to go stay right.
        for (auto run = runs.rbegin(); run != runs.rend(); ++run) {
            beginRemoveRows({}, run->first, run->second);
            eraseRun(run->first, run->second);
            endRemoveRows();
        }
    } else {
        beginResetModel();
        std::vector<bool> gone(rows_.size());
        for (const int row : rows)
            gone[static_cast<std::size_t>(row)] = true;
        std::size_t kept = 0;
        for (std::size_t i = 0; i < rows_.size(); ++i) {
            if (gone[i]) continue;
            // A row already in its place is left alone, since moving a string onto itself may lose
            // its text.
            if (kept != i) {
                rows_[kept] = std::move(rows_[i]);
                ids_[kept] = ids_[i];
                keys_[kept] = std::move(keys_[i]);
            }
            ++kept;
        }
        rows_.resize(kept);
        ids_.resize(kept);
        keys_.resize(kept);
        endResetModel();
    }
    // Only now are the indexes final; ids that went in the same call are no longer found and are
    // skipped.
    rowsChangedMark(remarked);
}

// nextId_ runs on, so that an id from before never names a later row. A list already empty sends
// no signal.
void JobModel::clear() {
    if (rows_.empty()) return;
    beginResetModel();
    rows_.clear();
    ids_.clear();
    keys_.clear();
    marks_.clear();
    pending_ = 0;
    endResetModel();
}

// One block of rows back in its place is an insertion, which keeps the selection and the scroll position of
// the rows around it; rows back in several places renew the whole list. Rows come back between others, so
// the ids, keys and marks are made anew in list order (an undo, not a step of an intake).
void JobModel::restore(std::vector<PlacedRow> placed) {
    if (placed.empty()) return;
    const int first = std::min(placed.front().position, count());
    const int added = static_cast<int>(placed.size());
    // Positions 3, 4, 5 give 5 - 3 + 1 = 3, the number of rows, hence one block; 3, 4, 6 give 4
    // and are not. The test needs ascending, distinct positions.
    const bool oneBlock = placed.back().position - placed.front().position + 1 == added;
    if (oneBlock)
        beginInsertRows({}, first, first + added - 1);
    else
        beginResetModel();
    std::vector<JobRow> merged;
    merged.reserve(rows_.size() + placed.size());
    std::size_t kept = 0;
    // Positions count in the finished list: with A, B, C in the list and X and Y due back at 1 and
    // 3, the result is A, X, B, Y, C. Once the list's own rows run out, the rest simply follow at
    // the end.
    for (PlacedRow& back : placed) {
        while (kept < rows_.size() && merged.size() < static_cast<std::size_t>(back.position))
            merged.push_back(std::move(rows_[kept++]));
        merged.push_back(std::move(back.row));
    }
    while (kept < rows_.size())
        merged.push_back(std::move(rows_[kept++]));
    rows_ = std::move(merged);
    ids_.clear();
    keys_.clear();
    marks_.clear();
    pending_ = 0;
    // Numbering goes on from nextId_ in list order, which keeps ids_ ascending for indexOf; a new
    // id set between old ones would break that order.
    for (const JobRow& row : rows_) {
        const RowId id = nextId_++;
        keys_.push_back(pathKey(row.targetPath()));
        marks_.insert(id, keys_.back());
        ids_.push_back(id);
        pending_ += row.converted ? 0 : 1;
    }
    if (oneBlock) {
        endInsertRows();
        emit dataChanged(index(0, 0),
                         index(count() - 1, kColumnCount - 1));  // the marks of the rows after it
    } else {
        endResetModel();
    }
}

void JobModel::setConverted(int row) {
    if (row < 0 || row >= count()) return;
    JobRow& job = rows_[static_cast<std::size_t>(row)];
    if (!job.converted) --pending_;
    job.converted = true;
    job.failure.clear();
    emit dataChanged(index(row, 0), index(row, kColumnCount - 1), {Qt::DisplayRole, Qt::ToolTipRole});
}

// The converted flag and the tally are left alone, so an unconverted row stays pending.
void JobModel::setFailed(int row, std::string failure) {
    if (row < 0 || row >= count()) return;
    rows_[static_cast<std::size_t>(row)].failure = std::move(failure);
    emit dataChanged(index(row, 0), index(row, kColumnCount - 1), {Qt::DisplayRole, Qt::ToolTipRole});
}

void JobModel::setSize(int row, std::string size) {
    if (row < 0 || row >= count()) return;
    rows_[static_cast<std::size_t>(row)].size = std::move(size);
    const QModelIndex cell = index(row, kSizeColumn);
    emit dataChanged(cell, cell, {Qt::DisplayRole});
}

// pending_ is not recounted here, so `change` has to leave the converted flag as it was. A row
// listed twice is changed twice.
void JobModel::change(const std::vector<int>& rows, const std::function<void(JobRow&)>& change,
                      const std::function<std::string(const JobRow&)>& targetKey) {
    std::vector<RowId> remarked;
    int first = count(), last = -1;
    for (const int row : rows) {
        if (row < 0 || row >= count()) continue;
        const auto at = static_cast<std::size_t>(row);
        change(rows_[at]);
        first = std::min(first, row);
        last = std::max(last, row);
        std::string key = targetKey(rows_[at]);
        if (key == keys_[at]) continue;
        // The row leaves its old target's marks under the old key, so keys_ is overwritten only
        // after that. Both the old and the new target can have another row whose mark is now
        // different.
        if (const std::optional<RowId> next = marks_.erase(ids_[at], keys_[at])) remarked.push_back(*next);
        keys_[at] = std::move(key);
        marks_.insert(ids_[at], keys_[at]);
        if (const std::optional<RowId> next = marks_.replacedBy(ids_[at], keys_[at]))
            remarked.push_back(*next);
    }
    // One range runs from the lowest to the highest changed row: rows 3 and 90 give 3 to 90,
    // untouched rows between them included. With no valid row, last stays -1 and nothing is sent.
    if (last >= 0) emit dataChanged(index(first, 0), index(last, kColumnCount - 1));
    rowsChangedMark(remarked);
}

// The rows whose mark may have changed show it again.
void JobModel::rowsChangedMark(const std::vector<RowId>& ids) {
    for (const RowId id : ids) {
        const int row = indexOf(id);
        if (row >= 0) emit dataChanged(index(row, kTargetFolderColumn), index(row, kTargetNameColumn));
    }
}

// A binary search, which needs ids_ ascending. With ids 0, 2, 3, id 2 is found at index 1, while
// id 1 also stops there, does not match and gives -1.
int JobModel::indexOf(RowId id) const {
    const auto at = std::lower_bound(ids_.begin(), ids_.end(), id);
    return at != ids_.end() && *at == id ? static_cast<int>(at - ids_.begin()) : -1;
}

std::optional<int> JobModel::replacedRow(int row) const {
    if (row < 0 || row >= count()) return std::nullopt;
    const auto at = static_cast<std::size_t>(row);
    const std::optional<RowId> earlier = marks_.replaced(ids_[at], keys_[at]);
    if (!earlier) return std::nullopt;
    const int index = indexOf(*earlier);
    return index >= 0 ? std::optional<int>(index) : std::nullopt;
}

}  // namespace tarnvell
