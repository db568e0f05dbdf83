// Sources that cannot be read, through the real tarnvell-cli with a failing disk under it
// (tests/support/read_faults.c): a read that fails part way fails the job with "Stream read error" and the
// system's reason, whatever the conversion, and never becomes pixels; a source that is cut short while it
// is read converts with the warning a short file gives, which --strict refuses. Either way an existing
// target keeps its bytes and no temporary file stays.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <string>
#include <vector>

#include "CliSupport.h"
#include "batch/Batch.h"
#include "imaging/io/Errors.h"
#include "imaging/io/Messages.h"

using namespace tarnvell;
using namespace tarnvell::test;

namespace {

namespace fs = std::filesystem;

const Bytes kOld = {'o', 'l', 'd'};

// The sources are 160 x 120 pixels: a BMP file of 54 header bytes, then 120 rows of 480 bytes; every kind
// large enough that its pixels take more than one read of libjpeg's source manager (4096 bytes).
constexpr int kWidth = 160;
constexpr int kHeight = 120;

class ReadFaults : public ::testing::Test {
protected:
    ScratchFolder dir;
    std::string out = dir.makeDir("out");

    static const char* alias(const SourceSample& c) { return conversionTypeInfo(c.type).alias; }
    static std::string targetExtension(const SourceSample& c) {
        return conversionTypeInfo(c.type).targetExtension;
    }

    static Bytes goodSource(const SourceSample& c) { return c.make(kWidth, kHeight, 3); }
    std::string source(const SourceSample& c) const { return dir / ("photo" + std::string(c.extension)); }
    std::string target(const SourceSample& c) const { return out + "/photo" + targetExtension(c); }

