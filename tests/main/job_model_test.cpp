#include <gtest/gtest.h>

#include <QAbstractItemModelTester>
#include <QSignalSpy>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "main/JobModel.h"
#include "main/WindowTexts.h"

using namespace tarnvell;

namespace {

// A row writing the target "/out/NAME.tif" (bmp转tiff), its key the target itself.
JobRow rowFor(const std::string& source, const std::string& name) {
    JobRow row;
    row.sourceFolder = "/in/";
    row.sourceName = source;
    row.targetFolder = "/out";
    row.targetName = name;
    row.type = ConversionType::BmpToTiff;
    return row;
}

// The marks as they must be: each row names the nearest earlier row of the same target.
std::vector<std::optional<int>> expectedMarks(const JobModel& model) {
    std::vector<std::string> targets;
    for (const JobRow& row : model.jobs())
        targets.push_back(row.targetPath());
    std::vector<std::optional<int>> marks;
    for (std::size_t row = 0; row < targets.size(); ++row) {
        std::optional<int> earlier;
        for (std::size_t before = row; before-- > 0 && !earlier;)
            if (targets[before] == targets[row]) earlier = static_cast<int>(before);
        marks.push_back(earlier);
    }
    return marks;
}

std::vector<std::optional<int>> marksOf(const JobModel& model) {
    std::vector<std::optional<int>> marks;
    for (int row = 0; row < model.count(); ++row)
        marks.push_back(model.replacedRow(row));
    return marks;
}

int pendingOf(const JobModel& model) {
    int pending = 0;
    for (const JobRow& row : model.jobs())
        pending += row.converted ? 0 : 1;
    return pending;
}

class JobModelTest : public ::testing::Test {
protected:
    JobModel model;
    // Checks every insertion, removal, reset and change notification as it happens, and stops the test
    // at the first that breaks the model's contract.
    QAbstractItemModelTester tester{&model, QAbstractItemModelTester::FailureReportingMode::Fatal};

    // Appends `count` rows in one batch, their targets among `targets` names.
    void appendBatch(int count, int targets, std::mt19937& random) {
        std::vector<JobRow> rows;
        std::vector<std::string> keys;
        for (int i = 0; i < count; ++i) {
            const std::string name = "t" + std::to_string(random() % static_cast<unsigned>(targets));
            rows.push_back(rowFor("s" + std::to_string(model.count() + i) + ".bmp", name));
            keys.push_back(rows.back().targetPath());
        }
        model.append(std::move(rows), std::move(keys));
    }
    void expectConsistent() {
        EXPECT_EQ(marksOf(model), expectedMarks(model));
        EXPECT_EQ(model.pendingCount(), pendingOf(model));
        ASSERT_EQ(model.targetKeys().size(), static_cast<std::size_t>(model.count()));
        for (int row = 0; row < model.count(); ++row)
            EXPECT_EQ(model.targetKeys()[static_cast<std::size_t>(row)], model.job(row).targetPath());
    }
};

}  // namespace

TEST_F(JobModelTest, ABatchIsOneInsertionAndMarksItsRows) {
    QSignalSpy inserted(&model, &QAbstractItemModel::rowsInserted);
    std::vector<JobRow> rows = {rowFor("a.bmp", "x"), rowFor("b.bmp", "y"), rowFor("c.bmp", "x")};
    std::vector<std::string> keys = {"/out/x.tif", "/out/y.tif", "/out/x.tif"};
    EXPECT_EQ(model.append(std::move(rows), std::move(keys)), 0);
    ASSERT_EQ(inserted.count(), 1);
    EXPECT_EQ(inserted[0][1].toInt(), 0);
    EXPECT_EQ(inserted[0][2].toInt(), 2);
    EXPECT_EQ(marksOf(model), (std::vector<std::optional<int>>{std::nullopt, std::nullopt, 0}));
    EXPECT_EQ(model.index(2, 3).data(Qt::ToolTipRole).toString(),
              QString::fromUtf8(text::kReplacesRow).arg(3).arg(1));
    EXPECT_FALSE(model.index(2, 1).data(Qt::ToolTipRole).isValid());  // only the target columns
    EXPECT_EQ(model.pendingCount(), 3);
    model.setConverted(1);
    model.setConverted(1);
    EXPECT_EQ(model.pendingCount(), 2);
}

// Removing a few runs of rows is one removal a run; removing many scattered rows resets the model once.
// Either way the rows after them keep their order, and every mark names the right earlier row.
TEST_F(JobModelTest, RemovalsKeepTheOrderAndTheMarks) {
    std::mt19937 random(7);
    appendBatch(400, 60, random);
    QSignalSpy removed(&model, &QAbstractItemModel::rowsRemoved);
    QSignalSpy reset(&model, &QAbstractItemModel::modelReset);

    std::vector<std::string> expectedSources;
    for (int row = 0; row < model.count(); ++row)
        if (row < 10 || row >= 20) expectedSources.push_back(model.job(row).sourceName);
    model.remove(
        {15, 10, 11, 12, 13, 14, 16, 17, 18, 19, -1, 400});  // one run, unsorted, and rows that are not
    EXPECT_EQ(removed.count(), 1);
    EXPECT_EQ(reset.count(), 0);
    std::vector<std::string> sources;
    for (const JobRow& row : model.jobs())
        sources.push_back(row.sourceName);
    EXPECT_EQ(sources, expectedSources);
    expectConsistent();

    std::vector<int> everyThird;
    for (int row = 0; row < model.count(); row += 3)
        everyThird.push_back(row);
    model.remove(everyThird);
    EXPECT_EQ(removed.count(), 1);
    EXPECT_EQ(reset.count(), 1);
    EXPECT_EQ(model.count(), 390 - 130);
    expectConsistent();
}

// Batches, removals, conversions and changes of targets in any mix leave the marks and the pending count
// as a recount gives them.
TEST_F(JobModelTest, MarksAndCountsFollowEveryOperation) {
    std::mt19937 random(11);
    for (int step = 0; step < 60; ++step) {
        SCOPED_TRACE(step);
        switch (random() % 5) {
        case 0:
        case 1:
            appendBatch(1 + static_cast<int>(random() % 40), 12, random);
            break;
        case 2: {
            std::vector<int> rows;
            for (int row = 0; row < model.count(); ++row)
                if (random() % 4 == 0) rows.push_back(row);
            model.remove(rows);
            break;
        }
        case 3:
            if (model.count() > 0)
                model.setConverted(static_cast<int>(random() % static_cast<unsigned>(model.count())));
            break;
        case 4: {
            std::vector<int> rows;
            for (int row = 0; row < model.count(); ++row)
                if (random() % 3 == 0) rows.push_back(row);
            const std::string name = "t" + std::to_string(random() % 12);
            model.change(
                rows, [&](JobRow& row) { row.targetName = name; },
                [](const JobRow& row) { return row.targetPath(); });
            break;
        }
        }
        expectConsistent();
    }
    model.clear();
    EXPECT_EQ(model.count(), 0);
    EXPECT_EQ(model.pendingCount(), 0);
}
