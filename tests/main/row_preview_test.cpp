// The look at a row's source in the window: shown beside the source cell for the pointer and for the
// keyboard, read off the GUI thread (a placeholder until it arrives), the run's message for a source that
// cannot be read, kept while the row lives, and nothing read while a run converts.

#include <gtest/gtest.h>

#include <QAbstractItemView>
#include <QApplication>
#include <QHelpEvent>
#include <QLocale>
#include <QProcess>
#include <QPushButton>
#include <QTest>
#include <algorithm>
#include <filesystem>
#include <future>
#include <memory>

#include "GuiTestSupport.h"
#include "main/ConversionRun.h"
#include "main/JobListView.h"
#include "main/MainForm.h"
#include "main/PreviewText.h"
#include "main/RowPreview.h"
#include "main/WindowTexts.h"
#include "support/BmpFileBuilder.h"
#include "support/IconFileBuilder.h"
#include "support/ReadHold.h"
#include "support/SourceSamples.h"

using namespace tarnvell;
using namespace tarnvell::test;

namespace {

constexpr int kIcoToBmp = 0;
constexpr int kJpgToBmp = 2;
constexpr int kBmpToTiff = 3;

// A 24-bit BMP file, bottom-up, of one colour (0xRRGGBB).
Bytes plainBmp(int width, int height, std::uint32_t rgb) {
    const std::size_t stride = (std::size_t(width) * 3 + 3) / 4 * 4;
    Bytes pixels(stride * std::size_t(height));
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            std::uint8_t* p = pixels.data() + std::size_t(y) * stride + std::size_t(x) * 3;
            p[0] = std::uint8_t(rgb);
            p[1] = std::uint8_t(rgb >> 8);
            p[2] = std::uint8_t(rgb >> 16);
        }
    return bmpFile(width, height, 24, 0, {}, pixels);
}

QString facts(const char* facts) {
    return QString::fromUtf8(facts);
}

class RowPreviewTest : public MainFormFixture, public ::testing::Test {
protected:
    RowPreviewTest() {
        std::filesystem::create_directories(path("out"));
        form->show();
        QApplication::setActiveWindow(form.get());
    }
    ~RowPreviewTest() override {
        released_ = true;
        if (!gateOpened_) gate_.set_value();
        if (form->converting()) processEventsUntil([&] { return !form->converting(); });
        ConversionRun::setBeforeConversion(nullptr);
    }

    RowPreview& preview() { return form->rowPreview(); }
    PreviewPopup& popup() { return preview().popup(); }
    QString shownText() { return popup().factsText(); }

    // The pointer rests on the row's cell.
    void restOn(int row, int column) {
        JobListView* list = form->ChangeList;
        const QPoint at = list->visualRect(list->jobs().index(row, column)).center();
        QHelpEvent event(QEvent::ToolTip, at, list->viewport()->mapToGlobal(at));
        QApplication::sendEvent(list->viewport(), &event);
    }
    // Handles events until the shown look is in.
    bool waitForTheLook() {
        return processEventsUntil([&] { return shownText() != qs(text::kReadingSource); });
    }

    std::promise<void> gate_;
    bool gateOpened_ = false;
    bool released_ = false;
};

TEST_F(RowPreviewTest, RestingOnASourceCellShowsItsThumbnailAndFacts) {
    const Bytes bmp = plainBmp(400, 300, 0x3366CC);
    writeFile(path("a.bmp"), bmp);
    add(path("a.bmp"), path("out"), "a", kBmpToTiff);
    EXPECT_EQ(preview().shownRow(), -1);

    restOn(0, 1);
    // The GUI thread has not waited: the look is read on another thread and has not come in yet.
    ASSERT_TRUE(popup().isVisible());
    EXPECT_EQ(preview().shownRow(), 0);
    EXPECT_EQ(shownText(), qs(text::kReadingSource));
    EXPECT_TRUE(popup().thumbnail().isNull());

    ASSERT_TRUE(waitForTheLook());
    EXPECT_EQ(shownText(), facts("BMP，400 × 300，24 位，351.6 KB"));
    const QImage thumbnail = popup().thumbnail();
    ASSERT_EQ(thumbnail.size(), QSize(160, 120));
    EXPECT_EQ(thumbnail.pixel(80, 60), qRgb(0x33, 0x66, 0xCC));
    // Beside the cell, not over it.
    const QRect cell = form->ChangeList->visualRect(form->ChangeList->jobs().index(0, 1));
    EXPECT_GE(popup().x(), form->ChangeList->viewport()->mapToGlobal(cell.topRight()).x());

    // The pointer moves to another column: the look goes; resting on the name again shows it, kept. The
    // folder's cell keeps its own tooltip.
    const QPoint target = form->ChangeList->visualRect(form->ChangeList->jobs().index(0, 5)).center();
    QTest::mouseMove(form->ChangeList->viewport(), target);
    EXPECT_FALSE(popup().isVisible());
    const std::uint64_t readings = preview().previews().readingsBegun();
    restOn(0, 0);
    EXPECT_FALSE(popup().isVisible());
    restOn(0, 1);
    EXPECT_EQ(shownText(), facts("BMP，400 × 300，24 位，351.6 KB"));
    EXPECT_EQ(preview().previews().readingsBegun(), readings);
}

