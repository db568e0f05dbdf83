/*
 * Runs conversion jobs through the main window and checks row statuses, recorded dialogs, status
 * bar text and the files on disk. Each test starts from the sources and the "out" folder that the
 * fixture's constructor prepares, adds its rows, calls run() and compares. Adding a row whose
 * source is absent already records an error dialog, so tests with such rows clear dialogs.shown
 * before running; what remains then belongs to the run. Statuses persist between runs of one test,
 * which is how skipping and retrying become visible.
 */
#include <gtest/gtest.h>

#include <QDir>
#include <QPushButton>
#include <cerrno>
#include <cstdio>

#include "GuiTestSupport.h"
#include "imaging/io/Errors.h"
#include "imaging/io/Messages.h"
#include "main/JobListView.h"
#include "main/MainForm.h"
#include "main/WindowTexts.h"

using namespace tarnvell;
using namespace tarnvell::test;

namespace {

// Conversion types as add() takes them. They are positions in the window's type box, so a change
// to its order has to be repeated here.
constexpr int kIcoToBmp = 0, kBmpToJpg = 1, kJpgToBmp = 2, kBmpToTiff = 3;

class ConversionRunTest : public ::testing::Test, public MainFormFixture {
protected:
    ConversionRunTest() {
        writeFile(path("in.bmp"), fixture("bmp/bits24.bmp"));
        writeFile(path("in.ico"), fixture("icons/imagemagick_gradient.ico"));
        QDir(dir.path()).mkdir("out");
    }

    std::string out() const { return path("out"); }
    std::string outFile(const std::string& name) const { return out() + "/" + name; }
    void run() { convert(); }
    // Statuses from the top row down. Comparing the whole vector checks the number of rows as well
    // as their texts.
    std::vector<std::string> statuses() const {
        std::vector<std::string> all;
        for (int row = 0; row < rowCount(); ++row)
            all.push_back(status(row));
        return all;
    }
    // The first count bytes of a file, enough to recognise its format. A shorter file gives a
    // shorter string instead of a read past its end, so the comparison fails cleanly.
    static std::string startOf(const std::string& file, std::size_t count) {
        const std::vector<std::uint8_t> bytes = readFile(file);
        return std::string(bytes.begin(),
                           bytes.begin() + static_cast<std::ptrdiff_t>(std::min(count, bytes.size())));
    }
};

const std::string kPending = text::kPending;
const std::string kConverted = text::kConverted;
const std::string kFailed = text::kFailed;

}  // namespace

// One row for each type. The third row's source is the second row's target, so the test passes
// only if rows are converted one after another from the top.
TEST_F(ConversionRunTest, EveryTypeWritesItsFileInListOrder) {
    add(path("in.ico"), out(), "from-icon", kIcoToBmp);
    add(path("in.bmp"), out(), "photo", kBmpToJpg);
    add(outFile("photo.jpg"), out(), "back", kJpgToBmp);  // reads what the row before it wrote
    add(path("in.bmp"), out(), "scan", kBmpToTiff);
    ASSERT_EQ(dialogs.texts(ShownDialog::Kind::Error).size(), 1u);  // photo.jpg did not exist when added
    dialogs.shown.clear();

    run();
    EXPECT_TRUE(dialogs.shown.empty());
    EXPECT_EQ(statuses(), std::vector<std::string>(4, kConverted));
    EXPECT_EQ(startOf(outFile("from-icon.bmp"), 2), "BM");
    EXPECT_EQ(startOf(outFile("photo.jpg"), 3), "\xFF\xD8\xFF");
    EXPECT_EQ(startOf(outFile("back.bmp"), 2), "BM");
    // The length is given because the signature ends in a zero byte: built from the literal alone,
    // the string would stop after three characters and never equal the four read.
    EXPECT_EQ(startOf(outFile("scan.tif"), 4), std::string("II*\0", 4));
    EXPECT_EQ(panel(0), "需转换的文件数：0");  // none left pending
}

TEST_F(ConversionRunTest, ConvertedRowsAreSkipped) {
    add(path("in.bmp"), out(), "a", kBmpToTiff);
    add(path("in.bmp"), out(), "c", kBmpToTiff);

    run();
    EXPECT_TRUE(dialogs.shown.empty());
    EXPECT_EQ(statuses(), (std::vector<std::string>{kConverted, kConverted}));
    EXPECT_TRUE(fileExists(outFile("c.tif")));

    // Converted rows are not touched again: their sources may be gone and their files deleted.
    std::remove(path("in.bmp").c_str());
    // With its source and its file both gone, a row that was converted again would show itself,
    // either by an error dialog and a changed status or by a.tif reappearing.
    std::remove(outFile("a.tif").c_str());
    run();
    EXPECT_TRUE(dialogs.shown.empty());
    EXPECT_EQ(statuses(), (std::vector<std::string>{kConverted, kConverted}));
    EXPECT_FALSE(fileExists(outFile("a.tif")));
}

// The list here has no rows at all; the fully converted case is the second run of the test above.
TEST_F(ConversionRunTest, AnEmptyOrFullyConvertedListDoesNothingVisible) {
    run();
    EXPECT_TRUE(dialogs.shown.empty());
    EXPECT_EQ(panel(0), text::kWelcome);
}

