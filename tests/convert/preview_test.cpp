// The look at a row's source: its facts and thumbnail for every type and kind of file, the same failure as
// the run for a source it cannot read, and memory that does not grow with the picture.

#include "convert/Preview.h"

#include <gtest/gtest.h>
#include <jpeglib.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "BmpFilesSupport.h"
#include "JpegToolsSupport.h"
#include "batch/Batch.h"
#include "batch/ErrorBoxText.h"
#include "convert/Conversions.h"
#include "convert/JpegImage.h"
#include "imaging/bitmap/Bitmap.h"
#include "imaging/bitmap/BmpReader.h"
#include "imaging/graphics/Picture.h"
#include "imaging/io/Streams.h"
#include "support/AnotherUser.h"
#include "support/BmpFileBuilder.h"
#include "support/IconFileBuilder.h"
#include "support/SourceSamples.h"
#include "support/TestFiles.h"

namespace tarnvell {
namespace {

using jpegtest::RgbImage;
using test::Bytes;
using test::ScratchFolder;

class PreviewTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { registerJpegPictureFormats(); }
    ScratchFolder dir;
};

// ---- The picture every source shows ----

// Four quarters: red top left, green top right, blue bottom left, white bottom right.
constexpr std::uint32_t kQuarters[4] = {0xFF0000, 0x00FF00, 0x0000FF, 0xFFFFFF};
// Two colours for 1-bit files: white top left and bottom right, black in the others.
constexpr std::uint32_t kTwoColours[4] = {0xFFFFFF, 0x000000, 0x000000, 0xFFFFFF};
// Four grays, for gray JPEG files.
constexpr std::uint32_t kGrays[4] = {0x404040, 0x808080, 0xC0C0C0, 0xFFFFFF};

std::uint32_t quarterColour(const std::uint32_t (&colours)[4], int x, int y, int width, int height) {
    return colours[(y < height / 2 ? 0 : 2) + (x < width / 2 ? 0 : 1)];
}

RgbImage quarters(int width, int height, const std::uint32_t (&colours)[4]) {
    RgbImage image{width, height, std::vector<std::uint8_t>(std::size_t(width) * std::size_t(height) * 3)};
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            const std::uint32_t rgb = quarterColour(colours, x, y, width, height);
            std::uint8_t* p = image.pixel(x, y);
            p[0] = std::uint8_t(rgb >> 16);
            p[1] = std::uint8_t(rgb >> 8);
            p[2] = std::uint8_t(rgb);
        }
    return image;
}

// 16- or 32-bit bit-field rows (bottom-up), 5-6-5 or 8-8-8 masks.
Bytes bitFieldBmp(const RgbImage& image, int bits) {
    const std::uint32_t masks[3] = {bits == 16 ? 0xF800u : 0xFF0000u, bits == 16 ? 0x07E0u : 0x00FF00u,
                                    bits == 16 ? 0x001Fu : 0x0000FFu};
    Bytes extra(12);
    for (int i = 0; i < 3; ++i)
        testing::put32(extra, std::size_t(i) * 4, masks[i]);
    const std::size_t stride = (std::size_t(image.width) * std::size_t(bits) / 8 + 3) / 4 * 4;
    Bytes pixels(stride * std::size_t(image.height));
    for (int y = 0; y < image.height; ++y)
        for (int x = 0; x < image.width; ++x) {
            const std::uint8_t* p = image.pixel(x, image.height - 1 - y);
            std::uint8_t* at =
                pixels.data() + std::size_t(y) * stride + std::size_t(x) * std::size_t(bits / 8);
            if (bits == 16) {
                const auto word = std::uint16_t((p[0] >> 3) << 11 | (p[1] >> 2) << 5 | p[2] >> 3);
                at[0] = std::uint8_t(word);
                at[1] = std::uint8_t(word >> 8);
            } else {
                at[0] = p[2];
                at[1] = p[1];
                at[2] = p[0];
                at[3] = 0;
            }
        }
    return test::bmpFile(image.width, image.height, std::uint16_t(bits), 3 /* BI_BITFIELDS */, extra, pixels);
}