TEST_F(RowPreviewTest, SelectingRowsFromTheKeyboardShowsEachRowsLook) {
    const Bytes bmp = plainBmp(40, 30, 0xFF0000);
    writeFile(path("a.bmp"), bmp);
    const Bytes icon = tarnvell::testing::iconFile(
        {tarnvell::testing::iconEntry(tarnvell::testing::solidImage(16, 16, 0x00FF00)),
         tarnvell::testing::iconEntry(tarnvell::testing::solidImage(32, 32, 0x0000FF))});
    writeFile(path("b.ico"), icon);
    add(path("a.bmp"), path("out"), "a", kBmpToTiff);
    add(path("b.ico"), path("out"), "b", kIcoToBmp);
    JobListView* list = form->ChangeList;
    list->setFocus(Qt::TabFocusReason);
    list->selectRow(0);
    EXPECT_EQ(preview().shownRow(), -1);  // the window selecting a row shows nothing; the user's keys do
    QTest::keyClick(list, Qt::Key_Down);
    ASSERT_EQ(list->selectedIndex(), 1);
    EXPECT_EQ(preview().shownRow(), 1);
    ASSERT_TRUE(waitForTheLook());
    // The icon's best entry for the 32 x 32 large-icon size.
    EXPECT_EQ(shownText(), facts("ICO，32 × 32，32 位，5.3 KB"));
    EXPECT_EQ(popup().thumbnail().pixel(16, 16), qRgb(0, 0, 0xFF));

    QTest::keyClick(list, Qt::Key_Up);
    EXPECT_EQ(preview().shownRow(), 0);
    ASSERT_TRUE(waitForTheLook());
    EXPECT_EQ(shownText(), facts("BMP，40 × 30，24 位，3.6 KB"));

    QTest::keyClick(list, Qt::Key_Escape);  // the look goes, the row stays selected
    EXPECT_EQ(preview().shownRow(), -1);
    EXPECT_EQ(list->selectedIndex(), 0);
}

// The look of a source that cannot be read says what the run's error box says for it.
TEST_F(RowPreviewTest, ASourceThatCannotBeReadShowsTheRunsMessage) {
    struct Failing {
        const char* name;
        int type;
        Bytes bytes;
    };
    Bytes damaged = plainBmp(8, 8, 0);
    damaged.resize(20);
    const Failing cases[] = {
        {"damaged.bmp", kBmpToTiff, damaged},
        {"notjpeg.jpg", kJpgToBmp, plainBmp(8, 8, 0)},
        {"noticon.ico", kIcoToBmp, plainBmp(8, 8, 0)},
    };
    for (const Failing& c : cases) {
        SCOPED_TRACE(c.name);
        form->ClearBtn->click();
        dialogs.shown.clear();
        writeFile(path(c.name), c.bytes);
        add(path(c.name), path("out"), "t", c.type);
        restOn(0, 1);
        ASSERT_TRUE(waitForTheLook());
        const QString shown = shownText();
        EXPECT_TRUE(popup().thumbnail().isNull());
        convert();
        ASSERT_EQ(dialogs.texts(ShownDialog::Kind::Error).size(), 1u);
        EXPECT_EQ(shown, dialogs.texts(ShownDialog::Kind::Error)[0]);
    }
}

