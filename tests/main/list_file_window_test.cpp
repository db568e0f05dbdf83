#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <QAction>
#include <QCheckBox>
#include <QDir>
#include <QLineEdit>
#include <QProcess>
#include <QPushButton>
#include <filesystem>
#include <map>

#include "GuiTestSupport.h"
#include "batch/JobListFile.h"
#include "main/JobListView.h"
#include "main/MainForm.h"
#include "main/WindowTexts.h"

using namespace tarnvell;
using namespace tarnvell::batch;
using namespace tarnvell::test;

namespace {

constexpr int kIcoToBmp = 0, kBmpToJpg = 1;

class ListFileWindowTest : public ::testing::Test, public MainFormFixture {
protected:
    ListFileWindowTest() {
        writeFile(path("in.bmp"), fixture("bmp/bits24.bmp"));
        writeFile(path("in.ico"), fixture("icons/imagemagick_gradient.ico"));
    }

    QAction* menuEntry(const char* label) const {
        for (QAction* action : form->ChangeList->actions())
            if (action->text() == qs(label)) return action;
        ADD_FAILURE() << "no menu entry " << label;
        return nullptr;
    }
    void saveListAs(const std::string& file) {
        dialogs.saveFileAnswers.push_back(QString::fromStdString(file));
        menuEntry(text::kSaveList)->trigger();
    }
    void openList(const std::string& file) {
        dialogs.openFileAnswers.push_back(OpenFileAnswer{QString::fromStdString(file), 1});
        menuEntry(text::kOpenList)->trigger();
        waitForRows();
    }
    std::vector<std::vector<std::string>> allRows() const {
        std::vector<std::vector<std::string>> rows;
        for (int row = 0; row < rowCount(); ++row)
            rows.push_back(rowTexts(row));
        return rows;
    }
    // Every file below `folder` (paths below it) with its bytes.
    static std::map<std::string, Bytes> filesBelow(const std::string& folder) {
        std::map<std::string, Bytes> files;
        if (!std::filesystem::exists(folder)) return files;
        for (const auto& entry : std::filesystem::recursive_directory_iterator(folder))
            if (entry.is_regular_file())
                files[std::filesystem::relative(entry.path(), folder).string()] = readFile(entry.path());
        return files;
    }
    static int runCli(const QStringList& args) {
        QProcess cli;
        cli.start(QStringLiteral(TARNVELL_BINARY_DIR "/tarnvell-cli"), args);
        EXPECT_TRUE(cli.waitForFinished(300000));
        return cli.exitStatus() == QProcess::NormalExit ? cli.exitCode() : -1;
    }
};

}  // namespace

TEST_F(ListFileWindowTest, TheListsMenuAndItsKeys) {
    std::vector<QString> labels;
    for (const QAction* action : form->ChangeList->actions())
        labels.push_back(action->text());
    EXPECT_EQ(labels, (std::vector<QString>{qs("打开列表"), qs("保存列表"), qs("删除文件"), qs("清空列表"),
                                            qs("查看失败原因"), qs(text::kApplyType), qs(text::kApplyQuality),
                                            qs(text::kApplyFolder), qs(text::kUndo)}));
    EXPECT_EQ(form->ChangeList->contextMenuPolicy(), Qt::ActionsContextMenu);
    EXPECT_EQ(menuEntry(text::kOpenList)->shortcut(), QKeySequence(QStringLiteral("Ctrl+O")));
    EXPECT_EQ(menuEntry(text::kSaveList)->shortcut(), QKeySequence(QStringLiteral("Ctrl+S")));
    EXPECT_EQ(menuEntry(text::kUndo)->shortcut(), QKeySequence(QStringLiteral("Ctrl+Z")));
    // The keys work anywhere in the window, not only on the list.
    EXPECT_TRUE(form->actions().contains(menuEntry(text::kSaveList)));
    EXPECT_TRUE(form->actions().contains(menuEntry(text::kOpenList)));
    EXPECT_TRUE(form->actions().contains(menuEntry(text::kUndo)));

    add(path("in.bmp"), path("out"), "a", kBmpToJpg);
    add(path("in.ico"), path("out"), "b", kIcoToBmp);
    form->ChangeList->selectRow(0);
    menuEntry(text::kDelBtn)->trigger();
    ASSERT_EQ(rowCount(), 1);
    EXPECT_EQ(rowTexts(0)[3], "b");
    menuEntry(text::kClearBtn)->trigger();
    EXPECT_EQ(rowCount(), 0);
    menuEntry(text::kUndo)->trigger();
    EXPECT_EQ(rowCount(), 1);
}