// A run-length file of the quarters: colour table red, green, blue, white; each row two runs of 32 or fewer.
Bytes runLengthBmp(int width, int height, bool fourBit) {
    Bytes table;
    for (const std::uint32_t rgb : kQuarters)
        table.insert(table.end(), {std::uint8_t(rgb), std::uint8_t(rgb >> 8), std::uint8_t(rgb >> 16), 0});
    Bytes codes;
    const auto run = [&](int count, int index) {
        while (count > 0) {
            const int now = std::min(count, 254);
            codes.push_back(std::uint8_t(now));
            codes.push_back(std::uint8_t(fourBit ? (index << 4 | index) : index));
            count -= now;
        }
    };
    for (int stored = 0; stored < height; ++stored) {
        const int y = height - 1 - stored;
        const int first = y < height / 2 ? 0 : 2;
        run(width / 2, first);
        run(width - width / 2, first + 1);
        codes.insert(codes.end(), {0, 0});  // end of line
    }
    codes.insert(codes.end(), {0, 1});  // end of bitmap
    return test::bmpFile(width, height, fourBit ? 4 : 8, fourBit ? 2 : 1, table, codes, 4);
}

Bytes iconWithEntries() {
    using testing::iconEntry;
    using testing::solidImage;
    // The decoder picks the 32 x 32 entry for the 32 x 32 large-icon size: quarters, the others plain grey.
    testing::TestIconImage best = solidImage(32, 32, 0);
    for (int y = 0; y < 32; ++y)
        for (int x = 0; x < 32; ++x)
            best.pixels[std::size_t(y * 32 + x)] = 0xFF000000u | quarterColour(kQuarters, x, y, 32, 32);
    testing::TestIconImage large = solidImage(48, 48, 0x808080);
    large.bitCount = 24;
    return testing::iconFile({iconEntry(solidImage(16, 16, 0x808080)), iconEntry(best), iconEntry(large)});
}

struct Case {
    const char* name;
    ConversionType type;
    std::function<Bytes()> file;
    const char* fileName;
    SourceKind kind;
    int width;
    int height;
    int bits;
    int thumbWidth;
    int thumbHeight;
    int tolerance;  // per channel, for lossy files
    const std::uint32_t (&colours)[4] = kQuarters;
};

