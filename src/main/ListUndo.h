#pragma once

#include <cstddef>
#include <deque>
#include <vector>

#include "main/JobModel.h"

namespace tarnvell {

// The rows that 删除文件 and 清空列表 take out of the job list, kept so that Ctrl+Z (撤销) puts them back.
// Each removal is kept whole, as its rows with the places they had, so that one row and many come back alike:
// in their order, with their statuses, sizes and marks. The last kSteps removals are kept, and no more
// than kRowsKept rows in all beyond the last removal.
class ListUndo {
public:
    static constexpr std::size_t kSteps = 10;
    static constexpr std::size_t kRowsKept = 200000;

    explicit ListUndo(JobModel& jobs) : jobs_(jobs) {}

    // Takes out the rows at these positions (in any order; a position twice or outside the list counts
    // once or not at all) and keeps them; how many were taken.
    int remove(std::vector<int> positions);
    // Takes out every row and keeps them; how many were taken.
    int clear();

    bool canUndo() const { return !steps_.empty(); }
    // Puts back the rows of the last removal kept, at their places; the places they are back at, in
    // ascending order (none when nothing was kept).
    std::vector<int> undo();

private:
    void keep(std::vector<PlacedRow> rows);

    JobModel& jobs_;
    std::deque<std::vector<PlacedRow>> steps_;
    std::size_t rowsKept_ = 0;
};

}  // namespace tarnvell
