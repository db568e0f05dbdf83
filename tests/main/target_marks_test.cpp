#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "imaging/io/Paths.h"
#include "main/TargetMarks.h"
#include "support/TestFiles.h"

using namespace tarnvell;

namespace {

using Marks = std::vector<std::optional<RowId>>;

// What each of the rows (ids 0, 1, 2, ...) replaces, asked of the map.
Marks marksOf(const TargetMarks& marks, const std::vector<std::string>& keys) {
    Marks result;
    for (std::size_t row = 0; row < keys.size(); ++row)
        result.push_back(marks.replaced(row, keys[row]));
    return result;
}

}  // namespace

TEST(TargetMarks, TwoRowsOfOneTargetAreMarkedUntilOneGoes) {
    TargetMarks marks;
    const std::vector<std::string> keys = {"/out/a.tif", "/out/b.tif", "/out/a.tif"};
    for (std::size_t row = 0; row < keys.size(); ++row)
        marks.insert(row, keys[row]);
    EXPECT_EQ(marksOf(marks, keys), (Marks{std::nullopt, std::nullopt, 0}));
    EXPECT_EQ(marks.replacedBy(0, keys[0]), RowId{2});
    EXPECT_EQ(marks.replacedBy(1, keys[1]), std::nullopt);

    // The earlier row goes: the later one replaces nothing now, and is the row whose mark changed.
    EXPECT_EQ(marks.erase(0, keys[0]), RowId{2});
    EXPECT_EQ(marks.replaced(2, keys[2]), std::nullopt);
    // The later row goes instead (the map as it was): no other row's mark changes.
    TargetMarks again;
    for (std::size_t row = 0; row < keys.size(); ++row)
        again.insert(row, keys[row]);
    EXPECT_EQ(again.erase(2, keys[2]), std::nullopt);
    EXPECT_EQ(again.replaced(0, keys[0]), std::nullopt);
    EXPECT_EQ(again.targetCount(), 2u);
}

// Each row is marked with the nearest earlier row of its target, however the rows came and went.
TEST(TargetMarks, EachRowNamesTheNearestEarlierRowOfItsTarget) {
    struct Step {
        const char* what;
        std::vector<RowId> erased;                  // after the five rows are in: removed in this order
        Marks expected;                             // replaced() of rows 0 to 4 (a removed row: nullopt)
        std::vector<std::optional<RowId>> changed;  // what each erase returned
    };
    const std::vector<std::string> keys = {"A", "A", "B", "A", "B"};
    const Step steps[] = {
        {"nothing removed", {}, {std::nullopt, 0, std::nullopt, 1, 2}, {}},
        {"the middle A", {1}, {std::nullopt, std::nullopt, std::nullopt, 0, 2}, {3}},
        {"the first A, then the next",
         {0, 1},
         {std::nullopt, std::nullopt, std::nullopt, std::nullopt, 2},
         {1, 3}},
        {"the last of each",
         {3, 4},
         {std::nullopt, 0, std::nullopt, std::nullopt, std::nullopt},
         {std::nullopt, std::nullopt}},
        {"a row twice", {2, 2}, {std::nullopt, 0, std::nullopt, 1, std::nullopt}, {4, std::nullopt}},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.what);
        TargetMarks marks;
        for (std::size_t row = 0; row < keys.size(); ++row)
            marks.insert(row, keys[row]);
        std::vector<std::optional<RowId>> changed;
        for (const RowId row : step.erased)
            changed.push_back(marks.erase(row, keys[row]));
        EXPECT_EQ(changed, step.changed);
        Marks got = marksOf(marks, keys);
        for (const RowId row : step.erased)
            got[row] = std::nullopt;
        EXPECT_EQ(got, step.expected);
    }
}

// A row whose target changes leaves the rows of its old target and joins those of the new one in its place.
TEST(TargetMarks, ARowThatChangesItsTargetMovesBetweenTargets) {
    TargetMarks marks;
    marks.insert(0, "A");
    marks.insert(1, "B");
    marks.insert(2, "A");
    EXPECT_EQ(marks.erase(0, "A"), RowId{2});  // row 0 now writes B, before row 1
    marks.insert(0, "B");
    EXPECT_EQ(marks.replacedBy(0, "B"), RowId{1});
    EXPECT_EQ(marksOf(marks, {"B", "B", "A"}), (Marks{std::nullopt, 0, std::nullopt}));
    marks.clear();
    EXPECT_EQ(marks.targetCount(), 0u);
    EXPECT_EQ(marks.replaced(1, "B"), std::nullopt);
}

// The keys of many paths, a folder made canonical once, are pathKey's.
TEST(PathKeys, AreThoseOfPathKey) {
    const test::ScratchFolder dir;
    const std::string root = dir.path();
    std::filesystem::create_directories(root + "/real/deeper");
    std::filesystem::create_directory_symlink(root + "/real", root + "/link");
    const std::vector<std::string> paths = {
        root + "/real/a.tif",
        root + "/real/b.tif",
        root + "/link/a.tif",
        root + "/link/c.tif",
        root + "/real/../real/a.tif",
        root + "/missing/a.tif",
        root + "/missing/b.tif",
        root + "/real/deeper/x.jpg",
        "relative.bmp",
        "relative2.bmp",
        "/top.bmp",
        "/other.bmp",
        root + "/real/",
    };
    PathKeys keys;
    for (int pass = 0; pass < 2; ++pass)
        for (const std::string& path : paths) {
            SCOPED_TRACE(path);
            EXPECT_EQ(keys(path), pathKey(path));
        }
}