TEST_F(RowPreviewTest, LooksAreKeptWhileTheirRowsLive) {
    for (const char* name : {"a.bmp", "b.bmp"})
        writeFile(path(name), plainBmp(20, 20, 0x808080));
    add(path("a.bmp"), path("out"), "a", kBmpToTiff);
    add(path("b.bmp"), path("out"), "b", kBmpToTiff);
    add(path("a.bmp"), path("out"), "c", kBmpToTiff);  // the same source, read once for both rows
    for (const int row : {0, 1, 2}) {
        restOn(row, 1);
        ASSERT_TRUE(waitForTheLook());
    }
    EXPECT_EQ(preview().previews().kept(), 2u);
    EXPECT_EQ(preview().previews().readingsBegun(), 2u);

    // Row 0 goes: row 2 (now 1) still holds a.bmp; then it goes too, and a.bmp's look with it.
    form->ChangeList->selectRow(0);
    form->DelBtn->click();
    EXPECT_EQ(preview().previews().kept(), 2u);
    form->ChangeList->selectRow(1);
    form->DelBtn->click();
    EXPECT_EQ(preview().previews().kept(), 1u);
    // b.bmp, now row 0, is shown from what was kept.
    restOn(0, 1);
    EXPECT_NE(shownText(), qs(text::kReadingSource));
    form->ClearBtn->click();
    EXPECT_EQ(preview().previews().kept(), 0u);
    EXPECT_FALSE(popup().isVisible());
}

TEST_F(RowPreviewTest, NothingIsReadWhileARunConverts) {
    writeFile(path("a.bmp"), plainBmp(20, 20, 0x808080));
    writeFile(path("b.bmp"), plainBmp(20, 20, 0x404040));
    add(path("a.bmp"), path("out"), "a", kBmpToTiff);
    add(path("b.bmp"), path("out"), "b", kBmpToTiff);
    // The run holds in its first row, before converting it, until the gate opens.
    std::promise<void> reached;
    ConversionRun::setBeforeConversion([&reached, opened = gate_.get_future().share()](int row) {
        if (row == 0) {
            reached.set_value();
            opened.wait();
        }
    });
    form->ChangeBtn->click();
    reached.get_future().wait();
    ASSERT_TRUE(form->converting());

    restOn(1, 1);
    EXPECT_EQ(shownText(), qs(text::kReadingSource));
    // Events go on being handled; still nothing is read.
    bool handled = false;
    QMetaObject::invokeMethod(
        form.get(), [&] { handled = true; }, Qt::QueuedConnection);
    ASSERT_TRUE(processEventsUntil([&] { return handled; }));
    EXPECT_EQ(preview().previews().readingsBegun(), 0u);
    EXPECT_EQ(shownText(), qs(text::kReadingSource));

    gateOpened_ = true;
    gate_.set_value();
    ASSERT_TRUE(processEventsUntil([&] { return !form->converting(); }));
    // Once the run has ended the wanted look is read.
    restOn(1, 1);
    ASSERT_TRUE(waitForTheLook());
    EXPECT_EQ(preview().previews().readingsBegun(), 1u);
}

// The window of preview_probe in a child process, for what cannot be done to the test's own process: a
// source's read held (tests/support/read_faults.c), the address space limited.
class ProbeWindow {
public:
    // `hold` (may be null) holds a read in it; `arguments` are the probe's.
    ProbeWindow(const ReadHold* hold, const QStringList& arguments) {
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        if (hold != nullptr) {
            const QString asanOptions = environment.value("ASAN_OPTIONS");
            environment.insert("ASAN_OPTIONS", asanOptions + (asanOptions.isEmpty() ? "" : ":") +
                                                   "verify_asan_link_order=0");  // the library comes first
            environment.insert("LD_PRELOAD", TARNVELL_READ_FAULTS_LIBRARY);
            for (const std::string& setting : hold->settings()) {
                const std::size_t equals = setting.find('=');
                environment.insert(QString::fromStdString(setting.substr(0, equals)),
                                   QString::fromStdString(setting.substr(equals + 1)));
            }
        }
        process.setProcessEnvironment(environment);
        process.start(TARNVELL_BINARY_DIR "/tests/main/preview_probe", arguments);
    }
    ~ProbeWindow() {
        if (process.state() != QProcess::NotRunning) {
            process.kill();
            process.waitForFinished();
        }
    }

