/*
 * Takes rows out of the job list and stacks each removal as copies with their positions, so that
 * undo can pop the newest and hand it to the model's restore. Steps come back newest first, since
 * a step's positions fit the list as it stood before that removal.
 */
#include "main/ListUndo.h"

#include <algorithm>

namespace tarnvell {

int ListUndo::remove(std::vector<int> positions) {
    std::sort(positions.begin(), positions.end());
    positions.erase(std::unique(positions.begin(), positions.end()), positions.end());
    std::erase_if(positions, [&](int position) { return position < 0 || position >= jobs_.count(); });
    if (positions.empty()) return 0;
    std::vector<PlacedRow> taken;
    taken.reserve(positions.size());
    // Copied before the model drops them, in the ascending order restore needs.
    for (const int position : positions)
        taken.push_back({position, jobs_.job(position)});
    jobs_.remove(positions);
    keep(std::move(taken));
    return static_cast<int>(positions.size());
}

int ListUndo::clear() {
    const int count = jobs_.count();
    if (count == 0) return 0;
    std::vector<PlacedRow> taken;
    taken.reserve(static_cast<std::size_t>(count));
    for (int position = 0; position < count; ++position)
        taken.push_back({position, jobs_.job(position)});
    jobs_.clear();
    keep(std::move(taken));
    return count;
}

std::vector<int> ListUndo::undo() {
    if (steps_.empty()) return {};
    std::vector<PlacedRow> last = std::move(steps_.back());
    steps_.pop_back();
    rowsKept_ -= last.size();
    // Rows added since come after the rows that were there: a place past the end is the end.
    std::vector<int> places;
    // With 2 rows in the list, rows from 5 and 6 land at 2 and 3.
    for (const PlacedRow& row : last)
        places.push_back(std::min(row.position, jobs_.count() + static_cast<int>(places.size())));
    jobs_.restore(std::move(last));
    return places;
}

void ListUndo::keep(std::vector<PlacedRow> rows) {
    rowsKept_ += rows.size();
    steps_.push_back(std::move(rows));
    // The newest step's rows are not counted: after steps of 150000 and 100000 rows, a third
    // leaves 250000 older ones, so the first goes.
    while (steps_.size() > kSteps || (steps_.size() > 1 && rowsKept_ - steps_.back().size() > kRowsKept)) {
        rowsKept_ -= steps_.front().size();
        steps_.pop_front();
    }
}

}  // namespace tarnvell
