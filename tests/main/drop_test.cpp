#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QDropEvent>
#include <QLineEdit>
#include <QLocale>
#include <QMimeData>
#include <QPushButton>
#include <QSlider>
#include <QUrl>
#include <filesystem>

#include "GuiTestSupport.h"
#include "main/JobListView.h"
#include "main/MainForm.h"
#include "main/WindowTexts.h"

using namespace tarnvell;
using namespace tarnvell::test;
using Kind = ShownDialog::Kind;

namespace {

constexpr int kNoType = -1, kIcoToBmp = 0, kBmpToJpg = 1, kJpgToBmp = 2, kBmpToTiff = 3;

class DropTest : public ::testing::Test, public MainFormFixture {
protected:
    DropTest() {
        form->TargetFileSourceCap->setText("/out");
        EXPECT_TRUE(QDir(dir.path()).mkdir("folder"));
    }

    QUrl file(const std::string& name, std::size_t length = 100) {
        std::filesystem::create_directories(std::filesystem::path(path(name)).parent_path());
        writeFile(path(name), std::vector<std::uint8_t>(length, 0x42));
        return QUrl::fromLocalFile(QString::fromStdString(path(name)));
    }
    QUrl folder() const { return QUrl::fromLocalFile(QString::fromStdString(path("folder"))); }
    QUrl url(const std::string& name) const {
        return QUrl::fromLocalFile(QString::fromStdString(path(name)));
    }
    // The type, target folder and quality texts of a row.
    std::vector<std::string> typeFolderQuality(int row) const {
        const std::vector<std::string> texts = rowTexts(row);
        return {texts[5], texts[2], texts[6]};
    }
    void setFolderBox(const std::string& folder) {
        form->TargetFileSourceCap->blockSignals(true);  // an empty folder box would start its own cycle
        form->TargetFileSourceCap->setText(QString::fromStdString(folder));
        form->TargetFileSourceCap->blockSignals(false);
    }

