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

#include "GuiTestSupport.h"
#include "main/JobListView.h"
#include "main/MainForm.h"
#include "main/WindowTexts.h"

using namespace tarnvell;
using namespace tarnvell::test;
using Kind = ShownDialog::Kind;

namespace {

constexpr int kBmpToJpg = 1, kBmpToTiff = 3;

class DropTest : public ::testing::Test, public MainFormFixture {
protected:
    DropTest() {
        form->TargetFileSourceCap->setText("/out");
        EXPECT_TRUE(QDir(dir.path()).mkdir("folder"));
    }

    QUrl file(const std::string& name, std::size_t length = 100) {
        writeFile(path(name), std::vector<std::uint8_t>(length, 0x42));
        return QUrl::fromLocalFile(QString::fromStdString(path(name)));
    }
    QUrl folder() const { return QUrl::fromLocalFile(QString::fromStdString(path("folder"))); }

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
        EXPECT_EQ(enter.isAccepted(), dropped.isAccepted());
        return enter.isAccepted();
    }
};

}  // namespace

// One file, from a drop mixed with a folder and a web address: the boxes fill as when the file is chosen
// with the source's "浏览", and the file-open dialog offers that file next time.
TEST_F(DropTest, OneFileFillsTheSourceAndTheTargetNameAsChoosingItDoes) {
    const QUrl photo = file("holiday.2024.bmp");
    form->TargetFileNameCap->setText("typed by the user");
    for (QWidget* onto : std::initializer_list<QWidget*>{form.get(), form->OriginalFileSourceCap}) {
        SCOPED_TRACE(onto->metaObject()->className());
        form->OriginalFileSourceCap->clear();
        EXPECT_TRUE(drop(onto, {QUrl("https://example.com/a.bmp"), folder(), photo}));
        EXPECT_EQ(form->OriginalFileSourceCap->text(), photo.toLocalFile());
        EXPECT_EQ(form->TargetFileNameCap->text(), "holiday.2024");
    }
    EXPECT_EQ(rowCount(), 0);
    EXPECT_EQ(panel(0), text::kWelcome);

    dialogs.openFileAnswers.push_back(std::nullopt);
    form->OriginalFileSourceBtn->click();
    ASSERT_EQ(dialogs.kinds(), std::vector<Kind>{Kind::OpenFile});
    EXPECT_EQ(dialogs.shown[0].request.fileName, photo.toLocalFile());
}

TEST_F(DropTest, SeveralFilesAddOneRowEachInTheOrderDropped) {
    form->TargetFileNameCap->setText("kept");
    form->OriginalFileSourceCap->setText("/kept.bmp");
    form->ChangeTypeInfo->setCurrentIndex(kBmpToJpg);
    form->jpgTrackBar->setValue(65);
    const QUrl b = file("b.bmp", 1536), a = file("a.photo.bmp", 1024), c = file("风景", 12345);
    EXPECT_TRUE(drop(form.get(), {b, folder(), a, QUrl("ftp://example.com/x.bmp"), c}));

    const std::string folderPart = dir.path().toStdString() + "/";
    const std::string point = QLocale::system().decimalPoint().toStdString();
    ASSERT_EQ(rowCount(), 3);
    EXPECT_EQ(rowTexts(0), (std::vector<std::string>{folderPart, "b.bmp", "/out", "b", "待转换", "bmp转jpg",
                                                     "65", "1" + point + "5KB"}));
    EXPECT_EQ(rowTexts(1), (std::vector<std::string>{folderPart, "a.photo.bmp", "/out", "a.photo", "待转换",
                                                     "bmp转jpg", "65", "1KB"}));
    EXPECT_EQ(rowTexts(2), (std::vector<std::string>{folderPart, "风景", "/out", "风景", "待转换", "bmp转jpg",
                                                     "65", "12" + point + "06KB"}));
    EXPECT_EQ(panel(0), "需转换的文件数：3");
    EXPECT_EQ(form->OriginalFileSourceCap->text(), "/kept.bmp");
    EXPECT_EQ(form->TargetFileNameCap->text(), "kept");
    EXPECT_TRUE(dialogs.shown.empty());

    // Without the JPEG type the quality stays empty; rows go after the ones already there.
    form->ChangeTypeInfo->setCurrentIndex(kBmpToTiff);
    drop(form.get(), {a, b});
    ASSERT_EQ(rowCount(), 5);
    EXPECT_EQ(rowTexts(3)[1], "a.photo.bmp");
    EXPECT_EQ(rowTexts(4)[5], "bmp转tiff");
    EXPECT_EQ(rowTexts(4)[6], "");
    EXPECT_EQ(panel(0), "需转换的文件数：5");
}

