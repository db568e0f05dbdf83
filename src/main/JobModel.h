#pragma once

#include <QAbstractTableModel>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "main/JobRow.h"
#include "main/TargetMarks.h"

namespace tarnvell {

// A row with the place it had in the list.
struct PlacedRow {
    int position;
    JobRow row;
};

// The job list: the rows as jobs, shown by JobListView in eight columns (source folder, source name,
// target folder, target name, status, type, quality, size), every path readably. A row whose target is
// an earlier row's target is marked (its target columns stand out, their tooltip names the earlier row). A
// row whose last conversion failed shows "失败" and the failure as the tooltip of its cells (the source
// name's own look aside).
//
// Rows arrive at the end, alone or many in one insertion, and go anywhere, many in one removal. Every
// operation costs time in proportion to the rows it adds, removes or changes (and the logarithm of the
// list): the marks are kept by target (TargetMarks), the pending rows are counted as they change.
class JobModel : public QAbstractTableModel {
    Q_OBJECT

public:
    static constexpr int kColumnCount = 8;
    static constexpr int kStatusColumn = 4;
    static constexpr int kSizeColumn = 7;

    explicit JobModel(QObject* parent = nullptr);

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;

    int count() const { return static_cast<int>(rows_.size()); }
    const JobRow& job(int row) const { return rows_.at(static_cast<std::size_t>(row)); }
    const std::vector<JobRow>& jobs() const { return rows_; }
    int pendingCount() const { return pending_; }
    // pathKey of each row's target, in list order.
    const std::vector<std::string>& targetKeys() const { return keys_; }

    // Appends the row and returns its index.
    int append(JobRow row);
    // Appends the rows in one insertion, each with pathKey of its target, and returns the first's index.
    int append(std::vector<JobRow> rows, std::vector<std::string> targetKeys);
    void remove(int row);
    // Removes the rows (indexes in any order, each once).
    void remove(std::vector<int> rows);
    void clear();
    // Puts rows back at the places they had, given in ascending order as positions in the list they were
    // taken from (a place past the end is the end).
    void restore(std::vector<PlacedRow> placed);
    void setConverted(int row);
    // Marks the row failed, with the error box's text of its failure.
    void setFailed(int row, std::string failure);
    void setSize(int row, std::string size);
    // Changes the rows in place, each by `change`; a row's target may change with it (`targetKey` gives
    // pathKey of the new target). One change notification covers them.
    void change(const std::vector<int>& rows, const std::function<void(JobRow&)>& change,
                const std::function<std::string(const JobRow&)>& targetKey);
    // The nearest earlier row whose target file this row's target replaces, if any.
    std::optional<int> replacedRow(int row) const;

private:
    int indexOf(RowId id) const;  // -1 when the row has gone
    void rowsChangedMark(const std::vector<RowId>& ids);

    std::vector<JobRow> rows_;
    std::vector<RowId> ids_;         // ascending
    std::vector<std::string> keys_;  // pathKey of each row's target
    TargetMarks marks_;
    RowId nextId_ = 0;
    int pending_ = 0;
};

}  // namespace tarnvell