    // A user dragging the URLs over the widget and dropping them there; whether the drag was welcomed. As
    // from a file manager, the drag carries the addresses as text too.
    static bool drop(QWidget* onto, const QList<QUrl>& urls) {
        QMimeData data;
        data.setUrls(urls);
        QStringList lines;
        for (const QUrl& url : urls)
            lines << url.toString();
        data.setText(lines.join('\n'));
        const QPoint at(5, 5);
        QDragEnterEvent enter(at, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(onto, &enter);
        QDragMoveEvent move(at, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(onto, &move);
        QDropEvent dropped(at, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(onto, &dropped);
        if (auto* window = dynamic_cast<TMainForm*>(onto->window())) {
            EXPECT_TRUE(waitForRowsOf(*window));
        }
        EXPECT_EQ(enter.isAccepted(), dropped.isAccepted());
        return enter.isAccepted();
    }
};

}  // namespace

// One file, from a drop mixed with a web address: the boxes fill as when the file is chosen with the
// source's "浏览", and the file-open dialog offers that file next time. Nothing is added, whatever the
// file's kind.
TEST_F(DropTest, OneFileFillsTheSourceAndTheTargetNameAsChoosingItDoes) {
    const QUrl photo = file("holiday.2024.png");
    form->TargetFileNameCap->setText("typed by the user");
    for (QWidget* onto : std::initializer_list<QWidget*>{form.get(), form->OriginalFileSourceCap}) {
        SCOPED_TRACE(onto->metaObject()->className());
        form->OriginalFileSourceCap->clear();
        EXPECT_TRUE(drop(onto, {QUrl("https://example.com/a.bmp"), photo}));
        EXPECT_EQ(form->OriginalFileSourceCap->text(), photo.toLocalFile());
        EXPECT_EQ(form->TargetFileNameCap->text(), "holiday.2024");
    }
    EXPECT_EQ(rowCount(), 0);
    EXPECT_EQ(panel(0), text::kWelcome);
    EXPECT_TRUE(dialogs.shown.empty());

    dialogs.openFileAnswers.push_back(std::nullopt);
    form->OriginalFileSourceBtn->click();
    ASSERT_EQ(dialogs.kinds(), std::vector<Kind>{Kind::OpenFile});
    EXPECT_EQ(dialogs.shown[0].request.fileName, photo.toLocalFile());
}

// Each file takes the selected type when that type reads its extension, otherwise the type that does;
// the target folder is the box's, or the file's own when the box is empty. Files that no type reads are
// passed over and named afterwards.
TEST_F(DropTest, EachFileTakesATypeThatReadsItAndTheRestAreNamed) {
    const QList<QUrl> mixed = {file("a.bmp"), file("b.BMP"), file("c.jpg"), file("d.jpeg"),
                               file("e.ico"), file("f.png"), file("g.txt")};
    const std::string own = dir.path().toStdString();
    struct Case {
        int selected;
        std::string folderBox;
        std::vector<std::vector<std::string>> rows;  // type, target folder, quality of a, b, c, d, e
    };
    const std::string jpg = "bmp转jpg", tiff = "bmp转tiff", toBmp = "jpg转bmp", ico = "ico转bmp";
    // What each file gets into a folder: its BMP files take `bmpType`, the others the type that reads them.
    const auto rowsInto = [&](const std::string& folder, const std::string& bmpType) {
        const std::string quality = bmpType == jpg ? "65" : "";
        return std::vector<std::vector<std::string>>{{bmpType, folder, quality},
                                                     {bmpType, folder, quality},
                                                     {toBmp, folder, ""},
                                                     {toBmp, folder, ""},
                                                     {ico, folder, ""}};
    };
    const Case cases[] = {
        {kNoType, "/out", rowsInto("/out", jpg)},     {kIcoToBmp, "/out", rowsInto("/out", jpg)},
        {kBmpToJpg, "/out", rowsInto("/out", jpg)},   {kJpgToBmp, "/out", rowsInto("/out", jpg)},
        {kBmpToTiff, "/out", rowsInto("/out", tiff)}, {kBmpToTiff, "", rowsInto(own, tiff)},
    };
    form->jpgTrackBar->setValue(65);
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.selected) + " into '" + c.folderBox + "'");
        form->ClearBtn->click();
        dialogs.shown.clear();
        form->ChangeTypeInfo->setCurrentIndex(c.selected);
        setFolderBox(c.folderBox);
        EXPECT_TRUE(drop(form.get(), mixed));
        ASSERT_EQ(rowCount(), 5);
        for (int row = 0; row < 5; ++row)
            EXPECT_EQ(typeFolderQuality(row), c.rows[static_cast<std::size_t>(row)]) << row;
        EXPECT_EQ(rowTexts(1)[1], "b.BMP");
        EXPECT_EQ(rowTexts(1)[3], "b");
        EXPECT_EQ(dialogs.texts(Kind::Message),
                  std::vector<QString>{qs(text::kFilesPassedOver) + "\n" + mixed[5].toLocalFile() + "\n" +
                                       mixed[6].toLocalFile()});
    }
    EXPECT_EQ(panel(0), "需转换的文件数：5");
}

// The passed-over message names the first ten files, one a line, and says how many more there were.
TEST_F(DropTest, ThePassedOverMessageNamesTheFirstTenFiles) {
    QList<QUrl> urls = {file("keep.bmp"), file(".bmp")};  // a name that is only an extension fits no type
    for (int i = 0; i < 12; ++i)
        urls << file("notes" + std::to_string(i) + ".txt");
    drop(form.get(), urls);
    EXPECT_EQ(rowCount(), 1);
    QStringList expected{qs(text::kFilesPassedOver)};
    for (qsizetype i = 1; i <= 10; ++i)
        expected << urls[i].toLocalFile();
    expected << qs(text::kMoreFilesPassedOver).arg(3);
    EXPECT_EQ(dialogs.texts(Kind::Message), std::vector<QString>{expected.join('\n')});
}

