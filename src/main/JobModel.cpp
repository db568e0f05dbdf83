#include "main/JobModel.h"

#include <QBrush>
#include <QColor>
#include <QStringList>
#include <algorithm>
#include <map>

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
    const bool marked = replaces_[at].has_value() &&
                        (index.column() == kTargetFolderColumn || index.column() == kTargetNameColumn);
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
        if (marked)
            lines << QString::fromUtf8(text::kReplacesRow).arg(index.row() + 1).arg(*replaces_[at] + 1);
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

int JobModel::pendingCount() const {
    int pending = 0;
    for (const JobRow& row : rows_)
        pending += row.converted ? 0 : 1;
    return pending;
}

int JobModel::append(JobRow row) {
    const int index = count();
    beginInsertRows({}, index, index);
    targetKeys_.push_back(pathKey(row.targetPath()));
    rows_.push_back(std::move(row));
    replaces_.emplace_back();
    updateMarks();
    endInsertRows();
    return index;
}

void JobModel::remove(int row) {
    if (row < 0 || row >= count()) return;
    beginRemoveRows({}, row, row);
    rows_.erase(rows_.begin() + row);
    targetKeys_.erase(targetKeys_.begin() + row);
    replaces_.erase(replaces_.begin() + row);
    endRemoveRows();
    updateMarks();
    if (count() > 0) emit dataChanged(index(0, 0), index(count() - 1, kColumnCount - 1));
}

void JobModel::clear() {
    if (rows_.empty()) return;
    beginResetModel();
    rows_.clear();
    targetKeys_.clear();
    replaces_.clear();
    endResetModel();
}

// One block of rows back in its place is an insertion, which keeps the selection and the scroll position of
// the rows around it; rows back in several places renew the whole list.
// One block of rows back in its place is an insertion, which keeps the selection and the scroll position of
// the rows around it; rows back in several places renew the whole list.
void JobModel::restore(std::vector<PlacedRow> placed) {
    if (placed.empty()) return;
    const int first = std::min(placed.front().position, count());
    const int added = static_cast<int>(placed.size());
    const bool oneBlock = placed.back().position - placed.front().position + 1 == added;
    if (oneBlock)
        beginInsertRows({}, first, first + added - 1);
    else
        beginResetModel();
    std::vector<JobRow> merged;
    merged.reserve(rows_.size() + placed.size());
    std::size_t kept = 0;
    for (PlacedRow& back : placed) {
        while (kept < rows_.size() && merged.size() < static_cast<std::size_t>(back.position))
            merged.push_back(std::move(rows_[kept++]));
        merged.push_back(std::move(back.row));
    }
    while (kept < rows_.size())
        merged.push_back(std::move(rows_[kept++]));
    rows_ = std::move(merged);
    targetKeys_.clear();
    for (const JobRow& row : rows_)
        targetKeys_.push_back(pathKey(row.targetPath()));
    replaces_.assign(rows_.size(), std::nullopt);
    updateMarks();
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
    job.converted = true;
    job.failure.clear();
    emit dataChanged(index(row, 0), index(row, kColumnCount - 1), {Qt::DisplayRole, Qt::ToolTipRole});
}

void JobModel::setFailed(int row, std::string failure) {
    if (row < 0 || row >= count()) return;
    rows_[static_cast<std::size_t>(row)].failure = std::move(failure);
    emit dataChanged(index(row, 0), index(row, kColumnCount - 1), {Qt::DisplayRole, Qt::ToolTipRole});
}

void JobModel::setSize(int row, std::string size) {
    if (row < 0 || row >= count()) return;
    rows_[static_cast<std::size_t>(row)].size = std::move(size);
    const QModelIndex cell = index(row, kColumnCount - 1);
    emit dataChanged(cell, cell, {Qt::DisplayRole});
}

std::optional<int> JobModel::replacedRow(int row) const {
    if (row < 0 || row >= count()) return std::nullopt;
    return replaces_[static_cast<std::size_t>(row)];
}

// Each row is marked with the nearest earlier row of the same target: the row whose file it replaces.
void JobModel::updateMarks() {
    std::map<std::string, int> lastOfTarget;
    for (std::size_t i = 0; i < rows_.size(); ++i) {
        int& last = lastOfTarget.try_emplace(targetKeys_[i], -1).first->second;
        replaces_[i] = last < 0 ? std::nullopt : std::optional<int>(last);
        last = static_cast<int>(i);
    }
}

}  // namespace tarnvell