// Saved and opened again, the rows come back as they were, appended to the rows there; names that are not
// UTF-8, with spaces, CJK and a line break go through the window byte for byte.
TEST_F(ListFileWindowTest, SavedRowsOpenAgainAsTheyWere) {
    const std::vector<ListedJob> odd = {
        {path("a b/照片.bmp"), path("目标"), "子/", "照片", ConversionType::BmpToJpg, 42, false},
        {path("\xD5\xD5\xC6\xAC.ico"), path("out\xB2"), "", "line\nbreak", ConversionType::IcoToBmp, 0, true},
    };
    saveJobListFile(path("odd.tvlist"), odd);
    openList(path("odd.tvlist"));
    add(path("in.bmp"), path("out"), "typed", kBmpToJpg);
    ASSERT_EQ(rowCount(), 3);
    EXPECT_EQ(status(1), text::kConverted);

    saveListAs(path("saved.tvlist"));
    EXPECT_EQ(dialogs.shown.back().saveRequest.defaultSuffix, "tvlist");
    EXPECT_EQ(dialogs.shown.back().saveRequest.filters[0].patterns, std::string("*.tvlist"));
    const std::vector<ListedJob> saved = readJobListFile(path("saved.tvlist"));
    ASSERT_EQ(saved.size(), 3u);
    EXPECT_EQ(saved[0], odd[0]);
    EXPECT_EQ(saved[1], odd[1]);
    EXPECT_EQ(saved[2].targetName, "typed");

    const auto before = allRows();
    openList(path("saved.tvlist"));  // appended
    ASSERT_EQ(rowCount(), 6);
    auto after = allRows();
    EXPECT_EQ(std::vector(after.begin(), after.begin() + 3), before);
    EXPECT_EQ(std::vector(after.begin() + 3, after.end()), before);
    EXPECT_EQ(dialogs.texts(ShownDialog::Kind::Error), std::vector<QString>{});
}

TEST_F(ListFileWindowTest, ABadListAddsNothingAndNamesItsLine) {
    add(path("in.bmp"), path("out"), "kept", kBmpToJpg);
    const std::string good =
        jobListLine({path("in.bmp"), path("out"), "", "a", ConversionType::BmpToTiff, 0});
    const std::string bad = good + "\n" + good + "\n{\"source\":1}\n";
    writeText(path("bad.tvlist"), bad);
    openList(path("bad.tvlist"));
    EXPECT_EQ(rowCount(), 1);
    EXPECT_EQ(dialogs.texts(ShownDialog::Kind::Error),
              std::vector<QString>{qs("无法打开列表 ") + QString::fromStdString(path("bad.tvlist")) +
                                   qs("：\nline 3: \"source\" is not a string")});
}

TEST_F(ListFileWindowTest, NothingIsWrittenUnlessTheUserNamesAFile) {
    menuEntry(text::kSaveList)->trigger();  // an empty list: said, and no dialog
    EXPECT_EQ(dialogs.texts(ShownDialog::Kind::Message), std::vector<QString>{qs(text::kListEmpty)});
    add(path("in.bmp"), path("out"), "a", kBmpToJpg);
    dialogs.saveFileAnswers.push_back(std::nullopt);  // cancelled
    menuEntry(text::kSaveList)->trigger();
    dialogs.openFileAnswers.push_back(std::nullopt);
    menuEntry(text::kOpenList)->trigger();
    EXPECT_EQ(rowCount(), 1);
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden),
              (QStringList{"in.bmp", "in.ico"}));
}

// A list file dropped on the window or named on the command line is opened, among other files or alone.
TEST_F(ListFileWindowTest, DroppedOrNamedListsAreOpened) {
    saveJobListFile(path("one.TVLIST"),
                    {{path("in.bmp"), path("out"), "", "x", ConversionType::BmpToJpg, 80}});
    form->dropFiles({path("one.TVLIST")});
    waitForRows();
    ASSERT_EQ(rowCount(), 1);
    EXPECT_EQ(rowTexts(0)[3], "x");
    EXPECT_EQ(form->OriginalFileSourceCap->text(), "");  // not taken as the source

    form->openFiles({path("one.TVLIST"), path("in.ico")});
    waitForRows();
    ASSERT_EQ(rowCount(), 3);
    EXPECT_EQ(rowTexts(1)[3], "x");
    EXPECT_EQ(rowTexts(2)[1], "in.ico");
    EXPECT_TRUE(dialogs.shown.empty());
}

