/*
 * Drives the main window's job entry through its own controls and checks what the user would then
 * see. Scripted dialog answers go in before a click; afterwards the tests read the row texts, the
 * first status panel and the recorded dialogs. The fixture's form and dialogs live for a whole
 * test, so tables that loop over cases clear the recorded dialogs and count on from the rows
 * already there. One plain test checks the size text on its own, without a window.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QPushButton>
#include <QSlider>
#include <QtTest/QTest>
#include <cerrno>

#include "GuiTestSupport.h"
#include "imaging/io/Errors.h"
#include "imaging/io/Messages.h"
#include "main/JobListView.h"
#include "main/MainForm.h"
#include "main/PanelStatusBar.h"
#include "main/SizeText.h"
#include "main/WindowTexts.h"

using namespace tarnvell;
using namespace tarnvell::test;
using Kind = ShownDialog::Kind;

namespace {

// Rows show sizes with the system locale's separator, so expected sizes are built with this rather
// than a fixed dot.
std::string decimalPoint() {
    return QLocale::system().decimalPoint().toStdString();
}

// Positions in the ChangeTypeInfo box, which must follow the order of its entries; -1 stands for
// no choice made.
constexpr int kIcoToBmp = 0, kBmpToJpg = 1, kJpgToBmp = 2, kBmpToTiff = 3;

class JobEntryTest : public ::testing::Test, public MainFormFixture {
protected:
    // A source file of the given length in the scratch folder.
    std::string source(const std::string& name, std::size_t length = 100) {
        // The bytes are filler, not a real bitmap. Adding such a file still gives a row with a
        // size and no error box, so entry depends on the length and not on the content.
        writeFile(path(name), std::vector<std::uint8_t>(length, 0x42));
        return path(name);
    }
};

}  // namespace

// The size is the length divided by 1024, kept to two decimals with trailing zeros dropped. Exact
// halves show the rounding: 128 bytes are 0.125 and go down to the even 0.12, while 384 bytes are
// 0.375 and go up to the even 0.38.
TEST(SizeText, KilobytesRoundedToHundredthsHalfToEven) {
    struct Case {
        std::int64_t length;
        const char* text;
    };
    // Neighbouring lengths pin the rounding edges: 5 bytes are 0.0049 and vanish, 6 are 0.0059 and
    // give 0.01; 1018 are 0.994 and stay 0.99, 1019 are 0.995 and a little more, so they reach 1.
    // The two largest lengths do not fit in 32 bits.
    const Case cases[] = {
        {0, "0KB"},
        {5, "0KB"},
        {6, "0.01KB"},
        {100, "0.1KB"},
        {128, "0.12KB"},
        {384, "0.38KB"},
        {1024, "1KB"},
        {1536, "1.5KB"},
        {12345, "12.06KB"},
        {1048576, "1024KB"},
        {1019, "1KB"},
        {1018, "0.99KB"},
        {5632, "5.5KB"},
        {1024000, "1000KB"},
        {4294967296, "4194304KB"},
        {1099511627781, "1073741824KB"},  // 0.49 of a hundredth over: dropped
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.length);
        EXPECT_EQ(sizeText(c.length, "."), c.text);
    }
    // The separator is the caller's, and it appears only when decimals remain: 2048 is exactly 2
    // and has none.
    EXPECT_EQ(sizeText(12345, ","), "12,06KB");
    EXPECT_EQ(sizeText(1536, ","), "1,5KB");
    EXPECT_EQ(sizeText(2048, ","), "2KB");
}

TEST_F(JobEntryTest, EachMissingParameterShowsOneMessageAndAddsNothing) {
    const std::string file = source("a.bmp");
    struct Case {
        const char* name;
        std::string source, folder, targetName;
        int type;
        const char* message;
    };
    // Each later case leaves out one thing. The first leaves out everything and still expects the
    // fill-in message, so missing texts are reported ahead of a missing type.
    const Case cases[] = {
        {"everything missing", "", "", "", -1, text::kFillParameters},
        {"no source", "", "/out", "a", kBmpToTiff, text::kFillParameters},
        {"no target folder", file, "", "a", kBmpToTiff, text::kFillParameters},
        {"no target name", file, "/out", "", kBmpToTiff, text::kFillParameters},
        {"no type", file, "/out", "a", -1, text::kChooseType},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The recorded dialogs outlast a case; without this, the single message expected below
        // would be counted together with earlier ones.
        dialogs.shown.clear();
        form->TargetFileSourceCap->blockSignals(true);  // this table is about Add, not the empty-folder cycle
        add(c.source, c.folder, c.targetName, c.type);
        form->TargetFileSourceCap->blockSignals(false);
        EXPECT_EQ(dialogs.kinds(), std::vector<Kind>{Kind::Message});
        EXPECT_EQ(dialogs.texts(Kind::Message), std::vector<QString>{qs(c.message)});
        EXPECT_EQ(rowCount(), 0);
        // A refused job must leave the welcome text alone, as the panel turns to the file count
        // once a row is added.
        EXPECT_EQ(panel(0), text::kWelcome);
    }
}

TEST_F(JobEntryTest, ARowHoldsItsEightTextsForEachType) {
    const std::string file = source("photo.bmp", 12345);
    // 12345 / 1024 is 12.0557, which rounds to 12.06.
    const std::string size = "12" + decimalPoint() + "06KB";
    // The row shows the source's folder with its closing slash, while the target folder stays as
    // it was typed.
    const std::string folder = dir.path().toStdString() + "/";
    struct Case {
        int type;
        const char* typeText;
        const char* quality;
    };
    const Case cases[] = {
        {kIcoToBmp, "ico转bmp", ""},
        {kBmpToJpg, "bmp转jpg", "80"},  // the track bar was never moved: its position, not the label's text
        {kJpgToBmp, "jpg转bmp", ""},
        {kBmpToTiff, "bmp转tiff", ""},
    };
    // Rows pile up from case to case, so this is both the index of the next row and the number
    // already there.
    int row = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.typeText);
        add(file, "/目标 folder", "结果", c.type);
        ASSERT_EQ(rowCount(), row + 1);
        EXPECT_EQ(rowTexts(row), (std::vector<std::string>{folder, "photo.bmp", "/目标 folder", "结果",
                                                           "待转换", c.typeText, c.quality, size}));
        EXPECT_EQ(panel(0), "需转换的文件数：" + std::to_string(row + 1));
        ++row;
    }
    // The label still shows no number although the bmp转jpg row took 80: the quality comes from the
    // track bar, not from this text.
    EXPECT_EQ(form->jpgPro->text(), qs(text::kQuality));
    EXPECT_TRUE(dialogs.shown.empty());

    // Blanks count as filled, and the same job twice gives two identical rows.
    add(file, "/out", "  ", kBmpToTiff);
    add(file, "/out", "  ", kBmpToTiff);
    // Four rows from the table and the two just added, which are therefore rows 4 and 5.
    ASSERT_EQ(rowCount(), 6);
    EXPECT_EQ(rowTexts(4)[3], "  ");
    EXPECT_EQ(rowTexts(4), rowTexts(5));
}

TEST_F(JobEntryTest, QualityIsShownAndTakenOnlyForBmpToJpg) {
    const std::string file = source("a.bmp");
    form->ChangeTypeInfo->setCurrentIndex(kBmpToJpg);
    EXPECT_FALSE(form->jpgTrackBar->isHidden());
    EXPECT_FALSE(form->jpgPro->isHidden());
    EXPECT_EQ(form->jpgPro->text(), qs(text::kQuality));  // no value until the track bar moves

    form->jpgTrackBar->setValue(55);
    EXPECT_EQ(form->jpgPro->text(), qs("压缩比：55%"));
    form->jpgTrackBar->setValue(100);
    EXPECT_EQ(form->jpgPro->text(), qs("压缩比：100%"));
    EXPECT_GE(form->jpgPro->width(), form->jpgPro->sizeHint().width());  // the label grows with its text
    // Back to 55, neither the starting 80 nor the 100 just shown, so that the later checks can
    // tell a kept value from a reset one.
    form->jpgTrackBar->setValue(55);

    form->ChangeTypeInfo->setCurrentIndex(kIcoToBmp);
    EXPECT_TRUE(form->jpgTrackBar->isHidden());
    EXPECT_TRUE(form->jpgPro->isHidden());
    add(file, "/out", "a", kIcoToBmp);
    form->ChangeTypeInfo->setCurrentIndex(kBmpToTiff);
    EXPECT_TRUE(form->jpgTrackBar->isHidden());

    form->ChangeTypeInfo->setCurrentIndex(kBmpToJpg);
    EXPECT_FALSE(form->jpgTrackBar->isHidden());
    EXPECT_EQ(form->jpgTrackBar->value(), 55);  // kept while hidden
    add(file, "/out", "a", kBmpToJpg);

    ASSERT_EQ(rowCount(), 2);
    // Column 6 is the quality. The track bar stood at 55 when this ico转bmp row was added, yet none
    // of it may reach the row.
    EXPECT_EQ(rowTexts(0)[6], "");
    EXPECT_EQ(rowTexts(1)[6], "55");
}

TEST_F(JobEntryTest, ChoosingTheSourceFillsTheSourceBoxAndTheNameWithoutTheLastExtension) {
    struct Case {
        const char* chosen;
        const char* name;
    };
    // Only a dot in the last path component counts, and only the last such dot:
    // "holiday.2024.final.bmp" loses ".bmp" alone. In "/pics/.bmp" that dot is the first
    // character, so the name becomes empty.
    const Case cases[] = {
        {"/pics/holiday.2024.final.bmp", "holiday.2024.final"},
        {"/pics/README", "README"},
        {"/pics/.bmp", ""},
        {"/pics.d/noext", "noext"},  // a dot in a folder name is no extension
        {"/图片/照片.jpg", "照片"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.chosen);
        // A name already typed must be replaced by the choice, even when the new name is empty.
        form->TargetFileNameCap->setText("typed by the user");
        dialogs.openFileAnswers.push_back(OpenFileAnswer{qs(c.chosen), 1});
        form->OriginalFileSourceBtn->click();
        EXPECT_EQ(form->OriginalFileSourceCap->text(), qs(c.chosen));
        EXPECT_EQ(form->TargetFileNameCap->text(), qs(c.name));
    }

    // Cancelling changes nothing.
    dialogs.openFileAnswers.push_back(std::nullopt);
    // An empty optional is the cancelled dialog; both boxes keep the values from the table's last
    // case.
    form->OriginalFileSourceBtn->click();
    EXPECT_EQ(form->OriginalFileSourceCap->text(), qs("/图片/照片.jpg"));
    EXPECT_EQ(form->TargetFileNameCap->text(), qs("照片"));
}

TEST_F(JobEntryTest, TheFileDialogOffersTheSevenFiltersAndRemembersTheLastChoice) {
    // The first dialog answers with a file and filter 6, the second is cancelled. Only the
    // requests matter here: the second must open with what the first returned.
    dialogs.openFileAnswers.push_back(OpenFileAnswer{"/pics/a.ico", 6});
    dialogs.openFileAnswers.push_back(std::nullopt);
    form->OriginalFileSourceBtn->click();
    form->OriginalFileSourceBtn->click();
    ASSERT_EQ(dialogs.shown.size(), 2u);

    const OpenFileRequest& first = dialogs.shown[0].request;
    ASSERT_EQ(first.filters.size(), 7u);
    const char* descriptions[] = {"All (*.gif;*.jpg;*.jpeg;*.bmp;*.ico*.tif)",
                                  "GIF Image (*.gif)",
                                  "JPEG Image File (*.jpg)",
                                  "JPEG Image File (*.jpeg)",
                                  "Bitmaps (*.bmp)",
                                  "Icons (*.ico)",
                                  "TIFF(*.tif;*.tiff)"};
    const char* patterns[] = {
        "*.gif;*.jpg;*.jpeg;*.bmp;*.ico;*.tif", "*.gif", "*.jpg", "*.jpeg", "*.bmp", "*.ico", "*.tif;*.tiff"};
    // The texts are C strings, so they are compared by content; EXPECT_EQ would compare the
    // pointers.
    for (std::size_t i = 0; i < 7; ++i) {
        EXPECT_STREQ(first.filters[i].description, descriptions[i]);
        EXPECT_STREQ(first.filters[i].patterns, patterns[i]);
    }
    EXPECT_EQ(first.filterIndex, 1);
    EXPECT_TRUE(first.fileName.isEmpty());

    const OpenFileRequest& second = dialogs.shown[1].request;
    EXPECT_EQ(second.filterIndex, 6);
    EXPECT_EQ(second.fileName, "/pics/a.ico");
}

// What the user sees in the source box is what is added, also when it was typed by hand.
TEST_F(JobEntryTest, AddTakesTheSourceFromTheSourceBox) {
    // The two lengths differ so that the size column tells which file was read: 1024 bytes would
    // show 1KB, 1536 show 1.5KB.
    const std::string chosen = source("chosen.bmp", 1024);
    const std::string typed = source("typed.bmp", 1536);
    dialogs.openFileAnswers.push_back(OpenFileAnswer{QString::fromStdString(chosen), 1});
    form->OriginalFileSourceBtn->click();
    form->OriginalFileSourceCap->setText(QString::fromStdString(typed));
    form->TargetFileSourceCap->setText("/out");
    form->ChangeTypeInfo->setCurrentIndex(kBmpToTiff);
    form->AddBtn->click();

    ASSERT_EQ(rowCount(), 1);
    EXPECT_EQ(rowTexts(0)[0], dir.path().toStdString() + "/");
    EXPECT_EQ(rowTexts(0)[1], "typed.bmp");
    EXPECT_EQ(rowTexts(0)[3], "chosen");  // the name box still holds what choosing the file proposed
    EXPECT_EQ(rowTexts(0)[7], "1" + decimalPoint() + "5KB");
}

// A failed open does not refuse the job: the row is added with an empty size, it counts in the
// panel, and one error box names the file.
TEST_F(JobEntryTest, ASourceThatCannotBeOpenedGivesARowWithoutSizeAndTheErrorBox) {
    struct Case {
        std::string typed;
        std::string absolute;
        int error;
        std::string caption, name;
    };
    // The relative case shows that the row keeps the folder as typed, "relative/", while the error
    // box gives the full path under the current folder.
    const std::string cwd = QDir::currentPath().toStdString();
    // A folder given as the source exists but cannot be read as a file, hence EISDIR rather than
    // ENOENT.
    ASSERT_TRUE(QDir(dir.path()).mkdir("folder"));
    const Case cases[] = {
        {path("gone.bmp"), path("gone.bmp"), ENOENT, dir.path().toStdString() + "/", "gone.bmp"},
        {"relative/gone.bmp", cwd + "/relative/gone.bmp", ENOENT, "relative/", "gone.bmp"},
        {path("folder"), path("folder"), EISDIR, dir.path().toStdString() + "/", "folder"},
    };
    int row = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.typed);
        dialogs.shown.clear();
        add(c.typed, "/out", "x", kBmpToTiff);
        ASSERT_EQ(rowCount(), row + 1);
        EXPECT_EQ(rowTexts(row),
                  (std::vector<std::string>{c.caption, c.name, "/out", "x", "待转换", "bmp转tiff", "", ""}));
        EXPECT_EQ(form->ChangeList->subItem(row, 6), "");
        // "...No such file or directory" ends in a letter: the box adds a full stop.
        ASSERT_EQ(dialogs.kinds(), std::vector<Kind>{Kind::Error});
        EXPECT_EQ(dialogs.shown[0].text.toStdString(),
                  formatMessage(msg::FOpenError, c.absolute, systemErrorText(c.error)) + ".");
        EXPECT_EQ(panel(0), "需转换的文件数：" + std::to_string(row + 1));
        ++row;
    }
}

TEST_F(JobEntryTest, DeleteAndClearRemoveRowsAndRecount) {
    for (const char* name : {"a.bmp", "b.bmp", "c.bmp"})
        add(source(name), "/out", name, kBmpToTiff);
    ASSERT_EQ(rowCount(), 3);

    // Whatever selection adding the rows left is dropped, so that the first press finds none.
    form->ChangeList->clearSelection();
    // A marker text: any rewriting of the panel would replace it, so finding it again proves that
    // the press did nothing.
    form->StatusBar->setPanelText(0, "unchanged");
    form->DelBtn->click();  // nothing selected: nothing happens
    EXPECT_EQ(rowCount(), 3);
    EXPECT_EQ(panel(0), "unchanged");

    form->ChangeList->selectRow(1);  // selecting reports a change: the panel is rewritten
    EXPECT_EQ(panel(0), "需转换的文件数：3");
    form->DelBtn->click();
    ASSERT_EQ(rowCount(), 2);
    EXPECT_EQ(rowTexts(0)[1], "a.bmp");
    EXPECT_EQ(rowTexts(1)[1], "c.bmp");
    EXPECT_EQ(panel(0), "需转换的文件数：2");

    // No row takes the deleted one's selection, after it or (for the last row) before it: a second press
    // deletes nothing.
    EXPECT_EQ(form->ChangeList->selectedIndex(), -1);
    form->DelBtn->click();
    EXPECT_EQ(rowCount(), 2);
    // Two rows are left, so row 1 is the last one and no row after it could take over the
    // selection.
    form->ChangeList->selectRow(1);
    form->DelBtn->click();
    ASSERT_EQ(rowCount(), 1);
    EXPECT_EQ(rowTexts(0)[1], "a.bmp");
    EXPECT_EQ(form->ChangeList->selectedIndex(), -1);
    form->DelBtn->click();
    EXPECT_EQ(rowCount(), 1);
    EXPECT_EQ(panel(0), "需转换的文件数：1");

    form->ClearBtn->click();
    EXPECT_EQ(rowCount(), 0);
    EXPECT_EQ(panel(0), "需转换的文件数：0");
    form->StatusBar->setPanelText(0, "unchanged");
    form->ClearBtn->click();  // an empty list: nothing happens
    EXPECT_EQ(panel(0), "unchanged");
    EXPECT_TRUE(dialogs.shown.empty());
}

// An empty answer empties the box, which brings the message and a second browser. A second empty
// answer ends the cycle instead of asking again.
TEST_F(JobEntryTest, EmptyTargetFolderAsksOnceThenOpensTheBrowserAgain) {
    const QString title = qs(text::kChooseFolderTitle);
    const QString message = qs(text::kEmptyTargetFolder);
    struct Case {
        const char* name;
        std::vector<QString> answers;
        QString finalText;
        std::vector<Kind> kinds;
    };
    const Case cases[] = {
        {"a folder at once", {"/chosen"}, "/chosen", {Kind::Folder}},
        {"cancel twice", {"", ""}, "", {Kind::Folder, Kind::Message, Kind::Folder}},
        {"cancel, then choose", {"", "/second"}, "/second", {Kind::Folder, Kind::Message, Kind::Folder}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The box has to hold something first: a QLineEdit signals textChanged only when its text
        // differs, and an already empty box would not change on an empty answer. The recorded
        // dialogs are cleared after this, so only the click's own are compared.
        form->TargetFileSourceCap->setText("/data");
        dialogs.shown.clear();
        dialogs.folderAnswers.assign(c.answers.begin(), c.answers.end());
        form->TargetFileSourceBtn->click();
        EXPECT_EQ(form->TargetFileSourceCap->text(), c.finalText);
        EXPECT_EQ(dialogs.kinds(), c.kinds);
        for (const QString& shownTitle : dialogs.texts(Kind::Folder))
            EXPECT_EQ(shownTitle, title);
        for (const QString& shownMessage : dialogs.texts(Kind::Message))
            EXPECT_EQ(shownMessage, message);
        // Every scripted answer was used, so no expected browser was left out.
        EXPECT_TRUE(dialogs.folderAnswers.empty());
    }

    // Deleting the folder's text by keyboard starts the same cycle.
    form->TargetFileSourceCap->setText("/data");
    dialogs.shown.clear();
    dialogs.folderAnswers = {""};
    form->TargetFileSourceCap->selectAll();
    // With everything selected, one del() empties the box. No browser comes before the message
    // here, since the cycle starts from the text and not from the button.
    form->TargetFileSourceCap->del();
    EXPECT_EQ(dialogs.kinds(), (std::vector<Kind>{Kind::Message, Kind::Folder}));
    EXPECT_EQ(form->TargetFileSourceCap->text(), "");
}

// The Delete key on the list does what "删除文件" does: it removes the selected row, and nothing without one.
TEST_F(JobEntryTest, TheDeleteKeyRemovesTheSelectedRow) {
    for (const char* name : {"a.bmp", "b.bmp", "c.bmp"})
        add(source(name), "/out", name, kBmpToTiff);
    form->show();
    // The key goes to the widget with the focus, so the window is made active and the list focused
    // before a row is selected.
    QApplication::setActiveWindow(form.get());
    ASSERT_TRUE(QTest::qWaitForWindowActive(form.get()));
    form->ChangeList->setFocus();
    form->ChangeList->selectRow(1);
    QTest::keyClick(form->ChangeList, Qt::Key_Delete);
    ASSERT_EQ(rowCount(), 2);
    EXPECT_EQ(rowTexts(1)[1], "c.bmp");
    EXPECT_EQ(panel(0), "需转换的文件数：2");
    QTest::keyClick(form->ChangeList, Qt::Key_Delete);  // no row is selected now
    EXPECT_EQ(rowCount(), 2);
}

// The folder browser opens at the folder in the box when that folder exists, otherwise at home.
TEST_F(JobEntryTest, TheFolderBrowserOpensAtTheFolderInTheBox) {
    const QString existing = dir.path();
    struct Case {
        QString box, start;
    };
    // The scratch folder exists; a name under it that was never created must fall back to the home
    // folder.
    const Case cases[] = {{existing, existing}, {existing + "/not-there", QDir::homePath()}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.box.toStdString());
        form->TargetFileSourceCap->setText(c.box);
        dialogs.shown.clear();
        // A real folder name as the answer keeps this to one dialog; an empty one would start the
        // message and the second browser.
        dialogs.folderAnswers = {"/chosen"};
        form->TargetFileSourceBtn->click();
        ASSERT_EQ(dialogs.kinds(), std::vector<Kind>{Kind::Folder});
        EXPECT_EQ(dialogs.shown[0].startFolder, c.start);
    }
}
