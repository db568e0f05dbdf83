// The looks of 200 large rows in the real window, on Qt's offscreen platform: a 4000 x 3000 24-bit BMP file
// and a 4000 x 3000 JPEG file are made in FOLDER, each given 100 names (hard links, so that every row has a
// source of its own), and the rows are added as "bmp转tiff" and "jpg转bmp" alternately. The list takes the
// focus and the down-arrow key is pressed at the pace of a held key (every 33 ms, as X repeats it by default)
// from the first row to the last; then once more at a reader's pace (every 150 ms), so that every row's look
// is read. A 60 Hz timer on the GUI thread measures the frames: its longest gap, and the gaps later than a
// frame. The resident memory is sampled at every frame.
//
// With --without-looks the list never has the focus, so no look is shown or read: the same key presses and
// frames, for comparison.
//
//     window_preview FOLDER [--without-looks]
#include <QApplication>
#include <QComboBox>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <unistd.h>
#include <vector>

#include <jpeglib.h>

#include "convert/JpegImage.h"
#include "main/Application.h"
#include "main/Dialogs.h"
#include "main/JobListView.h"
#include "main/MainForm.h"
#include "main/RowPreview.h"

namespace {

constexpr int kWidth = 4000;
constexpr int kHeight = 3000;
constexpr int kRows = 200;

class SilentDialogs : public tarnvell::Dialogs {
public:
    void showMessage(QWidget*, const QString& text) override { print(text); }
    void showError(QWidget*, const QString& text) override { print(text); }
    bool ask(QWidget*, const QString&) override { return true; }
    std::optional<tarnvell::OpenFileAnswer> openFile(QWidget*, const tarnvell::OpenFileRequest&) override {
        return std::nullopt;
    }
    std::optional<QString> saveFile(QWidget*, const tarnvell::SaveFileRequest&) override {
        return std::nullopt;
    }
    QString browseForFolder(QWidget*, const QString&, const QString&) override { return {}; }
    void showModal(QDialog&) override {}

private:
    static void print(const QString& text) {
        std::fprintf(stderr, "window_preview: %s\n", text.toUtf8().constData());
    }
};

// A colourful picture, row by row: gradients and stripes.
void pictureRow(int y, std::vector<std::uint8_t>& rgb) {
    for (int x = 0; x < kWidth; ++x) {
        rgb[std::size_t(x) * 3] = std::uint8_t(x * 255 / kWidth);
        rgb[std::size_t(x) * 3 + 1] = std::uint8_t(y * 255 / kHeight);
        rgb[std::size_t(x) * 3 + 2] = std::uint8_t(((x / 200 + y / 200) & 1) * 255);
    }
}

void makeBmp(const std::string& path) {
    std::FILE* file = std::fopen(path.c_str(), "wb");
    const std::uint32_t stride = kWidth * 3;
    std::uint8_t header[54] = {'B', 'M'};
    const auto put32 = [&](int at, std::uint32_t v) {
        for (int i = 0; i < 4; ++i)
            header[at + i] = std::uint8_t(v >> (8 * i));
    };
    put32(2, 54 + stride * kHeight);
    put32(10, 54);
    put32(14, 40);
    put32(18, kWidth);
    put32(22, kHeight);
    header[26] = 1;
    header[28] = 24;
    put32(34, stride * kHeight);
    std::fwrite(header, 1, sizeof header, file);
    std::vector<std::uint8_t> rgb(std::size_t(kWidth) * 3);
    for (int stored = 0; stored < kHeight; ++stored) {
        pictureRow(kHeight - 1 - stored, rgb);
        for (int x = 0; x < kWidth; ++x)
            std::swap(rgb[std::size_t(x) * 3], rgb[std::size_t(x) * 3 + 2]);
        std::fwrite(rgb.data(), 1, rgb.size(), file);
    }
    std::fclose(file);
}

void makeJpeg(const std::string& path) {
    std::FILE* file = std::fopen(path.c_str(), "wb");
    jpeg_compress_struct cinfo{};
    jpeg_error_mgr err{};
    cinfo.err = jpeg_std_error(&err);
    jpeg_create_compress(&cinfo);
    jpeg_stdio_dest(&cinfo, file);
    cinfo.image_width = kWidth;
    cinfo.image_height = kHeight;
    cinfo.input_components = 3;
    cinfo.in_color_space = JCS_RGB;
    jpeg_set_defaults(&cinfo);
    jpeg_set_quality(&cinfo, 85, TRUE);
    jpeg_start_compress(&cinfo, TRUE);
    std::vector<std::uint8_t> rgb(std::size_t(kWidth) * 3);
    while (cinfo.next_scanline < cinfo.image_height) {
        pictureRow(int(cinfo.next_scanline), rgb);
        JSAMPROW rows[1] = {rgb.data()};
        jpeg_write_scanlines(&cinfo, rows, 1);
    }
    jpeg_finish_compress(&cinfo);
    jpeg_destroy_compress(&cinfo);
    std::fclose(file);
}

double residentMB() {
    long pages = 0;
    if (std::FILE* statm = std::fopen("/proc/self/statm", "r")) {
        long size = 0;
        if (std::fscanf(statm, "%ld %ld", &size, &pages) != 2) pages = 0;
        std::fclose(statm);
    }
    return double(pages) * double(::sysconf(_SC_PAGESIZE)) / 1e6;
}

}  // namespace