    // Runs the conversion of the source with its reads failing as `fault` says.
    CliResult runWith(const SourceSample& c, const ReadFault& fault, bool strict = false) const {
        CliOptions options;
        options.readFault = fault;
        std::vector<std::string> args = {"-t", alias(c), "-o", out, source(c)};
        if (strict) args.insert(args.begin(), "--strict");
        return runCli(args, options);
    }
};

TEST_F(ReadFaults, AReadThatFailsIsAStreamReadErrorWithItsCauseInEveryConversion) {
    for (const SourceSample& c : kSourceSamples) {
        const Bytes original = goodSource(c);
        ASSERT_GT(original.size(), 4096u) << alias(c);
        writeFile(source(c), original);
        // In the file header, after the headers, halfway through the pixels, at the last byte.
        for (const std::uint64_t after : {std::uint64_t{0}, std::uint64_t{10}, std::uint64_t{60},
                                          original.size() / 2, original.size() - 1}) {
            for (const int error : {EIO, ENXIO}) {
                SCOPED_TRACE(std::string(alias(c)) + ", failing after " + std::to_string(after) +
                             " bytes with " + systemErrorText(error));
                writeFile(target(c), kOld);

                const CliResult result = runWith(c, {"/photo" + std::string(c.extension), after, error});

                EXPECT_EQ(result.status, 1);
                EXPECT_EQ(result.err,
                          source(c) + ": " + msg::ReadError + " (" + systemErrorText(error) + ").\n");
                EXPECT_EQ(readFile(target(c)), kOld);
                EXPECT_EQ(dir.fileNames(out), std::vector<std::string>{"photo" + targetExtension(c)});
                EXPECT_EQ(readFile(source(c)), original);
            }
        }
        fs::remove(target(c));
    }
}

// The library fails nothing but the file it is pointed at: the same run over a sound disk converts, and
// gives the file the window's conversion gives.
TEST_F(ReadFaults, OnlyTheNamedFileFails) {
    for (const SourceSample& c : kSourceSamples) {
        SCOPED_TRACE(alias(c));
        writeFile(source(c), goodSource(c));

        const CliResult result = runWith(c, {"/another" + std::string(c.extension), 0, EIO});

        EXPECT_EQ(result.status, 0) << result.err;
        convertInProcess(c.type, source(c), dir / "expected");
        EXPECT_EQ(readFile(target(c)), readFile(dir / "expected"));
    }
}

// A file that ends before the bytes it held when it was opened, as when another program cuts it short
// while it is read: the rows it no longer holds take colour 0 as in a file that short, and the conversion
// says so, for --strict to refuse. An icon is read whole, so a short one is refused outright.
TEST_F(ReadFaults, ASourceCutShortWhileItIsReadIsSaidAndStrictRefusesIt) {
    const SourceSample& ico2bmp = sourceSample(ConversionType::IcoToBmp);
    const SourceSample& bmp2jpg = sourceSample(ConversionType::BmpToJpg);
    const SourceSample& jpg2bmp = sourceSample(ConversionType::JpgToBmp);
    const SourceSample& bmp2tiff = sourceSample(ConversionType::BmpToTiff);
    const std::uint64_t fiveRowsAndABit = 54 + 5 * 480 + 7;
    struct Case {
        const SourceSample& type;
        std::uint64_t cutAt;                // 0: halfway
        std::vector<std::string> warnings;  // none: the job fails with "Stream read error"
    };
    const Case cases[] = {
        {bmp2jpg, 54, {"Pixel data end early: 120 of 120 rows take colour 0"}},
        {bmp2tiff, 54, {"Pixel data end early: 120 of 120 rows take colour 0"}},
        {bmp2jpg, fiveRowsAndABit, {"Pixel data end early: 115 of 120 rows take colour 0"}},
        {bmp2tiff, fiveRowsAndABit, {"Pixel data end early: 115 of 120 rows take colour 0"}},
        {jpg2bmp, 0, {"Premature end of JPEG file", "Corrupt JPEG data: premature end of data segment"}},
        {ico2bmp, 0, {}},
    };
    for (const Case& k : cases) {
        const SourceSample& c = k.type;
        const Bytes original = goodSource(c);
        const std::uint64_t cutAt = k.cutAt != 0 ? k.cutAt : original.size() / 2;
        SCOPED_TRACE(std::string(alias(c)) + ", cut at " + std::to_string(cutAt));
        writeFile(source(c), original);
        const ReadFault cut{"/photo" + std::string(c.extension), cutAt, 0};

        std::string warningLines;
        for (const std::string& warning : k.warnings)
            warningLines += source(c) + ": warning: " + warning + "\n";

        writeFile(target(c), kOld);
        const CliResult lenient = runWith(c, cut);
        if (k.warnings.empty()) {
            EXPECT_EQ(lenient.status, 1);
            EXPECT_EQ(lenient.err, source(c) + ": " + msg::ReadError + ".\n");
            EXPECT_EQ(readFile(target(c)), kOld);
        } else {
            EXPECT_EQ(lenient.status, 0) << lenient.err;
            EXPECT_EQ(lenient.err, warningLines);
            // What a file that short gives, as the window converts it.
            const std::string shortFile =
                dir.write("short" + std::string(c.extension),
                          Bytes(original.begin(), original.begin() + static_cast<std::ptrdiff_t>(cutAt)));
            convertInProcess(c.type, shortFile, dir / "expected");
            EXPECT_EQ(readFile(target(c)), readFile(dir / "expected"));

            writeFile(target(c), kOld);
            const CliResult strict = runWith(c, cut, true);
            EXPECT_EQ(strict.status, 1);
            EXPECT_EQ(strict.err, warningLines + source(c) + ": " + batch::kDamagedSource + ".\n");
            EXPECT_EQ(readFile(target(c)), kOld);
        }
        EXPECT_EQ(dir.fileNames(out), std::vector<std::string>{"photo" + targetExtension(c)});
        EXPECT_EQ(readFile(source(c)), original);
        fs::remove(target(c));
    }
}

}  // namespace