// A folder adds every file below it that a type reads, in byte order of their paths, each keeping its
// subfolder under the target folder; links to folders are not followed, links to files are taken, and its
// other files are no candidates, so they go unnamed.
TEST_F(DropTest, AFolderAddsTheFilesBelowItKeepingTheirSubfolders) {
    namespace fs = std::filesystem;
    const std::string root = path("folder");
    file("folder/b.bmp");
    file("folder/A.JPG");
    file("folder/sub/c.ico");
    file("folder/sub/deeper/d.jpeg");
    file("folder/sub/readme.txt");
    file("elsewhere/linked.bmp");
    file("single.bmp");
    fs::create_directory_symlink(path("elsewhere"), root + "/link-to-folder");
    fs::create_symlink(path("single.bmp"), root + "/link-to-file.bmp");
    form->ChangeTypeInfo->setCurrentIndex(kBmpToTiff);

    EXPECT_TRUE(drop(form.get(), {folder()}));  // a folder alone
    std::vector<std::vector<std::string>> rows;
    for (int row = 0; row < rowCount(); ++row)
        rows.push_back({rowTexts(row)[0] + rowTexts(row)[1], rowTexts(row)[2], rowTexts(row)[5]});
    EXPECT_EQ(rows, (std::vector<std::vector<std::string>>{
                        {root + "/A.JPG", "/out", "jpg转bmp"},
                        {root + "/b.bmp", "/out", "bmp转tiff"},
                        {root + "/link-to-file.bmp", "/out", "bmp转tiff"},
                        {root + "/sub/c.ico", "/out/sub", "ico转bmp"},
                        {root + "/sub/deeper/d.jpeg", "/out/sub/deeper", "jpg转bmp"},
                    }));
    EXPECT_TRUE(dialogs.shown.empty());

    // With the folder box empty, each file's target folder is its own.
    form->ClearBtn->click();
    setFolderBox("");
    drop(form.get(), {folder(), url("single.bmp")});
    ASSERT_EQ(rowCount(), 6);
    EXPECT_EQ(rowTexts(4)[2], root + "/sub/deeper");
    EXPECT_EQ(rowTexts(5)[2], dir.path().toStdString());
}

// Rows from a folder convert into the subfolders of the target folder, which the run makes.
TEST_F(DropTest, RowsFromAFolderConvertIntoSubfoldersThatTheRunMakes) {
    writeFile(path("folder/top.bmp"), fixture("bmp/bits24.bmp"));
    std::filesystem::create_directories(path("folder/sub/deeper"));
    writeFile(path("folder/sub/deeper/inner.bmp"), fixture("bmp/bits24.bmp"));
    form->ChangeTypeInfo->setCurrentIndex(kBmpToTiff);
    setFolderBox(path("out"));  // not there yet either
    drop(form.get(), {folder(), url("folder/top.bmp")});
    ASSERT_EQ(rowCount(), 3);
    convert();
    EXPECT_TRUE(dialogs.shown.empty());
    EXPECT_TRUE(fileExists(path("out/top.tif")));
    EXPECT_TRUE(fileExists(path("out/sub/deeper/inner.tif")));
    for (int row = 0; row < 3; ++row)
        EXPECT_EQ(status(row), text::kConverted);
}

// A file that is gone by the time it is measured gets its row without a size and the error box, as with
// "添加文件"; the files after it are still added.
TEST_F(DropTest, AFileThatCannotBeMeasuredDoesNotStopTheOthers) {
    form->ChangeTypeInfo->setCurrentIndex(kBmpToTiff);
    drop(form.get(), {file("a.bmp"), url("gone.bmp"), file("c.bmp")});
    ASSERT_EQ(rowCount(), 3);
    EXPECT_EQ(rowTexts(1)[7], "");
    EXPECT_EQ(rowTexts(2)[1], "c.bmp");
    EXPECT_EQ(rowTexts(2)[7], "0" + QLocale::system().decimalPoint().toStdString() + "1KB");
    ASSERT_EQ(dialogs.kinds(), std::vector<Kind>{Kind::Error});
    EXPECT_TRUE(dialogs.shown[0].text.contains("gone.bmp"));
}

