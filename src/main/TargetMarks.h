#pragma once

#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <unordered_map>

namespace tarnvell {

// A row's lasting name in the job list: rows get ever larger ids as they are added at the end, so the ids
// of the rows, in list order, are sorted, whatever rows are removed between them.
using RowId = std::uint64_t;

// Which rows write one target file. A row is marked when an earlier row writes its target: the run leaves
// the later row's file. The rows of each target (pathKey of its path) are kept in list order, so that adding,
// removing or changing a row costs time in proportion to the rows it touches, not to the list. No Qt.
class TargetMarks {
public:
    void insert(RowId row, const std::string& key);
    // Returns the row whose mark changes with it: the next row of that target, if any.
    std::optional<RowId> erase(RowId row, const std::string& key);
    void clear() { rows_.clear(); }

    // The nearest earlier row of the target: the row whose file this row's target replaces.
    std::optional<RowId> replaced(RowId row, const std::string& key) const;
    // The nearest later row of the target: the row that replaces this row's file.
    std::optional<RowId> replacedBy(RowId row, const std::string& key) const;

    std::size_t targetCount() const { return rows_.size(); }

private:
    std::unordered_map<std::string, std::set<RowId>> rows_;
};

// pathKey of many paths, each folder made canonical once: the key of a path is its folder's canonical form
// followed by its name, so the paths of one folder share the first part.
class PathKeys {
public:
    std::string operator()(const std::string& path);

private:
    std::unordered_map<std::string, std::string> folders_;  // a folder as spelt, and its keys' first part
};

}  // namespace tarnvell
