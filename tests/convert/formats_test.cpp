// What the conversions read, shown on a public conformance set: every file of BMP Suite goes through the
// image layer and through "bmp转tiff" and must give its reference picture or be refused with a message. The
// outcome table is also the BMP table of docs/formats.md, which the test compares with the page, so the page
// says what the code does. Run with TARNVELL_UPDATE_DOCS=1 to rewrite that table in the page.

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <jerror.h>
#include <jpeglib.h>
#include <tiffio.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "JpegToolsSupport.h"
#include "batch/ErrorBoxText.h"
#include "convert/Conversions.h"
#include "imaging/bitmap/Bitmap.h"
#include "imaging/graphics/Picture.h"
#include "imaging/io/Errors.h"
#include "imaging/io/Messages.h"
#include "support/IconFileBuilder.h"

namespace tarnvell {
namespace {

namespace fs = std::filesystem;

const fs::path kSuite = fs::path(TARNVELL_FIXTURES_DIR) / "bmpsuite";
const fs::path kFormatsPage = fs::path(TARNVELL_FIXTURES_DIR) / ".." / ".." / "docs" / "formats.md";

// ---- Pictures ----

// Red, green, blue and alpha bytes per pixel, top row first. Pictures read from our output have alpha 255.
struct Picture {
    int width = 0;
    int height = 0;
    std::vector<std::uint8_t> rgba;
};

// A reference picture: the suite's PNG as a TIFF of 8-bit red, green, blue, alpha (see the fixtures'
// make_bmpsuite_fixtures.py), read scanline by scanline so that alpha is taken as stored.
Picture readReference(const std::string& name) {
    Picture picture;
    const std::string path = (kSuite / "ref" / (name + ".tif")).string();
    TIFF* tiff = TIFFOpen(path.c_str(), "r");
    if (tiff == nullptr) {
        ADD_FAILURE() << "cannot open " << path;
        return picture;
    }
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::uint16_t samples = 0;
    std::uint16_t bits = 0;
    TIFFGetField(tiff, TIFFTAG_IMAGEWIDTH, &width);
    TIFFGetField(tiff, TIFFTAG_IMAGELENGTH, &height);
    TIFFGetFieldDefaulted(tiff, TIFFTAG_SAMPLESPERPIXEL, &samples);
    TIFFGetFieldDefaulted(tiff, TIFFTAG_BITSPERSAMPLE, &bits);
    EXPECT_EQ(samples, 4);
    EXPECT_EQ(bits, 8);
    picture.width = static_cast<int>(width);
    picture.height = static_cast<int>(height);
    picture.rgba.resize(std::size_t{width} * height * 4);
    for (std::uint32_t y = 0; y < height; ++y) {
        if (TIFFReadScanline(tiff, picture.rgba.data() + std::size_t{y} * width * 4, y) < 0)
            ADD_FAILURE() << "cannot read row " << y << " of " << path;
    }
    TIFFClose(tiff);
    return picture;
}

// The picture a BMP file gives through the image layer: loaded into a picture by its extension, taken as a
// bitmap and converted to 24 bits, as "bmp转jpg" compresses it.
Picture throughImageLayer(const std::string& path) {
    TPicture picture;
    picture.LoadFromFile(path);
    TBitmap bitmap = picture.Bitmap();
    bitmap.SetPixelFormat(TPixelFormat::pf24bit);
    Picture out{bitmap.Width(), bitmap.Height(), {}};
    for (int y = 0; y < bitmap.Height(); ++y) {
        const std::uint8_t* row = bitmap.ScanLine(y);  // blue, green, red
        for (int x = 0; x < bitmap.Width(); ++x)
            out.rgba.insert(out.rgba.end(), {row[3 * x + 2], row[3 * x + 1], row[3 * x], 255});
    }
    return out;
}

// What libtiff reads from a TIFF file that "bmp转tiff" wrote.
Picture readTiffOutput(const std::string& path) {
    Picture picture;
    TIFF* tiff = TIFFOpen(path.c_str(), "r");
    if (tiff == nullptr) {
        ADD_FAILURE() << "libtiff cannot open " << path;
        return picture;
    }
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    TIFFGetField(tiff, TIFFTAG_IMAGEWIDTH, &width);
    TIFFGetField(tiff, TIFFTAG_IMAGELENGTH, &height);
    std::vector<std::uint32_t> raster(std::size_t{width} * height);
    if (!TIFFReadRGBAImageOriented(tiff, width, height, raster.data(), ORIENTATION_TOPLEFT, 1))
        ADD_FAILURE() << "libtiff cannot read the pixels of " << path;
    TIFFClose(tiff);
    picture.width = static_cast<int>(width);
    picture.height = static_cast<int>(height);
    for (const std::uint32_t abgr : raster) {
        picture.rgba.insert(picture.rgba.end(), {static_cast<std::uint8_t>(TIFFGetR(abgr)),
                                                 static_cast<std::uint8_t>(TIFFGetG(abgr)),
                                                 static_cast<std::uint8_t>(TIFFGetB(abgr)), 255});
    }
    return picture;
}

// Which channel of the reference each of red, green and blue is compared with.
using ChannelOrder = std::array<std::size_t, 3>;
constexpr ChannelOrder kSameChannels = {0, 1, 2};

// Whether `got` shows the reference: the same size, and every colour channel within `tolerance` wherever the
// reference is not fully transparent. Transparent pixels are left out: the conversions drop alpha and keep
// the colour stored under it, which an alpha-aware reference need not show.
::testing::AssertionResult showsReference(const Picture& got, const Picture& reference, int tolerance,
                                          const ChannelOrder& channels) {
    if (got.width != reference.width || got.height != reference.height) {
        return ::testing::AssertionFailure() << got.width << " x " << got.height << ", the reference is "
                                             << reference.width << " x " << reference.height;
    }
    int worst = 0;
    std::size_t worstAt = 0;
    for (std::size_t i = 0; i < reference.rgba.size(); i += 4) {
        if (reference.rgba[i + 3] == 0) continue;
        for (std::size_t c = 0; c < 3; ++c) {
            const int difference = std::abs(int(got.rgba[i + c]) - int(reference.rgba[i + channels[c]]));
            if (difference > worst) {
                worst = difference;
                worstAt = i / 4;
            }
        }
    }
    if (worst <= tolerance) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure()
           << "a channel differs by " << worst << " at pixel (" << worstAt % std::size_t(got.width) << ", "
           << worstAt / std::size_t(got.width) << ")";
}

// ---- The outcome table ----

struct Outcome {
    enum class Kind {
        Reference,    // converted to the reference picture
        NoReference,  // converted; the suite has no picture for it
        Refused,      // refused with `message`
    };
    Kind kind = Kind::Reference;
    std::string reference;  // the reference's name, for Reference
    int tolerance = 0;      // for Reference: 1 for 5- and 6-bit fields widened by repeating their bits, and
                            // fields wider than 8 bits cut to their top 8, where the reference rounds
    std::string message;    // for Refused: the message raised, as the error box shows it
    ChannelOrder channels = kSameChannels;  // for Reference: the reference's channel each channel shows
    Refusal refusal = Refusal::None;        // for Refused as not valid: the check that refuses the file
};

Outcome reference(const std::string& name, int tolerance = 0) {
    return {Outcome::Kind::Reference, name, tolerance, {}, kSameChannels};
}
// The reference's picture with red and green swapped: the colours as stored, where the reference applies a
// colour profile that swaps them.
Outcome referenceRedGreenSwapped(const std::string& name) {
    return {Outcome::Kind::Reference, name, 0, {}, {1, 0, 2}};
}
Outcome noReference() {
    return {Outcome::Kind::NoReference, {}, 0, {}, kSameChannels};
}
Outcome refused(const std::string& message) {
    return {Outcome::Kind::Refused, {}, 0, errorBoxText(message), kSameChannels};
}
Outcome notValid(Refusal refusal) {
    Outcome outcome = refused(msg::BitmapNotValid);
    outcome.refusal = refusal;
    return outcome;
}

struct SuiteFile {
    std::string file;  // under tests/fixtures/bmpsuite
    std::string variant;
    Outcome outcome;
};

// Every file of the suite. References of the cut and skipping run-length files are the "-b" ones: pixels the
// codes skip are black. Files with alpha show the reference's colours wherever it is not transparent.
std::vector<SuiteFile> suiteTable() {
    return {
        {"g/pal1.bmp", "1 bit, black and white", reference("pal1")},
        {"g/pal1wb.bmp", "1 bit, colour 0 white and colour 1 black", reference("pal1")},
        {"g/pal1bg.bmp", "1 bit, two colours other than black and white", reference("pal1bg")},
        {"g/pal4.bmp", "4 bits, 12 colours", reference("pal4")},
        {"g/pal4gs.bmp", "4 bits, grays", reference("pal4gs")},
        {"g/pal4rle.bmp", "4 bits, RLE4 compression", reference("pal4")},
        {"g/pal8.bmp", "8 bits, 252 colours", reference("pal8")},
        {"g/pal8-0.bmp", "8 bits, colour count 0 (256 implied)", reference("pal8")},
        {"g/pal8gs.bmp", "8 bits, grays", reference("pal8gs")},
        {"g/pal8rle.bmp", "8 bits, RLE8 compression", reference("pal8")},
        {"g/pal8topdown.bmp", "8 bits, rows stored top-down", reference("pal8")},
        {"g/pal8nonsquare.bmp", "8 bits, pixels twice as high as wide (kept at 127 x 32)",
         reference("pal8nonsquare-e")},
        {"g/pal8os2.bmp", "8 bits, OS/2 12-byte header, 3-byte colour entries", reference("pal8")},
        {"g/pal8v4.bmp", "8 bits, 108-byte (V4) header", reference("pal8")},
        {"g/pal8v5.bmp", "8 bits, 124-byte (V5) header", reference("pal8")},
        {"g/pal8w124.bmp", "8 bits, 124 pixels wide: rows need no padding", reference("pal8w124")},
        {"g/pal8w125.bmp", "8 bits, 125 pixels wide: 3 bytes of row padding", reference("pal8w125")},
        {"g/pal8w126.bmp", "8 bits, 126 pixels wide: 2 bytes of row padding", reference("pal8w126")},
        {"g/rgb16.bmp", "16 bits, 5-5-5 without bit fields", reference("rgb16", 1)},
        {"g/rgb16bfdef.bmp", "16 bits, bit fields giving 5-5-5", reference("rgb16", 1)},
        {"g/rgb16-565.bmp", "16 bits, bit fields 5-6-5", reference("rgb16-565", 1)},
        {"g/rgb16-565pal.bmp", "16 bits, bit fields 5-6-5, with a colour table", reference("rgb16-565", 1)},
        {"g/rgb24.bmp", "24 bits", reference("rgb24")},
        {"g/rgb24pal.bmp", "24 bits, with a colour table", reference("rgb24")},
        {"g/rgb32.bmp", "32 bits without bit fields", reference("rgb24")},
        {"g/rgb32bfdef.bmp", "32 bits, bit fields giving the plain layout", reference("rgb24")},
        {"g/rgb32bf.bmp", "32 bits, bit fields in another order", reference("rgb24")},

        {"q/pal1p1.bmp", "1 bit, a colour table of 1 entry", reference("pal1p1")},
        {"q/pal1huffmsb.bmp", "1 bit, OS/2 Huffman 1D compression", notValid(Refusal::BmpForm)},
        {"q/pal2.bmp", "2 bits, grays", notValid(Refusal::BmpForm)},
        {"q/pal2color.bmp", "2 bits, colours", notValid(Refusal::BmpForm)},
        {"q/pal4rletrns.bmp", "4 bits, RLE4 with codes that skip pixels", reference("pal4rletrns-b")},
        {"q/pal4rlecut.bmp", "4 bits, RLE4 that ends early", reference("pal4rlecut-b")},
        {"q/pal8rletrns.bmp", "8 bits, RLE8 with codes that skip pixels", reference("pal8rletrns-b")},
        {"q/pal8rlecut.bmp", "8 bits, RLE8 that ends early", reference("pal8rlecut-b")},
        {"q/pal8offs.bmp", "8 bits, a gap between the colour table and the pixels (bfOffBits)",
         reference("pal8")},
        {"q/pal8oversizepal.bmp", "8 bits, a colour table of 300 entries", notValid(Refusal::BmpColours)},
        {"q/pal8os2sp.bmp", "8 bits, OS/2 12-byte header, 252 colour entries before bfOffBits",
         reference("pal8")},
        {"q/pal8os2-hs.bmp", "8 bits, OS/2 12-byte header, hotspot in the reserved words", reference("pal8")},
        {"q/pal8os2-sz.bmp", "8 bits, OS/2 12-byte header, bfSize of the headers only", reference("pal8")},
        {"q/pal8os2v2.bmp", "8 bits, OS/2 2.x 64-byte header", reference("pal8")},
        {"q/pal8os2v2-sz.bmp", "8 bits, OS/2 2.x 64-byte header, bfSize of the headers only",
         reference("pal8")},
        {"q/pal8os2v2-40sz.bmp", "8 bits, OS/2 2.x 40-byte header, bfSize of the headers only",
         reference("pal8")},
        {"q/pal8os2v2-16.bmp", "8 bits, OS/2 2.x 16-byte header", notValid(Refusal::BmpHeaderSize)},
        {"q/rgb16-231.bmp", "16 bits, bit fields 2-3-1", reference("rgb16-231")},
        {"q/rgb16-3103.bmp", "16 bits, bit fields 3-10-3", reference("rgb16-3103", 1)},
        {"q/rgb16faketrns.bmp", "16 bits, 5-5-5 with the unused bit set in some pixels",
         reference("rgb16", 1)},
        {"q/rgba16-4444.bmp", "16 bits, bit fields 4-4-4 with 4 bits of alpha (alpha dropped)",
         reference("rgba16-4444")},
        {"q/rgba16-5551.bmp", "16 bits, bit fields 5-5-5 with 1 bit of alpha (alpha dropped)",
         reference("rgba16-5551", 1)},
        {"q/rgba16-1924.bmp", "16 bits, bit fields 1-9-2 with 4 bits of alpha (alpha dropped)",
         reference("rgba16-1924")},
        {"q/rgb24largepal.bmp", "24 bits, a colour table of 300 entries", notValid(Refusal::BmpColours)},
        {"q/rgb24prof.bmp", "24 bits, embedded colour profile (not applied)", reference("rgb24")},
        {"q/rgb24prof2.bmp", "24 bits, embedded colour profile that swaps red and green (not applied)",
         referenceRedGreenSwapped("rgb24")},
        {"q/rgb24lprof.bmp", "24 bits, linked colour profile (not applied)", reference("rgb24")},
        {"q/rgb24jpeg.bmp", "embedded JPEG (BI_JPEG)", notValid(Refusal::BmpForm)},
        {"q/rgb24png.bmp", "embedded PNG (BI_PNG)", notValid(Refusal::BmpForm)},
        {"q/rgb24rle24.bmp", "24 bits, OS/2 RLE24 compression", notValid(Refusal::BmpForm)},
        {"q/rgb32h52.bmp", "32 bits, 52-byte header holding the bit fields", reference("rgb24")},
        {"q/rgb32-xbgr.bmp", "32 bits, bit fields with the unused byte first", reference("rgb24")},
        {"q/rgb32fakealpha.bmp", "32 bits without bit fields, the fourth byte set (ignored)",
         reference("rgb24")},
        {"q/rgb32-111110.bmp", "32 bits, bit fields 11-11-10", reference("rgb24", 1)},
        {"q/rgb32-7187.bmp", "32 bits, bit fields 7-18-7", reference("rgb32-7187")},
        {"q/rgba32-1.bmp", "32 bits, bit fields 8-8-8 with 8 bits of alpha (alpha dropped)",
         reference("rgba32")},
        {"q/rgba32-2.bmp", "32 bits, bit fields 8-8-8-8 in another order (alpha dropped)",
         reference("rgba32")},
        {"q/rgba32h56.bmp", "32 bits, 56-byte header holding the bit fields and alpha (alpha dropped)",
         reference("rgba32")},
        {"q/rgba32-1010102.bmp", "32 bits, bit fields 10-10-10 with 2 bits of alpha (alpha dropped)",
         reference("rgba32-1010102", 1)},
        {"q/rgba32-81284.bmp", "32 bits, bit fields 8-12-8 with 4 bits of alpha (alpha dropped)",
         reference("rgba32-81284")},
        {"q/rgba32-61754.bmp", "32 bits, bit fields 6-17-5 with 4 bits of alpha (alpha dropped)",
         reference("rgba32-61754")},
        {"q/rgba32abf.bmp", "32 bits, BI_ALPHABITFIELDS compression", notValid(Refusal::BmpForm)},
        {"q/rgba64.bmp", "64 bits", notValid(Refusal::BmpForm)},

        {"b/badbitcount.bmp", "a bit count of 30000", notValid(Refusal::BmpForm)},
        {"b/badbitssize.bmp", "1 bit, a wrong biSizeImage (ignored)", reference("pal1")},
        {"b/baddens1.bmp", "1 bit, an absurd horizontal resolution (kept)", reference("pal1")},
        {"b/baddens2.bmp", "1 bit, an absurd vertical resolution (kept)", reference("pal1")},
        {"b/badfilesize.bmp", "1 bit, a wrong bfSize (ignored)", reference("pal1")},
        {"b/badheadersize.bmp", "1 bit, an info header of 66 bytes", reference("pal1")},
        {"b/badpalettesize.bmp", "8 bits, a colour count of 305 million", notValid(Refusal::BmpColours)},
        {"b/badplanes.bmp", "1 bit, a plane count other than 1", notValid(Refusal::BmpPlanes)},
        {"b/badrle.bmp", "8 bits, invalid RLE8 data", noReference()},
        {"b/badrlebis.bmp", "8 bits, invalid RLE8 data (second kind)", noReference()},
        {"b/badrleter.bmp", "8 bits, invalid RLE8 data (third kind)", noReference()},
        {"b/badrle4.bmp", "4 bits, invalid RLE4 data", noReference()},
        {"b/badrle4bis.bmp", "4 bits, invalid RLE4 data (second kind)", noReference()},
        {"b/badrle4ter.bmp", "4 bits, invalid RLE4 data (third kind)", noReference()},
        {"b/badwidth.bmp", "1 bit, a negative width", notValid(Refusal::BmpSides)},
        {"b/pal8badindex.bmp", "8 bits, pixels whose index is past the colour table (black)", noReference()},
        {"b/reallybig.bmp", "24 bits, 3000000 x 2000000", refused(EOSError(ENOMEM).message())},
        {"b/rgb16-880.bmp", "16 bits, bit fields 8-8-0", reference("rgb16-880")},
        {"b/rletopdown.bmp", "8 bits, RLE8 stored top-down", notValid(Refusal::BmpForm)},
        {"b/shortfile.bmp", "1 bit, a file that ends in the pixels (missing rows take colour 0)",
         noReference()},
    };
}

// The page's cell for an outcome.
std::string resultCell(const Outcome& outcome) {
    if (outcome.kind != Outcome::Kind::Refused) return "converted";
    std::string cell = "refused: `";
    for (const char c : outcome.message) {
        if (c == '\r') continue;
        cell += c == '\n' ? std::string("`<br>`") : std::string(1, c);
    }
    return cell + "`";
}

// ---- Reading every file ----

// What a file gives through one path: a picture, or the message of what was raised.
struct Result {
    Picture picture;
    std::string message;  // as the error box shows it; empty when the file was read
    Refusal refusal = Refusal::None;
};

template <typename Read> Result resultOf(Read read) {
    try {
        return {read(), {}};
    } catch (const EInvalidGraphic& error) {
        return {{}, errorBoxText(error.message()), error.refusal()};
    } catch (const Exception& error) {
        return {{}, errorBoxText(error.message())};
    }
}

void expectOutcome(const Result& result, const Outcome& outcome) {
    switch (outcome.kind) {
    case Outcome::Kind::Refused:
        EXPECT_EQ(result.message, outcome.message);
        EXPECT_EQ(result.refusal, outcome.refusal);
        break;
    case Outcome::Kind::NoReference:
        ASSERT_EQ(result.message, "");
        EXPECT_EQ(result.picture.width, 127);
        EXPECT_EQ(result.picture.height, 64);
        break;
    case Outcome::Kind::Reference:
        ASSERT_EQ(result.message, "");
        EXPECT_TRUE(showsReference(result.picture, readReference(outcome.reference), outcome.tolerance,
                                   outcome.channels));
        break;
    }
}

TEST(BmpSuite, EveryFileGivesItsReferenceOrIsRefusedWithAMessage) {
    // libtiff warns about the writer's Software text without a NUL, which the layout tests pin.
    const TIFFErrorHandler warnings = TIFFSetWarningHandler(nullptr);
    const test::ScratchFolder dir;
    std::vector<std::string> listed;
    for (const SuiteFile& f : suiteTable()) {
        SCOPED_TRACE(f.file);
        listed.push_back(f.file);
        const std::string source = (kSuite / f.file).string();

        const Result layer = resultOf([&] { return throughImageLayer(source); });
        {
            SCOPED_TRACE("image layer");
            expectOutcome(layer, f.outcome);
        }

        const std::string target = dir.path("out.tif");
        fs::remove(target);
        const Result tiff = resultOf([&] {
            runConversion(ConversionType::BmpToTiff, source, target, {});
            return readTiffOutput(target);
        });
        {
            SCOPED_TRACE("bmp转tiff");
            expectOutcome(tiff, f.outcome);
            if (!tiff.message.empty()) {
                EXPECT_FALSE(fs::exists(target)) << "a refused file leaves no target";
            }
        }
        // Both paths give the same pixels, the files without a reference included.
        EXPECT_EQ(layer.picture.rgba, tiff.picture.rgba);
    }

    // The table lists every file of the suite.
    std::vector<std::string> present;
    for (const char* folder : {"g", "q", "b"})
        for (const fs::directory_entry& entry : fs::directory_iterator(kSuite / folder))
            present.push_back(std::string(folder) + "/" + entry.path().filename().string());
    std::sort(present.begin(), present.end());
    std::sort(listed.begin(), listed.end());
    EXPECT_EQ(listed, present);
    TIFFSetWarningHandler(warnings);
}

// ---- The page ----

std::string readText(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// The rows between `<!-- name:begin -->` and `<!-- name:end -->` of the page, header rows included.
struct Section {
    std::size_t from = std::string::npos;  // first byte after the begin marker's line
    std::size_t to = std::string::npos;    // the end marker
};

Section findSection(const std::string& page, const std::string& name) {
    const std::string begin = "<!-- " + name + ":begin -->\n";
    const std::string end = "<!-- " + name + ":end -->";
    Section section;
    const std::size_t at = page.find(begin);
    if (at == std::string::npos) return section;
    section.from = at + begin.size();
    section.to = page.find(end, section.from);
    return section;
}

// Compares a generated table with the page's; with TARNVELL_UPDATE_DOCS=1 set, writes it into the page.
void expectPageTable(const std::string& name, const std::string& table) {
    std::string page = readText(kFormatsPage);
    ASSERT_FALSE(page.empty()) << "cannot read " << kFormatsPage;
    const Section section = findSection(page, name);
    ASSERT_NE(section.from, std::string::npos) << "no <!-- " << name << ":begin --> in the page";
    ASSERT_NE(section.to, std::string::npos) << "no <!-- " << name << ":end --> in the page";
    const std::string onPage = page.substr(section.from, section.to - section.from);
    const char* update = std::getenv("TARNVELL_UPDATE_DOCS");
    if (update != nullptr && std::string(update) == "1" && onPage != table) {
        page.replace(section.from, section.to - section.from, table);
        std::ofstream(kFormatsPage, std::ios::binary) << page;
        return;
    }
    EXPECT_EQ(onPage, table) << "docs/formats.md is out of date; run the test with TARNVELL_UPDATE_DOCS=1";
}

TEST(FormatsPage, BmpTableIsTheSuitesOutcomes) {
    std::string table = "| File | Variant | Result |\n|---|---|---|\n";
    for (const SuiteFile& f : suiteTable())
        table += "| `" + f.file + "` | " + f.variant + " | " + resultCell(f.outcome) + " |\n";
    expectPageTable("bmp-suite", table);
}

// ---- JPEG and icon kinds ----

// What a conversion made of a source: the bit count of the BMP file written, or the message raised.
struct Converted {
    int bits = 0;
    std::string message;
    Refusal refusal = Refusal::None;  // for a source refused as not valid: the check that refuses it
    bool operator==(const Converted&) const = default;
};

void PrintTo(const Converted& c, std::ostream* os) {
    *os << (c.message.empty() ? std::to_string(c.bits) + "-bit BMP"
                              : c.message + " (refusal " + std::to_string(static_cast<int>(c.refusal)) + ")");
}

Converted convert(ConversionType type, const std::vector<std::uint8_t>& source,
                  const std::string& extension) {
    const test::ScratchFolder dir;
    const std::string from = dir.path("source" + extension);
    const std::string to = dir.path("target.bmp");
    test::writeFile(from, source);
    try {
        runConversion(type, from, to, {});
    } catch (const EInvalidGraphic& error) {
        return {0, errorBoxText(error.message()), error.refusal()};
    } catch (const Exception& error) {
        return {0, errorBoxText(error.message())};
    }
    const std::vector<std::uint8_t> bmp = test::readFile(to);
    return {bmp.size() >= 30 ? bmp[28] | bmp[29] << 8 : -1, {}};
}

Converted convertedTo(int bits) {
    return {bits, {}};
}
Converted refusedWith(const std::string& message, Refusal refusal = Refusal::None) {
    return {0, errorBoxText(message), refusal};
}

std::string resultCell(const Converted& c) {
    return c.message.empty() ? "converted: " + std::to_string(c.bits) + "-bit BMP"
                             : "refused: `" + c.message + "`";
}

struct Kind {
    std::string name;
    std::vector<std::uint8_t> file;
    Converted expected;
};

// Converts every kind, checks each against its expected outcome and the page's table against them all.
void expectKinds(ConversionType type, const std::string& extension, const std::vector<Kind>& kinds,
                 const std::string& section) {
    std::string table = "| Kind | Result |\n|---|---|\n";
    for (const Kind& kind : kinds) {
        SCOPED_TRACE(kind.name);
        EXPECT_EQ(convert(type, kind.file, extension), kind.expected);
        table += "| " + kind.name + " | " + resultCell(kind.expected) + " |\n";
    }
    expectPageTable(section, table);
}

// Cyan, magenta, yellow and black patches as samples of 4 components, stored inverted as Adobe's files do.
std::vector<std::uint8_t> inkPatches() {
    std::vector<std::uint8_t> samples;
    for (int y = 0; y < 16; ++y)
        for (int x = 0; x < 64; ++x)
            for (int ink = 0; ink < 4; ++ink)
                samples.push_back(ink == x / 16 ? 55 : 255);
    return samples;
}

TEST(FormatsPage, JpegKindsAreConvertedAsThePageSays) {
    const jpegtest::RgbImage photo = jpegtest::makeNaturalImage(48, 32);
    const std::vector<std::uint8_t> baseline = jpegtest::cjpeg(photo, "-quality 90");
    expectKinds(
        ConversionType::JpgToBmp, ".jpg",
        {
            {"baseline", baseline, convertedTo(24)},
            {"baseline, optimised Huffman tables", jpegtest::cjpeg(photo, "-optimize"), convertedTo(24)},
            {"progressive", jpegtest::cjpeg(photo, "-progressive"), convertedTo(24)},
            {"arithmetic coding", jpegtest::cjpeg(photo, "-arithmetic"), convertedTo(24)},
            {"arithmetic coding, progressive", jpegtest::cjpeg(photo, "-arithmetic -progressive"),
             convertedTo(24)},
            {"restart markers", jpegtest::cjpeg(photo, "-restart 1"), convertedTo(24)},
            {"grayscale (236 grays, dithered)", jpegtest::cjpeg(jpegtest::toGray(photo), "", true),
             convertedTo(8)},
            {"CMYK (Adobe)",
             jpegtest::encodeWithLibjpeg(inkPatches(), 64, 16, 4, JCS_CMYK, JCS_CMYK, true, 90),
             convertedTo(24)},
            {"YCCK (Adobe)",
             jpegtest::encodeWithLibjpeg(inkPatches(), 64, 16, 4, JCS_CMYK, JCS_YCCK, true, 90),
             convertedTo(24)},
            {"12-bit samples", jpegtest::withFrameType(baseline, 0xC1, 12),
             refusedWith(formatMessage(msg::JpegError, JERR_BAD_PRECISION))},
        },
        "jpeg-kinds");
}

// An icon of one entry of the given size and depth: a two-colour checkerboard with a clear mask.
std::vector<std::uint8_t> iconOf(int size, int bits) {
    testing::TestIconImage image;
    image.width = size;
    image.height = size;
    image.bitCount = bits;
    image.palette = {0x102030, 0xE0D0C0};
    for (int y = 0; y < size; ++y)
        for (int x = 0; x < size; ++x) {
            const bool odd = (x + y) % 2 != 0;
            image.pixels.push_back(bits <= 8    ? (odd ? 1u : 0u)
                                   : bits == 16 ? (odd ? 0x7FFFu : 0x1084u)
                                                : (odd ? 0xFFE0D0C0u : 0xFF102030u));
        }
    return testing::iconFile({testing::iconEntry(image)});
}

// An icon whose one entry holds a PNG file (only its signature and a header chunk's start are needed).
std::vector<std::uint8_t> pngIcon() {
    testing::TestIconEntry entry{
        32, 32, 0, {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A, 0, 0, 0, 13, 'I', 'H', 'D', 'R'}};
    entry.data.resize(200, 0);
    return testing::iconFile({entry});
}

TEST(FormatsPage, IconEntryKindsAreConvertedAsThePageSays) {
    expectKinds(
        ConversionType::IcoToBmp, ".ico",
        {
            {"1 bit, 32 x 32", iconOf(32, 1), convertedTo(32)},
            {"4 bits, 32 x 32", iconOf(32, 4), convertedTo(32)},
            {"8 bits, 32 x 32", iconOf(32, 8), convertedTo(32)},
            {"16 bits, 32 x 32", iconOf(32, 16), convertedTo(32)},
            {"24 bits, 32 x 32", iconOf(32, 24), convertedTo(32)},
            {"32 bits with alpha, 32 x 32", iconOf(32, 32), convertedTo(32)},
            {"16 x 16 (drawn at the top left of the 32 x 32 picture)", iconOf(16, 8), convertedTo(32)},
            {"48 x 48 (its top left 32 x 32 pixels)", iconOf(48, 32), convertedTo(32)},
            {"PNG-compressed entry", pngIcon(), refusedWith(msg::IconNotValid, Refusal::IconPng)},
            {"cursor file (type 2)",
             testing::iconFile({testing::iconEntry(testing::solidImage(32, 32, 0))}, 2),
             refusedWith(msg::IconNotValid, Refusal::IconType)},
        },
        "icon-kinds");
}

}  // namespace
}  // namespace tarnvell