// Addresses that are not local files alone: the drag is refused and a drop changes nothing.
TEST_F(DropTest, RemoteAddressesAloneAreRefused) {
    EXPECT_FALSE(drop(form.get(), {QUrl("https://example.com/a.bmp"), QUrl("ftp://example.com/b")}));
    EXPECT_TRUE(form->OriginalFileSourceCap->text().isEmpty());
    EXPECT_EQ(rowCount(), 0);
    EXPECT_TRUE(dialogs.shown.empty());
}

// The files named on the command line are added as dropped files are, relative ones from the current
// folder; one file is a row too ("Open with" on one file). A name that leads nowhere is named and adds no
// row.
TEST_F(DropTest, FilesNamedOnTheCommandLineAddRows) {
    file("a.bmp");
    file("b.jpg");
    const QString before = QDir::currentPath();
    ASSERT_TRUE(QDir::setCurrent(dir.path()));
    form->openFiles({"a.bmp", "./b.jpg"});
    waitForRows();
    QDir::setCurrent(before);
    ASSERT_EQ(rowCount(), 2);
    EXPECT_EQ(rowTexts(0)[0] + rowTexts(0)[1], path("a.bmp"));
    EXPECT_EQ(rowTexts(1)[0] + rowTexts(1)[1], path("b.jpg"));
    EXPECT_EQ(rowTexts(1)[5], "jpg转bmp");
    EXPECT_TRUE(dialogs.shown.empty());

    form->ClearBtn->click();
    form->openFiles({path("a.bmp")});
    waitForRows();
    ASSERT_EQ(rowCount(), 1);
    EXPECT_EQ(rowTexts(0)[0] + rowTexts(0)[1], path("a.bmp"));
    EXPECT_EQ(rowTexts(0)[5], "bmp转jpg");
    EXPECT_TRUE(form->OriginalFileSourceCap->text().isEmpty());

    form->ClearBtn->click();
    form->openFiles({path("missing.bmp"), path("a.bmp"), path("gone/")});
    waitForRows();
    ASSERT_EQ(rowCount(), 1);
    EXPECT_EQ(rowTexts(0)[1], "a.bmp");
    EXPECT_EQ(dialogs.texts(Kind::Message),
              std::vector<QString>{qs(text::kFilesMissing) + "\n" + url("missing.bmp").toLocalFile() + "\n" +
                                   url("gone/").toLocalFile()});
    EXPECT_EQ(dialogs.kinds(), std::vector<Kind>{Kind::Message});  // no error box, no row for them
}

// While a run lasts, the rows cannot change: a drop is taken and does nothing.
TEST_F(DropTest, ADropDuringARunChangesNothing) {
    for (int i = 0; i < 20; ++i)
        writeFile(path("r" + std::to_string(i) + ".bmp"), fixture("bmp/bits24.bmp"));
    form->ChangeTypeInfo->setCurrentIndex(kBmpToTiff);
    setFolderBox(path("out"));
    QList<QUrl> sources;
    for (int i = 0; i < 20; ++i)
        sources << url("r" + std::to_string(i) + ".bmp");
    drop(form.get(), sources);
    form->ChangeBtn->click();
    drop(form.get(), {file("late1.bmp"), file("late2.bmp")});
    drop(form->OriginalFileSourceCap, {file("late3.bmp")});
    EXPECT_EQ(rowCount(), 20);
    EXPECT_TRUE(form->OriginalFileSourceCap->text().isEmpty());
    EXPECT_TRUE(processEventsUntil([&] { return !form->converting(); }));
}