// A row whose type or folder no longer fits loads as it stands and fails with a typed row's message.
TEST_F(ListFileWindowTest, ARowThatNoLongerFitsFailsAsATypedRowWould) {
    writeFile(path("file-not-folder"), Bytes{1});
    struct Case {
        const char* fault;
        std::string targetFolder;
        int typeIndex;
    };
    const Case cases[] = {
        {"type", path("out"), kIcoToBmp},  // a BMP file as an icon
        {"folder", path("file-not-folder"), kBmpToJpg},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.fault);
        add(path("in.bmp"), c.targetFolder, "t", c.typeIndex);
        saveListAs(path("row.tvlist"));
        convert();
        const std::vector<QString> typed = dialogs.texts(ShownDialog::Kind::Error);
        ASSERT_EQ(typed.size(), 1u);
        form->ClearBtn->click();
        dialogs.shown.clear();

        openList(path("row.tvlist"));
        ASSERT_EQ(rowCount(), 1);
        convert();
        EXPECT_EQ(dialogs.texts(ShownDialog::Kind::Error), typed);
        form->ClearBtn->click();
        dialogs.shown.clear();
    }
}

// tarnvell-cli --list writes byte for byte what the window's run writes for the same list: every type, two
// rows with one target, a row whose source is an earlier row's target, a folder kept below the target
// folder, and a failing row that stops the run; with -k, what the window writes once the failing row is
// deleted and the rest run, or the window goes on past failures.
TEST_F(ListFileWindowTest, TheCommandLineRunsAListAsTheWindowDoes) {
    const std::string out = path("out");
    const std::vector<ListedJob> jobs = {
        {path("in.ico"), out, "", "icon", ConversionType::IcoToBmp, 0},
        {path("in.bmp"), out, "", "photo", ConversionType::BmpToJpg, 55},
        {out + "/photo.jpg", out, "", "back", ConversionType::JpgToBmp, 0},
        {path("in.bmp"), out, "", "same", ConversionType::BmpToTiff, 0},
        {out + "/back.bmp", out, "", "same", ConversionType::BmpToTiff, 0},  // replaces the row before's file
        {path("in.bmp"), out, "deep/er/", "nested", ConversionType::BmpToTiff, 0},
        {path("missing.bmp"), out, "", "fails", ConversionType::BmpToTiff, 0},
        {path("in.bmp"), out, "", "after", ConversionType::BmpToJpg, 90},
    };
    const std::string list = path("jobs.tvlist");
    saveJobListFile(list, jobs);

    openList(list);
    convert();
    ASSERT_EQ(dialogs.texts(ShownDialog::Kind::Error).size(), 1u);
    const auto windowStopped = filesBelow(out);
    EXPECT_EQ(windowStopped.size(), 5u);  // icon.bmp, photo.jpg, back.bmp, same.tif, deep/er/nested.tif
    form->ChangeList->selectRow(6);
    form->DelBtn->click();
    convert();
    const auto windowKeptGoing = filesBelow(out);
    ASSERT_EQ(windowKeptGoing.size(), 6u);

    std::filesystem::remove_all(out);
    EXPECT_EQ(runCli({"--list", QString::fromStdString(list), "-j", "3"}), 1);
    EXPECT_EQ(filesBelow(out), windowStopped);

    std::filesystem::remove_all(out);
    EXPECT_EQ(runCli({"--list", QString::fromStdString(list), "-k"}), 1);
    EXPECT_EQ(filesBelow(out), windowKeptGoing);

    // With 出错后继续 the window goes on past the failing row as -k does, and marks it.
    std::filesystem::remove_all(out);
    form->ClearBtn->click();
    openList(list);
    form->KeepGoingCheck->setChecked(true);
    dialogs.shown.clear();
    convert();
    EXPECT_EQ(filesBelow(out), windowKeptGoing);
    EXPECT_EQ(status(6), text::kFailed);
    EXPECT_EQ(dialogs.kinds(), std::vector<ShownDialog::Kind>{ShownDialog::Kind::Message});
}
