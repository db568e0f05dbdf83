#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QDropEvent>
#include <QFile>
#include <QLineEdit>
#include <QMimeData>
#include <QPushButton>
#include <QUrl>
#include <filesystem>
#include <functional>

#include "GuiTestSupport.h"
#include "convert/Conversions.h"
#include "imaging/io/Errors.h"
#include "imaging/io/Messages.h"
#include "main/JobListView.h"
#include "main/MainForm.h"
#include "main/PanelStatusBar.h"
#include "main/WindowTexts.h"

using namespace tarnvell;
using namespace tarnvell::test;
using Kind = ShownDialog::Kind;

namespace {

constexpr int kBmpToTiff = 3;

// "照片" in GBK, as an archive made on Chinese Windows names a file on Linux.
const std::string kPhotoGbk = "\xD5\xD5\xC6\xAC";

// Files that arrive together: dropped on the window, or named on the command line.
class ArrivalsTest : public ::testing::Test, public MainFormFixture {
protected:
    ArrivalsTest() { std::filesystem::create_directories(path("in")); }
    // QTemporaryDir cannot remove names that are not UTF-8.
    ~ArrivalsTest() override {
        std::error_code ignored;
        std::filesystem::remove_all(path("in"), ignored);
        std::filesystem::remove_all(path("out"), ignored);
    }

    // Writes the file, making the folders on its way.
    void put(const std::string& name, const std::vector<std::uint8_t>& bytes) const {
        std::filesystem::create_directories(std::filesystem::path(path(name)).parent_path());
        writeFile(path(name), bytes);
    }