TEST_F(PreviewTest, ShowsTheFactsAndAThumbnailOfEverySource) {
    const RgbImage picture = quarters(400, 300, kQuarters);
    const RgbImage twoColours = quarters(400, 300, kTwoColours);
    const RgbImage grays = quarters(400, 300, kGrays);
    const Case cases[] = {
        {"bmp_1bit", ConversionType::BmpToTiff, [&] { return jpegtest::bmpFile(twoColours, 1); }, "a.bmp",
         SourceKind::Bmp, 400, 300, 1, 160, 120, 0, kTwoColours},
        {"bmp_4bit", ConversionType::BmpToTiff, [&] { return jpegtest::bmpFile(picture, 4); }, "a.bmp",
         SourceKind::Bmp, 400, 300, 4, 160, 120, 0},
        {"bmp_8bit_top_down", ConversionType::BmpToJpg, [&] { return jpegtest::bmpFile(picture, 8, true); },
         "a.bmp", SourceKind::Bmp, 400, 300, 8, 160, 120, 0},
        {"bmp_16bit_bitfields", ConversionType::BmpToTiff, [&] { return bitFieldBmp(picture, 16); }, "a.bmp",
         SourceKind::Bmp, 400, 300, 16, 160, 120, 0},
        {"bmp_24bit", ConversionType::BmpToJpg, [&] { return jpegtest::bmpFile(picture, 24); }, "a.bmp",
         SourceKind::Bmp, 400, 300, 24, 160, 120, 0},
        {"bmp_24bit_top_down", ConversionType::BmpToTiff,
         [&] { return jpegtest::bmpFile(picture, 24, true); }, "a.bmp", SourceKind::Bmp, 400, 300, 24, 160,
         120, 0},
        {"bmp_32bit_bitfields", ConversionType::BmpToJpg, [&] { return bitFieldBmp(picture, 32); }, "a.bmp",
         SourceKind::Bmp, 400, 300, 32, 160, 120, 0},
        {"bmp_rle8", ConversionType::BmpToTiff, [] { return runLengthBmp(400, 300, false); }, "a.bmp",
         SourceKind::Bmp, 400, 300, 8, 160, 120, 0},
        {"bmp_rle4", ConversionType::BmpToJpg, [] { return runLengthBmp(400, 300, true); }, "a.bmp",
         SourceKind::Bmp, 400, 300, 4, 160, 120, 0},
        {"bmp_small_kept_at_its_size", ConversionType::BmpToTiff,
         [] { return jpegtest::bmpFile(quarters(40, 20, kQuarters), 24); }, "a.bmp", SourceKind::Bmp, 40, 20,
         24, 40, 20, 0},
        {"bmp_tall", ConversionType::BmpToTiff,
         [] { return jpegtest::bmpFile(quarters(90, 600, kQuarters), 24); }, "a.bmp", SourceKind::Bmp, 90,
         600, 24, 24, 160, 0},
        {"jpeg_colour", ConversionType::JpgToBmp, [&] { return jpegtest::cjpeg(picture, "-quality 95"); },
         "a.jpg", SourceKind::Jpeg, 400, 300, 24, 160, 120, 24},
        {"jpeg_gray", ConversionType::JpgToBmp, [&] { return jpegtest::cjpeg(grays, "", true); }, "a.jpeg",
         SourceKind::Jpeg, 400, 300, 8, 160, 120, 24, kGrays},
        {"jpeg_large_reduced_by_libjpeg", ConversionType::JpgToBmp,
         [] { return jpegtest::cjpeg(quarters(2000, 1500, kQuarters), "-quality 90"); }, "a.jpg",
         SourceKind::Jpeg, 2000, 1500, 24, 160, 120, 24},
        {"icon_best_entry", ConversionType::IcoToBmp, iconWithEntries, "a.ico", SourceKind::Icon, 32, 32, 32,
         32, 32, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Bytes bytes = c.file();
        const std::string path = dir.write(c.name + std::string("/") + c.fileName, bytes);
        const SourcePreview preview = previewSource(c.type, path);
        EXPECT_EQ(preview.kind, c.kind);
        EXPECT_EQ(preview.width, c.width);
        EXPECT_EQ(preview.height, c.height);
        EXPECT_EQ(preview.bitsPerPixel, c.bits);
        EXPECT_EQ(preview.fileSize, std::int64_t(bytes.size()));
        const Thumbnail& t = preview.thumbnail;
        ASSERT_EQ(t.width, c.thumbWidth);
        ASSERT_EQ(t.height, c.thumbHeight);
        ASSERT_EQ(t.pixels.size(), std::size_t(t.width) * std::size_t(t.height));
        // The middle of each quarter, and its corner pixels, show its colour, opaque.
        for (const auto& [x, y] :
             {std::pair{t.width / 4, t.height / 4}, std::pair{3 * t.width / 4, t.height / 4},
              std::pair{t.width / 4, 3 * t.height / 4}, std::pair{3 * t.width / 4, 3 * t.height / 4},
              std::pair{0, 0}, std::pair{t.width - 1, t.height - 1}}) {
            SCOPED_TRACE(::testing::Message() << x << "," << y);
            const std::uint32_t got = t.pixels[std::size_t(y * t.width + x)];
            const std::uint32_t want = quarterColour(c.colours, x, y, t.width, t.height);
            EXPECT_EQ(got >> 24, 0xFFu);
            for (const int shift : {16, 8, 0})
                EXPECT_NEAR(int((got >> shift) & 0xFF), int((want >> shift) & 0xFF), c.tolerance)
                    << std::hex << got << " for " << want;
        }
    }
}

TEST_F(PreviewTest, AnIconKeepsItsTransparency) {
    testing::TestIconImage image = testing::solidImage(32, 32, 0x00FF00);
    image.bitCount = 24;
    image.mask.assign(32 * 32, 0);
    image.mask[0] = 1;  // the top left pixel is transparent
    const std::string path = dir.write("a.ico", testing::iconFile({testing::iconEntry(image)}));
    const SourcePreview preview = previewSource(ConversionType::IcoToBmp, path);
    EXPECT_EQ(preview.bitsPerPixel, 24);
    EXPECT_EQ(preview.thumbnail.pixels[0] >> 24, 0u);
    EXPECT_EQ(preview.thumbnail.pixels[1], 0xFF00FF00u);
}

// ---- A source that cannot be read: the run's message ----

// The message the error box shows for what a call raised; "no failure" when it raised nothing.
std::string failureOf(const std::function<void()>& call) {
    try {
        call();
    } catch (...) {
        const FailureText failure = describeFailure(std::current_exception());
        return errorBoxText(failure.message, failure.cause);
    }
    return "no failure";
}

std::string previewFailure(ConversionType type, const std::string& source) {
    return failureOf([&] { previewSource(type, source); });
}

// What the run's error box says for the row: the one job through the batch engine, converted as the window
// converts it.
std::string runFailure(ConversionType type, const std::string& source, const std::string& targetFolder) {
    const batch::BatchJob job{source, targetFolder,
                              std::string("out") + conversionTypeInfo(type).targetExtension};
    const batch::BatchResult result = batch::runBatch({job}, {}, [type, source] {
        return [type, source](std::size_t, const TargetFile& target) {
            runConversion(type, source, target, {75});
        };
    });
    const batch::JobOutcome& outcome = result.outcomes.at(0);
    if (outcome.status != batch::JobStatus::Failed) return "no failure";
    return errorBoxText(outcome.message, outcome.cause);
}

TEST_F(PreviewTest, ASourceThatCannotBeReadFailsWithTheRunsMessage) {
    const RgbImage picture = quarters(64, 48, kQuarters);
    const Bytes bmp = jpegtest::bmpFile(picture, 24);
    const Bytes jpeg = jpegtest::cjpeg(picture, "");
    const Bytes icon = iconWithEntries();
    const auto cut = [](Bytes bytes, std::size_t size) {
        bytes.resize(size);
        return bytes;
    };
    Bytes badIconDirectory = icon;
    badIconDirectory[6 + 16 + 12] = 0xFF;  // the second entry's data lie past the end
    struct Failing {
        const char* name;
        ConversionType type;
        const char* fileName;
        std::optional<Bytes> bytes;  // none: the file is missing
    };
    const Failing cases[] = {
        {"missing_bmp", ConversionType::BmpToTiff, "m.bmp", std::nullopt},
        {"missing_bmp_for_jpg", ConversionType::BmpToJpg, "m.bmp", std::nullopt},
        {"missing_jpg", ConversionType::JpgToBmp, "m.jpg", std::nullopt},
        {"missing_ico", ConversionType::IcoToBmp, "m.ico", std::nullopt},
        {"empty_bmp_to_tiff", ConversionType::BmpToTiff, "e.bmp", Bytes{}},
        {"empty_bmp_to_jpg", ConversionType::BmpToJpg, "e.bmp", Bytes{}},
        {"empty_jpg", ConversionType::JpgToBmp, "e.jpg", Bytes{}},
        {"empty_ico", ConversionType::IcoToBmp, "e.ico", Bytes{}},
        {"bmp_cut_in_header", ConversionType::BmpToTiff, "c.bmp", cut(bmp, 30)},
        {"bmp_cut_in_header_to_jpg", ConversionType::BmpToJpg, "c.bmp", cut(bmp, 30)},
        {"bmp_of_unknown_depth", ConversionType::BmpToTiff, "d.bmp",
         [&] {
             Bytes b = bmp;
             b[28] = 7;  // biBitCount
             return b;
         }()},
        {"jpeg_named_bmp_to_tiff", ConversionType::BmpToTiff, "j.bmp", jpeg},
        {"jpeg_to_tiff_by_its_extension", ConversionType::BmpToTiff, "j.jpg", jpeg},
        {"png_extension_to_tiff", ConversionType::BmpToTiff, "p.png", bmp},
        {"bmp_given_as_jpeg", ConversionType::JpgToBmp, "b.jpg", bmp},
        {"jpeg_cut_in_header", ConversionType::JpgToBmp, "c.jpg", cut(jpeg, 100)},
        {"bmp_given_as_icon", ConversionType::IcoToBmp, "b.ico", bmp},
        {"icon_with_a_bmp_extension", ConversionType::IcoToBmp, "i.bmp", icon},
        {"icon_cut_in_directory", ConversionType::IcoToBmp, "c.ico", cut(icon, 20)},
        {"icon_entry_past_the_end", ConversionType::IcoToBmp, "p.ico", badIconDirectory},
    };
    const std::string out = dir.makeDir("out");
    for (const Failing& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string source = dir.path(c.name + std::string("/") + c.fileName);
        if (c.bytes) dir.write(c.name + std::string("/") + c.fileName, *c.bytes);
        const std::string run = runFailure(c.type, source, out);
        EXPECT_NE(run, "no failure");
        EXPECT_EQ(previewFailure(c.type, source), run);
    }
    EXPECT_EQ(dir.fileNames(out), std::vector<std::string>{});
}

TEST_F(PreviewTest, ASourceWithoutReadAccessFailsWithTheRunsMessage) {
    const std::string folder = dir.makeDir("shut");
    ::chmod(dir.path().c_str(), 0755);
    ::chmod(folder.c_str(), 0755);
    const std::string out = dir.makeDir("shut/out");
    ::chmod(out.c_str(), 0777);
    const std::string source = dir.write("shut/a.bmp", jpegtest::bmpFile(quarters(8, 8, kQuarters), 24));
    ::chmod(source.c_str(), 0200);  // write only
    const std::string texts = test::asUnprivilegedUser([&] {
        return previewFailure(ConversionType::BmpToTiff, source) + "\n" +
               runFailure(ConversionType::BmpToTiff, source, out);
    });
    const std::size_t newline = texts.find('\n');
    ASSERT_NE(newline, std::string::npos) << texts;
    EXPECT_NE(texts.find("Cannot open file"), std::string::npos) << texts;
    EXPECT_EQ(texts.substr(0, newline), texts.substr(newline + 1));
}

TEST_F(PreviewTest, ASourceWhoseReadFailsPartWayFailsWithTheRunsMessage) {
    // A BMP file whose pixels stop short reads the missing rows as 0, as the run does: no failure in either.
    Bytes bmp = jpegtest::bmpFile(quarters(64, 48, kQuarters), 24);
    bmp.resize(bmp.size() / 2);
    const std::string source = dir.write("half.bmp", bmp);
    EXPECT_EQ(previewFailure(ConversionType::BmpToTiff, source), "no failure");
    EXPECT_EQ(runFailure(ConversionType::BmpToTiff, source, dir.makeDir("out")), "no failure");
    // The bottom rows (stored first) are there; the top rows, missing, show black.
    const Thumbnail t = previewSource(ConversionType::BmpToTiff, source).thumbnail;
    EXPECT_EQ(t.pixels.front(), 0xFF000000u);
    EXPECT_EQ(t.pixels.back(), 0xFFFFFFFFu);
}

// ---- Memory that does not grow with the picture ----

// Runs `work` in a child whose address space may grow by at most `room` bytes beyond what this process
// holds now; the child's exit code (0 when `work` returned true), or -1 when it ended otherwise.
int inLimitedChild(std::uint64_t room, const std::function<bool()>& work) {
    std::uint64_t used = 0;
    if (std::FILE* status = std::fopen("/proc/self/statm", "r")) {
        unsigned long long pages = 0;
        if (std::fscanf(status, "%llu", &pages) == 1) used = pages * std::uint64_t(::sysconf(_SC_PAGESIZE));
        std::fclose(status);
    }
    const pid_t child = ::fork();
    if (child == 0) {
        const rlimit limit{used + room, used + room};
        ::setrlimit(RLIMIT_AS, &limit);
        bool done = false;
        try {
            done = work();
        } catch (...) {
            done = false;
        }
        std::_Exit(done ? 0 : 1);
    }
    int status = 0;
    ::waitpid(child, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

constexpr int kHugeSide = 16000;
constexpr std::uint64_t kRoom = std::uint64_t{96} << 20;  // the picture's pixels would take 768 MB

// A 16000 x 16000 24-bit BMP file of 768 MB, its pixels a hole in the file (zeros, black) that takes no disk.
std::string hugeBmp(const ScratchFolder& dir) {
    const std::string path = dir.write("huge.bmp", test::bmpFile(kHugeSide, kHugeSide, 24, 0, {}, {}));
    const std::uint64_t pixels = std::uint64_t{kHugeSide} * kHugeSide * 3;
    if (::truncate(path.c_str(), static_cast<off_t>(54 + pixels)) != 0) ADD_FAILURE() << "truncate";
    return path;
}

// A 16000 x 16000 JPEG file, compressed from rows made one at a time.
std::string hugeJpeg(const ScratchFolder& dir) {
    const std::string path = dir.path("huge.jpg");
    std::FILE* file = std::fopen(path.c_str(), "wb");
    jpeg_compress_struct cinfo{};
    jpeg_error_mgr err{};
    cinfo.err = jpeg_std_error(&err);
    jpeg_create_compress(&cinfo);
    jpeg_stdio_dest(&cinfo, file);
    cinfo.image_width = kHugeSide;
    cinfo.image_height = kHugeSide;
    cinfo.input_components = 3;
    cinfo.in_color_space = JCS_RGB;
    jpeg_set_defaults(&cinfo);
    jpeg_set_quality(&cinfo, 50, TRUE);
    jpeg_start_compress(&cinfo, TRUE);
    std::vector<std::uint8_t> row(std::size_t(kHugeSide) * 3);
    while (cinfo.next_scanline < cinfo.image_height) {
        const std::uint32_t y = cinfo.next_scanline;
        for (std::size_t x = 0; x < std::size_t(kHugeSide); ++x) {
            const std::uint32_t rgb = quarterColour(kQuarters, int(x), int(y), kHugeSide, kHugeSide);
            row[x * 3] = std::uint8_t(rgb >> 16);
            row[x * 3 + 1] = std::uint8_t(rgb >> 8);
            row[x * 3 + 2] = std::uint8_t(rgb);
        }
        JSAMPROW rows[1] = {row.data()};
        jpeg_write_scanlines(&cinfo, rows, 1);
    }
    jpeg_finish_compress(&cinfo);
    jpeg_destroy_compress(&cinfo);
    std::fclose(file);
    return path;
}

TEST_F(PreviewTest, AHugeBmpIsPreviewedInLittleMemory) {
    const std::string path = hugeBmp(dir);
    // The limit bites: the whole bitmap does not fit in it...
    EXPECT_EQ(inLimitedChild(kRoom,
                             [&] {
                                 TFileStream file(path, TFileStream::Mode::OpenRead);
                                 return BmpReader(file).bitmap().HasImage();
                             }),
              1);
    // ... the preview does.
    EXPECT_EQ(inLimitedChild(kRoom,
                             [&] {
                                 const SourcePreview p = previewSource(ConversionType::BmpToTiff, path);
                                 return p.width == kHugeSide && p.thumbnail.width == kThumbnailSide &&
                                        p.thumbnail.pixels[0] == 0xFF000000u;
                             }),
              0);
}

TEST_F(PreviewTest, AHugeJpegIsPreviewedInLittleMemory) {
    const std::string path = hugeJpeg(dir);
    EXPECT_EQ(inLimitedChild(kRoom,
                             [&] {
                                 TFileStream file(path, TFileStream::Mode::OpenRead);
                                 TJPEGImage image;
                                 image.LoadFromStream(file);
                                 return image.decode().HasImage();
                             }),
              1);
    EXPECT_EQ(inLimitedChild(kRoom,
                             [&] {
                                 const SourcePreview p = previewSource(ConversionType::JpgToBmp, path);
                                 const std::uint32_t topLeft = p.thumbnail.pixels[std::size_t(10 * 160 + 10)];
                                 return p.width == kHugeSide && p.thumbnail.width == kThumbnailSide &&
                                        (topLeft >> 16 & 0xFF) > 200 && (topLeft & 0xFF) < 50;
                             }),
              0);
}

// Small files whose headers claim a huge picture: decoded whole, each would take most of a gigabyte. A look
// at them stays within its budget: a run-length file decoded a row at a time into the thumbnail, the facts
// alone where the picture cannot be reduced in the budget (a progressive file's coefficients, compressed
// data larger than the budget).
TEST_F(PreviewTest, SmallFilesClaimingHugePicturesStayWithinTheBudget) {
    // A run-length file of 1000 x 1000 whose declared data run on over 70 MB (a hole in the file).
    constexpr std::uint32_t kCodeBytes = 70u << 20;
    Bytes codesPastTheBudget = test::hugeClaimRunLengthBmp(1000);
    testing::put32(codesPastTheBudget, 34, kCodeBytes);  // biSizeImage
    const std::string longCodes = dir.write("long_codes.bmp", codesPastTheBudget);
    ASSERT_EQ(::truncate(longCodes.c_str(), 54 + 8 + off_t{kCodeBytes}), 0);  // headers, 2 colours, codes
    struct Claim {
        const char* name;
        ConversionType type;
        std::string path;
        int side;
        int bits;
        bool tooLarge;
    };
    const Claim claims[] = {
        {"run_length_bmp", ConversionType::BmpToTiff,
         dir.write("rle.bmp", test::hugeClaimRunLengthBmp(16384)), 16384, 8, false},
        {"progressive_jpeg", ConversionType::JpgToBmp,
         dir.write("progressive.jpg", test::hugeClaimProgressiveJpeg(16000)), 16000, 24, true},
        {"run_length_codes_past_the_budget", ConversionType::BmpToJpg, longCodes, 1000, 8, true},
    };
    for (const Claim& c : claims) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(inLimitedChild(kRoom,
                                 [&] {
                                     const SourcePreview p = previewSource(c.type, c.path);
                                     const Thumbnail& t = p.thumbnail;
                                     if (p.width != c.side || p.height != c.side ||
                                         p.bitsPerPixel != c.bits || p.tooLarge != c.tooLarge)
                                         return false;
                                     if (c.tooLarge) return t.pixels.empty() && t.width == 0;
                                     // Black, with the white row at the bottom left: the last thumbnail row.
                                     return t.width == kThumbnailSide && t.height == kThumbnailSide &&
                                            t.pixels[0] == 0xFF000000u &&
                                            t.pixels[159 * 160] == 0xFFFFFFFFu &&
                                            t.pixels[159 * 160 + 1] == 0xFFFFFFFFu &&
                                            t.pixels[158 * 160] == 0xFF000000u;
                                 }),
                  0);
    }
}

}  // namespace
}  // namespace tarnvell
