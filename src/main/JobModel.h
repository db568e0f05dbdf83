#pragma once

#include <QAbstractTableModel>
#include <optional>
#include <vector>

#include "main/JobRow.h"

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
class JobModel : public QAbstractTableModel {
    Q_OBJECT

public:
    static constexpr int kColumnCount = 8;
    static constexpr int kStatusColumn = 4;

    explicit JobModel(QObject* parent = nullptr);

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;

    int count() const { return static_cast<int>(rows_.size()); }
    const JobRow& job(int row) const { return rows_.at(static_cast<std::size_t>(row)); }
    const std::vector<JobRow>& jobs() const { return rows_; }
    int pendingCount() const;

    // Appends the row and returns its index.
    int append(JobRow row);
    void remove(int row);
    void clear();
    // Puts rows back at the places they had, given in ascending order as positions in the list they were
    // taken from (a place past the end is the end).
    void restore(std::vector<PlacedRow> placed);
    void setConverted(int row);
    // Marks the row failed, with the error box's text of its failure.
    void setFailed(int row, std::string failure);
    void setSize(int row, std::string size);
    // The nearest earlier row whose target file this row's target replaces, if any.
    std::optional<int> replacedRow(int row) const;

private:
    void updateMarks();

    std::vector<JobRow> rows_;
    std::vector<std::string> targetKeys_;       // pathKey of each row's target
    std::vector<std::optional<int>> replaces_;  // replacedRow of each row
};

}  // namespace tarnvell
