// The rows a writer takes: read from a BMP file a block at a time, or from a bitmap in memory; either way the
// rows and layout the loaded bitmap has.

#include "imaging/bitmap/RowSource.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "imaging/bitmap/Bitmap.h"
#include "imaging/bitmap/BmpReader.h"
#include "imaging/io/ConversionLog.h"
#include "imaging/io/Errors.h"
#include "imaging/io/Messages.h"
#include "imaging/io/Streams.h"
#include "support/DibBuilder.h"
#include "support/TestFiles.h"

namespace tarnvell {
namespace {

using Bytes = std::vector<std::uint8_t>;
using test::randomDib;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

Bytes bmpFileOf(const TBitmap& bitmap) {
    TMemoryStream stream;
    bitmap.SaveToStream(stream);
    return stream.bytes();
}

TBitmap loaded(const Bytes& file) {
    TMemoryStream stream(file);
    TBitmap bitmap;
    bitmap.LoadFromStream(stream);
    return bitmap;
}

// The source gives the loaded bitmap's layout and, image row by image row from the top, its stored rows.
void expectRowsOf(RowSource& rows, const TBitmap& bitmap) {
    const DibLayout& layout = rows.layout();
    EXPECT_EQ(layout.header.biWidth, bitmap.Header().biWidth);
    EXPECT_EQ(layout.header.biHeight, bitmap.Header().biHeight);
    EXPECT_EQ(layout.header.biBitCount, bitmap.Header().biBitCount);
    EXPECT_EQ(layout.header.biCompression, bitmap.Header().biCompression);
    EXPECT_EQ(layout.masks, bitmap.Masks());
    EXPECT_EQ(layout.colourTable, bitmap.ColourTable());
    ASSERT_EQ(layout.stride(), bitmap.Stride());
    ASSERT_EQ(layout.height(), std::uint64_t(bitmap.Height()));
    for (int y = 0; y < bitmap.Height(); ++y) {
        const std::uint8_t* row = rows.row(static_cast<std::uint32_t>(y));
        const std::uint8_t* expected = bitmap.ScanLine(y);
        ASSERT_TRUE(std::equal(row, row + layout.stride(), expected)) << "image row " << y;
    }
}

// A memory stream that counts the reads made of it and the bytes they returned.
class CountingStream final : public TMemoryStream {
public:
    using TMemoryStream::TMemoryStream;
    std::size_t read(void* buffer, std::size_t count) override {
        const std::size_t got = TMemoryStream::read(buffer, count);
        ++reads;
        bytes += got;
        return got;
    }
    std::size_t reads = 0;
    std::size_t bytes = 0;
};

// Every depth and both row orders, with rows short and long enough for blocks of many rows and of one: the
// rows read from the file are those of the loaded bitmap.
TEST(FileRows, GiveTheRowsAndLayoutOfTheLoadedBitmap) {
    struct Shape {
        int width;
        int height;
    };
    for (const int bits : {1, 4, 8, 16, 24, 32})
        for (const Shape shape : {Shape{5, 3}, Shape{1001, 157}, Shape{50000, 7}})
            for (const bool topDown : {false, true}) {
                SCOPED_TRACE(::testing::Message() << bits << " bits, " << shape.width << " x " << shape.height
                                                  << (topDown ? ", top-down" : ", bottom-up"));
                const Bytes file =
                    bmpFileOf(randomDib(static_cast<std::uint16_t>(bits), shape.width, shape.height, topDown,
                                        std::uint32_t(bits + shape.width)));
                TMemoryStream stream(file);
                const std::unique_ptr<RowSource> rows = BmpReader(stream).rows();
                ASSERT_NE(dynamic_cast<FileRows*>(rows.get()), nullptr);
                expectRowsOf(*rows, loaded(file));
            }
}

TEST(FileRows, GiveTheMasksOfABitFieldFile) {
    const Bytes file = bmpFileOf(randomDib(16, 33, 4, false, 3, BI_BITFIELDS, {0xF800, 0x07E0, 0x001F}));
    TMemoryStream stream(file);
    const std::unique_ptr<RowSource> rows = BmpReader(stream).rows();
    ASSERT_NE(dynamic_cast<FileRows*>(rows.get()), nullptr);
    expectRowsOf(*rows, loaded(file));
}

// Rows the file does not hold, past a cut inside a row, read as zeros, as they load.
TEST(FileRows, RowsPastTheEndOfACutFileAreZeros) {
    for (const bool topDown : {false, true}) {
        SCOPED_TRACE(topDown ? "top-down" : "bottom-up");
        Bytes file = bmpFileOf(randomDib(24, 1001, 157, topDown, 5));
        file.resize(54 + 3004 * 100 + 1500);  // the headers, 100 rows and half a row
        const TBitmap bitmap = loaded(file);
        TMemoryStream stream(file);
        const std::unique_ptr<RowSource> rows = BmpReader(stream).rows();
        expectRowsOf(*rows, bitmap);
    }
}

// A file that another program cuts short after its headers were read: the rows it no longer holds read as
// zeros, as in a file that short, and the reader says how many, for the rows and for the whole bitmap.
TEST(FileRows, RowsCutOffAfterTheFileWasOpenedAreZerosAndSaid) {
    test::ScratchFolder folder;
    const std::string path = folder.path("cut.bmp");
    const std::uint64_t rowsKept[] = {0, 100};
    for (const bool topDown : {false, true}) {
        for (const std::uint64_t kept : rowsKept) {
            for (const bool whole : {false, true}) {
                SCOPED_TRACE(std::string(topDown ? "top-down" : "bottom-up") + ", " + std::to_string(kept) +
                             " rows kept, " + (whole ? "bitmap" : "rows"));
                const Bytes file = bmpFileOf(randomDib(24, 1001, 157, topDown, 5));  // rows of 3004 bytes
                const Bytes shortFile(file.begin(), file.begin() + std::ptrdiff_t(54 + 3004 * kept + 1500));
                const TBitmap expected = loaded(shortFile);  // loaded before the log is open
                test::writeFile(path, file);
                const ConversionLog log;
                TFileStream stream(path, TFileStream::Mode::OpenRead);
                const BmpReader reader(stream);
                ASSERT_THAT(log.warnings(), IsEmpty());
                ASSERT_EQ(::truncate(path.c_str(), static_cast<off_t>(shortFile.size())), 0);

                if (whole) {
                    EXPECT_EQ(bmpFileOf(reader.bitmap()), bmpFileOf(expected));
                } else {
                    const std::unique_ptr<RowSource> rows = reader.rows();
                    expectRowsOf(*rows, expected);
                }
                EXPECT_THAT(log.warnings(), ElementsAre(formatMessage(msg::PixelRowsMissing,
                                                                      std::to_string(157 - kept), "157")));
            }
        }
    }
}

// The pixels come in blocks of many rows, each byte of the file read once, in both row orders.
TEST(FileRows, ReadEachStoredByteOnceInBlocksOfManyRows) {
    for (const bool topDown : {false, true}) {
        SCOPED_TRACE(topDown ? "top-down" : "bottom-up");
        const int height = 2000;
        const Bytes file = bmpFileOf(randomDib(24, 100, height, topDown, 9));  // 300-byte rows
        CountingStream stream(file);
        const std::unique_ptr<RowSource> rows = BmpReader(stream).rows();
        const std::size_t headerReads = stream.reads;
        const std::size_t headerBytes = stream.bytes;
        for (std::uint32_t y = 0; y < std::uint32_t(height); ++y)
            (void)rows->row(y);
        EXPECT_EQ(stream.bytes - headerBytes, file.size() - headerBytes);
        EXPECT_LE(stream.reads - headerReads, std::size_t(height / 16));
    }
}

// A memory stream that notes the stretches it is told will be read, and the reads of bytes that no such hint
// covered before them.
class HintedStream final : public TMemoryStream {
public:
    using TMemoryStream::TMemoryStream;
    void willRead(std::int64_t offset, std::int64_t count) override {
        hinted.emplace_back(offset, offset + count);
    }
    std::size_t read(void* buffer, std::size_t count) override {
        const std::int64_t at = position();
        const std::size_t got = TMemoryStream::read(buffer, count);
        ++reads;
        if (got > 0 && !covered(at, at + static_cast<std::int64_t>(got))) unhinted.emplace_back(at, got);
        return got;
    }
    std::vector<std::pair<std::int64_t, std::int64_t>> hinted;   // [from, to)
    std::vector<std::pair<std::int64_t, std::size_t>> unhinted;  // offset, bytes
    std::size_t reads = 0;

private:
    bool covered(std::int64_t from, std::int64_t to) const {
        auto stretches = hinted;
        std::sort(stretches.begin(), stretches.end());
        std::int64_t coveredTo = from;
        for (const auto& [start, end] : stretches)
            if (start <= coveredTo) coveredTo = std::max(coveredTo, end);
        return coveredTo >= to;
    }
};

// A bottom-up file is read from its end back, which the system does not read ahead of: every block of pixels
// has been asked for before it is read, in requests of several blocks. A top-down file is read forwards,
// which the system reads ahead of by itself.
TEST(FileRows, AskForTheBlocksOfABottomUpFileAheadOfReadingThem) {
    for (const bool topDown : {false, true}) {
        SCOPED_TRACE(topDown ? "top-down" : "bottom-up");
        const Bytes file = bmpFileOf(randomDib(24, 1001, 3000, topDown, 2));  // 9 MB of pixels
        HintedStream stream(file);
        const std::unique_ptr<RowSource> rows = BmpReader(stream).rows();
        stream.unhinted.clear();  // the headers
        stream.reads = 0;
        for (std::uint32_t y = 0; y < 3000; ++y)
            (void)rows->row(y);
        if (topDown) {
            EXPECT_TRUE(stream.hinted.empty());
            continue;
        }
        EXPECT_THAT(stream.unhinted, ::testing::IsEmpty());
        EXPECT_LT(stream.hinted.size(), stream.reads / 4);
    }
}

// A run-length file keeps no rows: it is decoded first, and its rows are those of the bitmap it loads as. An
// empty file has no rows at all.
TEST(BmpReaderRows, RunLengthFilesAreDecodedAndEmptyFilesHaveNoRows) {
    for (const char* name : {"rle4.bmp", "rle8.bmp", "rle8_delta.bmp"}) {
        SCOPED_TRACE(name);
        const Bytes file =
            readWholeFile((std::filesystem::path(TARNVELL_FIXTURES_DIR) / "bmp" / name).string());
        TMemoryStream stream(file);
        const std::unique_ptr<RowSource> rows = BmpReader(stream).rows();
        ASSERT_NE(dynamic_cast<BitmapRows*>(rows.get()), nullptr);
        expectRowsOf(*rows, loaded(file));
    }
    TMemoryStream empty;
    EXPECT_EQ(BmpReader(empty).rows(), nullptr);
}

TEST(BitmapRows, GiveTheBitmapsRowsAndLayoutAndNoneForAnEmptyBitmap) {
    for (const bool topDown : {false, true}) {
        const TBitmap bitmap = randomDib(8, 37, 23, topDown, 4);
        expectRowsOf(*rowsOfBitmap(bitmap), bitmap);
    }
    EXPECT_EQ(rowsOfBitmap(TBitmap()), nullptr);
}

}  // namespace
}  // namespace tarnvell
