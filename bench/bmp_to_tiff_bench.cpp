// The TIFF writer on a 4000 x 3000 picture: the writer alone into a stream that discards its bytes, and
// the whole "bmp转tiff" conversion from a BMP file on disk to a TIFF file on disk.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "convert/BmpToTiff.h"
#include "imaging/bitmap/Bitmap.h"
#include "imaging/graphics/Picture.h"
#include "imaging/io/Streams.h"

namespace {

using namespace tarnvell;

// Times the TIFF output path on repeatable random pixels. Both benchmarks build their bitmap with
// the same generator before the timed loop, so only the writing or converting is measured. The
// in-memory one sends its output to a stream that tracks just position and length; the file one
// works in a temporary folder that it removes afterwards. Both report throughput in bytes of TIFF
// produced, not bytes of source read.
constexpr int kWidth = 4000;
constexpr int kHeight = 3000;

TBitmap noise(std::uint16_t bits) {
    // Rows are padded to a multiple of 4 bytes: at 24 bits, (96000 + 31) / 32 * 4 gives 12000
    // bytes.
    const std::size_t stride = (std::size_t(kWidth) * bits + 31) / 32 * 4;
    std::vector<std::uint8_t> pixels(stride * kHeight);
    // The fixed seed yields the same pixels on every run, which keeps timings comparable.
    std::mt19937 random(1);
    std::generate(pixels.begin(), pixels.end(), [&] { return static_cast<std::uint8_t>(random()); });
    // 8 bits gives 256 entries; 24 and 32 bits give an empty table, so biClrUsed becomes 0.
    std::vector<RGBQuad> table(bits <= 8 ? std::size_t{1} << bits : 0);
    for (std::size_t i = 0; i < table.size(); ++i)
        table[i] = {static_cast<std::uint8_t>(i), static_cast<std::uint8_t>(255 - i),
                    static_cast<std::uint8_t>(i / 2), 0};
    BitmapInfoHeader header;
    header.biWidth = kWidth;
    header.biHeight = kHeight;
    header.biBitCount = bits;
    header.biSizeImage = static_cast<std::uint32_t>(pixels.size());
    header.biClrUsed = static_cast<std::uint32_t>(table.size());
    return TBitmap::fromDib(header, {}, std::move(table), std::move(pixels));
}

// Takes every write whole and forgets it.
class DiscardStream : public TStream {
public:
    std::size_t read(void*, std::size_t) override { return 0; }
    std::size_t write(const void* buffer, std::size_t count) override {
        benchmark::DoNotOptimize(buffer);
        position_ += static_cast<std::int64_t>(count);
        // A high-water mark: after 100 bytes, seeking to 4 and writing 4 more leaves the size at
        // 100.
        size_ = std::max(size_, position_);
        return count;
    }
    std::int64_t position() const override { return position_; }
    void seek(std::int64_t offset) override { position_ = offset; }
    std::int64_t size() const override { return size_; }

private:
    std::int64_t position_ = 0;
    std::int64_t size_ = 0;
};

void BM_BitmapToTiffStream(benchmark::State& state) {
    const TBitmap bitmap = noise(static_cast<std::uint16_t>(state.range(0)));
    std::int64_t written = 0;
    for (auto _ : state) {
        // A new stream per iteration starts at zero, so written holds the length of one TIFF.
        DiscardStream stream;
        BitmapToTiffStream(stream, bitmap);
        written = stream.size();
    }
    state.SetBytesProcessed(state.iterations() * written);
}
BENCHMARK(BM_BitmapToTiffStream)->ArgName("bits")->Arg(8)->Arg(24)->Arg(32)->Unit(benchmark::kMillisecond);

void BM_BmpToTiffFile(benchmark::State& state) {
    // The process id keeps simultaneous runs out of each other's folder.
    const std::filesystem::path folder =
        std::filesystem::temp_directory_path() / ("tarnvell_tiff_bench_" + std::to_string(::getpid()));
    std::filesystem::create_directories(folder);
    const std::string source = (folder / "noise.bmp").string();
    const std::string target = (folder / "noise.tif").string();
    noise(24).SaveToFile(source);
    for (auto _ : state)
        BmpToTiffFile(source, target);
    // The target's size must be read before the folder is removed.
    state.SetBytesProcessed(state.iterations() *
                            static_cast<std::int64_t>(std::filesystem::file_size(target)));
    std::filesystem::remove_all(folder);
}
BENCHMARK(BM_BmpToTiffFile)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