// The first failure ends the run: rows before it stay converted, it shows 失败 and the rows after it stay
// pending, and the next run retries exactly those.
TEST_F(ConversionRunTest, SecondOfThreeFailsThenASecondRunConvertsTheRest) {
    const std::string missing = path("later.bmp");
    add(path("in.bmp"), out(), "one", kBmpToTiff);
    add(missing, out(), "two", kBmpToJpg);  // not there yet: the row has no size
    add(path("in.bmp"), out(), "three", kBmpToTiff);
    ASSERT_EQ(rowCount(), 3);
    EXPECT_EQ(rowTexts(1)[7], "");
    dialogs.shown.clear();

    run();
    EXPECT_EQ(statuses(), (std::vector<std::string>{kConverted, kFailed, kPending}));
    EXPECT_EQ(dialogs.texts(ShownDialog::Kind::Error),
              std::vector<QString>{QString::fromStdString(
                  formatMessage(msg::FOpenError, missing, systemErrorText(ENOENT)) + ".")});
    EXPECT_TRUE(fileExists(outFile("one.tif")));
    EXPECT_FALSE(fileExists(outFile("two.jpg")));
    EXPECT_FALSE(fileExists(outFile("three.tif")));

    dialogs.shown.clear();
    // Now the failed row can succeed. The second run has to pick up both the failed row and the
    // pending one behind it.
    writeFile(missing, fixture("bmp/bits24.bmp"));
    // Without this, the file left by the first run would hide whether row 0 had been converted
    // again.
    std::remove(outFile("one.tif").c_str());
    run();
    EXPECT_TRUE(dialogs.shown.empty());
    EXPECT_EQ(statuses(), std::vector<std::string>(3, kConverted));
    EXPECT_FALSE(fileExists(outFile("one.tif")));  // converted before: skipped
    EXPECT_TRUE(fileExists(outFile("two.jpg")));
    EXPECT_TRUE(fileExists(outFile("three.tif")));
}

TEST_F(ConversionRunTest, AFailingRowShowsItsMessageAndIsMarkedFailed) {
    struct Case {
        const char* name;
        std::string source, folder;
        int type;
        std::string message;
    };
    // in.bmp is a regular file, so nothing can be created below it. The system reports ENOTDIR,
    // and the expected message names the target file, not the folder.
    const std::string underAFile = path("in.bmp/sub");  // a folder that cannot be made
    const Case cases[] = {
        {"source missing", path("absent.bmp"), out(), kBmpToTiff,
         formatMessage(msg::FOpenError, path("absent.bmp"), systemErrorText(ENOENT)) + "."},
        {"target folder cannot be made", path("in.bmp"), underAFile, kBmpToTiff,
         formatMessage(msg::FCreateError, underAFile + "/x.tif", systemErrorText(ENOTDIR)) + "."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Empties the list so that each case's row is row 0 and the pending count of 1 is its own.
        form->ClearBtn->click();
        add(c.source, c.folder, "x", c.type);
        dialogs.shown.clear();
        run();
        // Comparing with a one-element vector also proves that the failure is reported just once.
        EXPECT_EQ(dialogs.texts(ShownDialog::Kind::Error),
                  std::vector<QString>{QString::fromStdString(c.message)});
        EXPECT_EQ(status(0), kFailed);
        EXPECT_EQ(panel(0), "需转换的文件数：1");  // a failed row is pending
    }
}

// An empty source is no picture: its row fails with the message and leaves no target, nor replaces one.
TEST_F(ConversionRunTest, AnEmptySourceRowFailsAndLeavesNoTarget) {
    writeFile(path("empty.bmp"), {});
    for (const int type : {kBmpToJpg, kBmpToTiff}) {
        SCOPED_TRACE(type);
        const std::string target = outFile(type == kBmpToJpg ? "x.jpg" : "x.tif");
        // The order matters: the first pass needs the target to be absent, and the second creates
        // it. Each type has its own target name, so x.tif does not exist yet when the TIFF type
        // starts.
        for (const bool existed : {false, true}) {
            if (existed) writeFile(target, {'o', 'l', 'd'});
            form->ClearBtn->click();
            add(path("empty.bmp"), out(), "x", type);
            dialogs.shown.clear();
            run();
            EXPECT_EQ(dialogs.texts(ShownDialog::Kind::Error),
                      std::vector<QString>{QString::fromStdString(std::string(msg::BitmapNotValid) + ".")});
            EXPECT_EQ(status(0), kFailed);
            if (existed)
                EXPECT_EQ(readFile(target), (std::vector<std::uint8_t>{'o', 'l', 'd'}));
            else
                EXPECT_FALSE(fileExists(target));
        }
    }
}

// A damaged source converts in the window as it always did: its warnings are for unattended runs.
TEST_F(ConversionRunTest, ADamagedSourceConvertsWithoutAWord) {
    std::vector<std::uint8_t> bytes = fixture("bmp/bits24.bmp");
    // Only the last seven bytes go, so the start of the bitmap stays intact while its end is
    // missing.
    bytes.resize(bytes.size() - 7);
    writeFile(path("cut.bmp"), bytes);
    add(path("cut.bmp"), out(), "cut", kBmpToTiff);
    dialogs.shown.clear();
    run();
    EXPECT_TRUE(dialogs.shown.empty());
    EXPECT_EQ(status(0), kConverted);
    // Shows that a TIFF was written; the picture in it is not compared.
    EXPECT_EQ(startOf(outFile("cut.tif"), 4), std::string("II*\0", 4));
}
