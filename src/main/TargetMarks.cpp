/*
 * Groups row ids by target key in ordered sets, so a row's neighbours in its set tell which file
 * it replaces and which row replaces its own. Lookups of an unknown key give nothing and add no
 * entry. The separate key maker remembers folder prefixes between calls.
 */
#include "main/TargetMarks.h"

#include <filesystem>

#include "imaging/io/Paths.h"

namespace tarnvell {

void TargetMarks::insert(RowId row, const std::string& key) {
    rows_[key].insert(row);
}

std::optional<RowId> TargetMarks::erase(RowId row, const std::string& key) {
    const auto target = rows_.find(key);
    if (target == rows_.end()) return std::nullopt;
    std::set<RowId>& rows = target->second;
    const auto at = rows.find(row);
    if (at == rows.end()) return std::nullopt;
    const auto next = rows.erase(at);
    std::optional<RowId> changed;
    // Erasing 7 from {3, 7, 9} returns 9, whose nearest earlier row is now 3.
    if (next != rows.end()) changed = *next;
    // Keeps targetCount to targets that still have rows; `rows` dangles afterwards.
    if (rows.empty()) rows_.erase(target);
    return changed;
}

std::optional<RowId> TargetMarks::replaced(RowId row, const std::string& key) const {
    const auto target = rows_.find(key);
    if (target == rows_.end()) return std::nullopt;
    const auto at = target->second.lower_bound(row);
    if (at == target->second.begin()) return std::nullopt;
    return *std::prev(at);
}

std::optional<RowId> TargetMarks::replacedBy(RowId row, const std::string& key) const {
    const auto target = rows_.find(key);
    if (target == rows_.end()) return std::nullopt;
    const auto after = target->second.upper_bound(row);
    if (after == target->second.end()) return std::nullopt;
    return *after;
}

std::string PathKeys::operator()(const std::string& path) {
    const std::filesystem::path whole(path);
    const std::string name = whole.filename().string();
    // A path ending in a separator has no name to split off.
    if (name.empty()) return pathKey(path);
    const std::string folder = whole.parent_path().string();
    if (const auto known = folders_.find(folder); known != folders_.end()) return known->second + name;
    std::string key = pathKey(path);
    // Without this suffix no folder part can be cut off, so nothing is remembered.
    if (key.ends_with(name)) folders_.emplace(folder, key.substr(0, key.size() - name.size()));
    return key;
}

}  // namespace tarnvell