int main(int argc, char* argv[]) {
    using namespace tarnvell;
    const bool withoutLooks = argc == 3 && std::string(argv[2]) == "--without-looks";
    if (argc != 2 && !withoutLooks) {
        std::fprintf(stderr, "usage: window_preview FOLDER [--without-looks]\n");
        return 2;
    }
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication application(argc, argv);
    keepNoSettings();
    registerJpegPictureFormats();
    SilentDialogs dialogs;
    installDialogs(&dialogs);
    const std::string folder = argv[1];
    makeBmp(folder + "/picture.bmp");
    makeJpeg(folder + "/picture.jpg");

    TMainForm form;
    form.TargetFileSourceCap->setText(QString::fromStdString(folder));
    for (int row = 0; row < kRows; ++row) {
        const bool bmp = row % 2 == 0;
        const std::string name = folder + "/r" + std::to_string(row) + (bmp ? ".bmp" : ".jpg");
        ::unlink(name.c_str());
        if (::link((folder + (bmp ? "/picture.bmp" : "/picture.jpg")).c_str(), name.c_str()) != 0) return 1;
        form.ChangeTypeInfo->setCurrentIndex(bmp ? 3 : 2);
        form.OriginalFileSourceCap->setText(QString::fromStdString(name));
        form.TargetFileNameCap->setText(QString::fromStdString("t" + std::to_string(row)));
        form.AddBtn->click();
    }
    form.show();
    JobListView* list = form.ChangeList;
    if (withoutLooks)
        form.AddBtn->setFocus();
    else
        list->setFocus(Qt::TabFocusReason);
    list->selectRow(0);
    RowPreview& preview = form.rowPreview();
    const double startMB = residentMB();

    // Frames: a 60 Hz timer on the GUI thread; a gap of more than 1.5 frames is a frame missed.
    QElapsedTimer clock;
    clock.start();
    std::vector<double> gaps;
    double lastFrame = 0;
    double peakMB = startMB;
    QTimer frames;
    frames.setTimerType(Qt::PreciseTimer);
    QObject::connect(&frames, &QTimer::timeout, [&] {
        const double now = double(clock.nsecsElapsed()) / 1e6;
        if (lastFrame > 0) gaps.push_back(now - lastFrame);
        lastFrame = now;
        peakMB = std::max(peakMB, residentMB());
    });
    frames.start(16);

    // The key: held (33 ms) down the list, then at a reader's pace (150 ms) up it.
    int pass = 0;
    double heldMB = 0;
    double longestKey = 0;  // the GUI thread's work for one key press: the selection moves, the look shows
    QTimer key;
    key.setTimerType(Qt::PreciseTimer);
    QObject::connect(&key, &QTimer::timeout, [&] {
        const int row = list->selectedIndex();
        if (pass == 0 && row == kRows - 1) {
            pass = 1;
            heldMB = residentMB();
            key.setInterval(150);
        }
        if (pass == 1 && row == 0) {
            key.stop();
            QTimer::singleShot(1000, [&] { QApplication::exit(0); });  // the last look comes in
            return;
        }
        const qint64 before = clock.nsecsElapsed();
        QTest::keyClick(list, pass == 0 ? Qt::Key_Down : Qt::Key_Up);
        longestKey = std::max(longestKey, double(clock.nsecsElapsed() - before) / 1e6);
    });
    key.start(33);
    application.exec();
    frames.stop();

    std::sort(gaps.begin(), gaps.end());
    const auto late = std::count_if(gaps.begin(), gaps.end(), [](double gap) { return gap > 16.7 * 1.5; });
    const double p99 = gaps.empty() ? 0 : gaps[std::size_t(double(gaps.size() - 1) * 0.99)];
    std::printf("rows %d, looks read %llu, looks kept %zu\n", kRows,
                static_cast<unsigned long long>(preview.previews().readingsBegun()),
                preview.previews().kept());
    std::printf("frames %zu, longest gap %.1f ms, 99th percentile %.1f ms, gaps over 25 ms %ld\n",
                gaps.size(), gaps.empty() ? 0.0 : gaps.back(), p99, static_cast<long>(late));
    std::printf(
        "resident memory: %.1f MB with the rows added, %.1f MB after the held key, %.1f MB at the end, "
        "%.1f MB peak\n",
        startMB, heldMB, residentMB(), peakMB);
    std::printf("longest key press handled in %.2f ms\n", longestKey);
    installDialogs(nullptr);
    return 0;
}