// The checks of "添加文件" for every file before any row is added: the first failing one shows its message
// once, and nothing is added.
TEST_F(DropTest, AMissingParameterShowsItsMessageOnceAndAddsNothing) {
    const QUrl a = file("a.bmp"), b = file("b.bmp"), onlyExtension = file(".bmp");
    struct Case {
        const char* name;
        const char* folder;
        int type;
        QList<QUrl> urls;
        const char* message;
    };
    const Case cases[] = {
        {"no target folder", "", kBmpToTiff, {a, b}, text::kFillParameters},
        {"no type", "/out", -1, {a, b}, text::kChooseType},
        {"neither", "", -1, {a, b}, text::kFillParameters},
        {"a file with no name before its extension",
         "/out",
         kBmpToTiff,
         {a, onlyExtension},
         text::kFillParameters},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        form->TargetFileSourceCap->blockSignals(true);  // an empty folder box would start its own cycle
        form->TargetFileSourceCap->setText(c.folder);
        form->TargetFileSourceCap->blockSignals(false);
        form->ChangeTypeInfo->setCurrentIndex(c.type);
        dialogs.shown.clear();
        drop(form.get(), c.urls);
        EXPECT_EQ(dialogs.kinds(), std::vector<Kind>{Kind::Message});
        EXPECT_EQ(dialogs.texts(Kind::Message), std::vector<QString>{qs(c.message)});
        EXPECT_EQ(rowCount(), 0);
        EXPECT_EQ(panel(0), text::kWelcome);
    }
}

// A file that is gone by the time it is measured gets its row without a size and the error box, as with
// "添加文件"; the files after it are still added.
TEST_F(DropTest, AFileThatCannotBeMeasuredDoesNotStopTheOthers) {
    form->ChangeTypeInfo->setCurrentIndex(kBmpToTiff);
    const QUrl gone = QUrl::fromLocalFile(QString::fromStdString(path("gone.bmp")));
    drop(form.get(), {file("a.bmp"), gone, file("c.bmp")});
    ASSERT_EQ(rowCount(), 3);
    EXPECT_EQ(form->ChangeList->subItemCount(1), 6);
    EXPECT_EQ(rowTexts(2)[1], "c.bmp");
    EXPECT_EQ(form->ChangeList->subItemCount(2), 7);
    ASSERT_EQ(dialogs.kinds(), std::vector<Kind>{Kind::Error});
    EXPECT_TRUE(dialogs.shown[0].text.contains("gone.bmp"));
}

// Only folders and addresses that are not local files: the drag is refused and a drop changes nothing.
TEST_F(DropTest, FoldersAndRemoteAddressesAloneAreRefused) {
    form->ChangeTypeInfo->setCurrentIndex(kBmpToTiff);
    EXPECT_FALSE(drop(form.get(), {folder(), QUrl("https://example.com/a.bmp")}));
    EXPECT_TRUE(form->OriginalFileSourceCap->text().isEmpty());
    EXPECT_TRUE(form->TargetFileNameCap->text().isEmpty());
    EXPECT_EQ(rowCount(), 0);
    EXPECT_TRUE(dialogs.shown.empty());
}