    // A folder holding photo.bmp and the JPEG made from it, photo.jpg.
    void photoFolder() {
        writeFile(path("in/photo.bmp"), fixture("bmp/bits24.bmp"));
        runConversion(ConversionType::BmpToJpg, path("in/photo.bmp"), path("in/photo.jpg"), {75});
    }
    void setFolderBox(const std::string& folder) {
        form->TargetFileSourceCap->blockSignals(true);  // an empty folder box would start its own cycle
        form->TargetFileSourceCap->setText(QString::fromStdString(folder));
        form->TargetFileSourceCap->blockSignals(false);
    }
    // A drop of these names, as a file manager sends them: addresses with the bytes of each name
    // percent-encoded.
    void drop(const std::vector<std::string>& names) {
        QList<QUrl> urls;
        for (const std::string& name : names)
            urls << QUrl::fromEncoded("file://" + QByteArray::fromStdString(name).toPercentEncoding("/"));
        QMimeData data;
        data.setUrls(urls);
        const QPoint at(5, 5);
        QDragEnterEvent enter(at, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(form.get(), &enter);
        QDropEvent dropped(at, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(form.get(), &dropped);
        waitForRows();
    }
    std::string targetName(int row) const { return rowTexts(row)[3]; }
};

}  // namespace

// photo.bmp and photo.jpg side by side, with no target folder chosen: their targets would be each other.
// Whichever way the folder arrives, both originals stay, and each row writes a numbered file beside them.
TEST_F(ArrivalsTest, ThePhotoFolderKeepsBothOriginals) {
    photoFolder();
    const std::vector<std::uint8_t> bmp = readFile(path("in/photo.bmp")),
                                    jpg = readFile(path("in/photo.jpg"));
    for (const bool fromCommandLine : {false, true}) {
        SCOPED_TRACE(fromCommandLine ? "command line" : "drop");
        form->ClearBtn->click();
        std::filesystem::remove(path("in/photo (1).jpg"));
        std::filesystem::remove(path("in/photo (1).bmp"));
        setFolderBox("");
        if (fromCommandLine)
            form->openFiles({path("in")});
        else
            drop({path("in"), path("in/photo.bmp")});  // the folder, and one of its files again
        waitForRows();
        const int rows = fromCommandLine ? 2 : 3;
        ASSERT_EQ(rowCount(), rows) << (dialogs.shown.empty() ? "" : dialogs.shown[0].text.toStdString());
        EXPECT_EQ(targetName(0), "photo (1)");  // bmp转jpg: photo.jpg is there
        EXPECT_EQ(targetName(1), "photo (1)");  // jpg转bmp: photo.bmp is there
        if (!fromCommandLine) {
            EXPECT_EQ(targetName(2), "photo (2)");  // photo (1).jpg is row 0's
        }
        convert();
        EXPECT_TRUE(dialogs.shown.empty());
        EXPECT_EQ(readFile(path("in/photo.bmp")), bmp);
        EXPECT_EQ(readFile(path("in/photo.jpg")), jpg);
        EXPECT_TRUE(fileExists(path("in/photo (1).jpg")));
        EXPECT_TRUE(fileExists(path("in/photo (1).bmp")));
        for (int row = 0; row < rows; ++row)
            EXPECT_EQ(status(row), text::kConverted);
        std::filesystem::remove(path("in/photo (2).jpg"));
    }
}

// Files of one name from two folders into one target folder, and a file whose target a typed row already
// writes: each arrival gets a name of its own. A typed row replaces the file at its target, as typed.
TEST_F(ArrivalsTest, ArrivalsNeverShareATargetButTypedRowsReplace) {
    put("in/a/x.bmp", fixture("bmp/bits24.bmp"));
    put("in/b/x.bmp", fixture("bmp/bits24.bmp"));
    put("out/x.tif", {'o', 'l', 'd'});
    form->ChangeTypeInfo->setCurrentIndex(kBmpToTiff);
    add(path("in/a/x.bmp"), path("out"), "x", kBmpToTiff);  // typed: replaces out/x.tif
    add(path("in/a/x.bmp"), path("out"), "y", kBmpToTiff);
    drop({path("in/a/x.bmp"), path("in/b/x.bmp"), path("in/b/x.bmp")});
    ASSERT_EQ(rowCount(), 5);
    EXPECT_EQ(targetName(0), "x");
    EXPECT_EQ(targetName(1), "y");
    EXPECT_EQ(targetName(2), "x (1)");
    EXPECT_EQ(targetName(3), "x (2)");
    EXPECT_EQ(targetName(4), "x (3)");
    convert();
    EXPECT_NE(readFile(path("out/x.tif")), (std::vector<std::uint8_t>{'o', 'l', 'd'}));
    for (const char* name : {"x (1).tif", "x (2).tif", "x (3).tif"})
        EXPECT_TRUE(fileExists(path("out/") + name)) << name;
}

// A GBK-named file, dropped with another or named on the command line, is shown readably and converted
// under its real name; one GBK file dropped alone fills the boxes readably, and 添加文件 takes its real name.
TEST_F(ArrivalsTest, ANameThatIsNotUtf8IsShownReadablyAndConvertedUnderItsRealName) {
    const std::string source = path("in/" + kPhotoGbk + "/" + kPhotoGbk + ".bmp");
    put("in/" + kPhotoGbk + "/" + kPhotoGbk + ".bmp", fixture("bmp/bits24.bmp"));
    writeFile(path("in/other.bmp"), fixture("bmp/bits24.bmp"));
    form->ChangeTypeInfo->setCurrentIndex(kBmpToTiff);
    setFolderBox(path("out"));

    struct Case {
        const char* name;
        std::function<void()> arrive;
    };
    const Case cases[] = {
        {"drop",
         [&] {
             drop({source, path("in/other.bmp")});
         }},
        {"command line",
         [&] {
             form->openFiles({source});
             waitForRows();
             waitForRows();
         }},
        {"one file dropped, then 添加文件",
         [&] {
             drop({source});
             EXPECT_EQ(form->OriginalFileSourceCap->text(), QString::fromStdString(path("in/照片/照片.bmp")));
             EXPECT_EQ(form->TargetFileNameCap->text(), qs("照片"));
             form->AddBtn->click();
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        form->ClearBtn->click();
        std::filesystem::remove_all(path("out"));
        c.arrive();
        ASSERT_GE(rowCount(), 1);
        EXPECT_EQ(rowTexts(0)[0], path("in/照片/"));
        EXPECT_EQ(rowTexts(0)[1], "照片.bmp");
        EXPECT_EQ(rowTexts(0)[3], "照片");
        EXPECT_FALSE(rowTexts(0)[7].empty());  // measured under its real name
        convert();
        EXPECT_TRUE(dialogs.texts(Kind::Error).empty());
        EXPECT_EQ(status(0), text::kConverted);
        EXPECT_TRUE(fileExists(path("out/" + kPhotoGbk + ".tif")));
    }

    // The error box names a missing one readably as well.
    form->ClearBtn->click();
    form->openFiles({source});
    waitForRows();
    std::filesystem::remove(source);
    dialogs.shown.clear();
    convert();
    EXPECT_EQ(dialogs.texts(Kind::Error),
              std::vector<QString>{QString::fromStdString(
                  formatMessage(msg::FOpenError, path("in/照片/照片.bmp"), systemErrorText(ENOENT)) + ".")});
}

// Two rows with one target: the later one is marked when it is added and the status bar says whose file it
// replaces; deleting the earlier row takes the mark away. The run still leaves the later row's file.
TEST_F(ArrivalsTest, ASecondRowWithTheSameTargetIsMarked) {
    writeFile(path("in/a.bmp"), fixture("bmp/bits24.bmp"));
    writeFile(path("in/b.bmp"), fixture("bmp/bits24.bmp"));
    add(path("in/a.bmp"), path("out"), "same", kBmpToTiff);
    EXPECT_EQ(panel(1), "");
    add(path("in/b.bmp"), path("out"), "other", kBmpToTiff);
    add(path("in/b.bmp"), path("out") + "/../out", "same", kBmpToTiff);  // the same file, spelt otherwise
    EXPECT_EQ(panel(1), qs(text::kReplacesRow).arg(3).arg(1).toStdString());
    const JobModel& jobs = form->ChangeList->jobs();
    EXPECT_EQ(jobs.replacedRow(0), std::nullopt);
    EXPECT_EQ(jobs.replacedRow(1), std::nullopt);
    EXPECT_EQ(jobs.replacedRow(2), 0);
    for (int column = 0; column < JobModel::kColumnCount; ++column) {
        const bool targetColumn = column == 2 || column == 3;
        EXPECT_EQ(jobs.index(2, column).data(Qt::BackgroundRole).isValid(), targetColumn) << column;
        EXPECT_FALSE(jobs.index(0, column).data(Qt::BackgroundRole).isValid()) << column;
    }
    EXPECT_EQ(jobs.index(2, 3).data(Qt::ToolTipRole).toString(), qs(text::kReplacesRow).arg(3).arg(1));

    form->ChangeList->selectRow(0);
    form->DelBtn->click();
    EXPECT_EQ(jobs.replacedRow(1), std::nullopt);
    EXPECT_EQ(panel(1), qs(text::kRowsDeleted).arg(1).toStdString());  // the list changed: its word goes
}