    // The probe's next line of output; empty when it ends first.
    QString readLine() {
        while (!process.canReadLine())
            if (!process.waitForReadyRead(300000)) return {};
        return QString::fromUtf8(process.readLine());
    }
    // Waits for its end: all it printed from here, or "exit N" and its standard error when it failed.
    QString rest() {
        if (!process.waitForFinished(300000) || process.exitCode() != 0)
            return "exit " + QString::number(process.exitCode()) + ": " + process.readAllStandardError();
        return QString::fromUtf8(process.readAllStandardOutput());
    }

    QProcess process;
};

// A source whose read is held: the window goes on handling events with the placeholder shown, and the look
// comes once the read goes on.
TEST_F(RowPreviewTest, ASlowSourceDoesNotHoldUpTheWindow) {
    const Bytes bmp = plainBmp(400, 300, 0x3366CC);
    writeFile(path("slow.bmp"), bmp);
    std::filesystem::create_directories(path("hold"));
    auto hold = std::make_unique<ReadHold>(path("hold"), "/slow.bmp", 54);  // the pixels, after the headers
    ProbeWindow window(hold.get(), {QString::number(kBmpToTiff), QString::fromStdString(path("slow.bmp"))});
    ASSERT_TRUE(window.process.waitForStarted());
    ASSERT_TRUE(hold->waitReached([&] { return window.process.waitForFinished(0); }))
        << window.process.readAllStandardError().toStdString();
    // The read is held: the window handles what comes next and still shows the placeholder.
    window.process.write("ping\n");
    EXPECT_EQ(window.readLine(), "held " + qs(text::kReadingSource) + "\n");
    hold.reset();  // the read goes on
    EXPECT_EQ(window.rest(), "arrived " + facts("BMP，400 × 300，24 位，351.6 KB") + " 160x120\n");
}

// A source whose read hangs holds one reading thread, not the looks after it: the next row's look comes
// while the first read is still held, and the window ends with it held.
TEST_F(RowPreviewTest, ALookGoesOnPastAReadThatHangs) {
    writeFile(path("hung.bmp"), plainBmp(400, 300, 0x3366CC));
    writeFile(path("next.bmp"), plainBmp(40, 30, 0xFF0000));
    std::filesystem::create_directories(path("hold"));
    const ReadHold hold(path("hold"), "/hung.bmp", 54);
    ProbeWindow window(&hold, {QString::number(kBmpToTiff), QString::fromStdString(path("hung.bmp")),
                               QString::fromStdString(path("next.bmp"))});
    ASSERT_TRUE(window.process.waitForStarted());
    ASSERT_TRUE(hold.waitReached([&] { return window.process.waitForFinished(0); }))
        << window.process.readAllStandardError().toStdString();
    window.process.write("rest 1\n");
    EXPECT_EQ(window.rest(), "arrived " + facts("BMP，40 × 30，24 位，3.6 KB") + " 40x30\n");
}

// Small files whose headers claim a huge picture (a run-length BMP of 16384 x 16384, a progressive JPEG
// file of 16000 x 16000), each of which took the window to most of a gigabyte: with its address space
// limited to 256 MB more than it holds, the window shows a thumbnail, or the facts and the refusal.
TEST_F(RowPreviewTest, APictureClaimingAHugeSizeIsLookedAtInBoundedMemory) {
    struct Claim {
        const char* name;
        int type;
        Bytes bytes;
        QString shown;
    };
    const Bytes bmp = hugeClaimRunLengthBmp(16384);
    const Bytes jpeg = hugeClaimProgressiveJpeg(16000);
    const Claim claims[] = {
        {"claim.bmp", kBmpToTiff, bmp,
         facts("BMP，16384 × 16384，8 位，") + QString::number(bmp.size()) + facts(" 字节 160x160\n")},
        {"claim.jpg", kJpgToBmp, jpeg,
         facts("JPEG，16000 × 16000，24 位，") +
             QString::fromStdString(readableSizeText(std::int64_t(jpeg.size()),
                                                     QLocale::system().decimalPoint().toStdString())) +
             "\n" + qs(text::kTooLargeToPreview) + " 0x0\n"},
    };
    for (const Claim& c : claims) {
        SCOPED_TRACE(c.name);
        writeFile(path(c.name), c.bytes);
        ProbeWindow window(nullptr,
                           {"--room", "256", QString::number(c.type), QString::fromStdString(path(c.name))});
        EXPECT_EQ(window.rest(), "arrived " + c.shown);
    }
}

}  // namespace
