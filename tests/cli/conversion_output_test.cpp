#include <fcntl.h>
#include <unistd.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>

#include "CliSupport.h"

using namespace tarnvell;
using namespace tarnvell::test;

namespace {

// The CLI's files are compared with what the window's conversion code writes for the same source.
class ConversionOutputTest : public ::testing::Test {
protected:
    ScratchFolder dir;
    std::string out = dir.makeDir("out");
    std::string reference = dir.makeDir("reference");

    std::string bmp = dir / "photo.bmp";

    void SetUp() override { writeFile(bmp, makeBmp24(67, 45, 3)); }

    void expectSameBytes(const std::string& cliFile, const std::string& referenceFile) {
        ASSERT_TRUE(fileExists(cliFile)) << cliFile;
        EXPECT_EQ(readFile(cliFile), readFile(referenceFile)) << cliFile;
    }
};

TEST_F(ConversionOutputTest, EveryTypeByTextAndAliasWritesTheWindowsBytes) {
    for (const SourceSample& sample : kSourceSamples) {
        const ConversionTypeInfo& info = conversionTypeInfo(sample.type);
        const std::string source =
            dir.write(std::string("in/app") + sample.extension, sample.make(67, 45, 2));
        const std::string targetName = std::string("app") + info.targetExtension;
        convertInProcess(sample.type, source, reference + "/" + targetName, 80);
        for (const char* typeArg : {info.text, info.alias}) {
            SCOPED_TRACE(typeArg);
            const CliResult result = runCli({"--type", typeArg, "--output-dir", out, source});
            EXPECT_EQ(result.status, 0);
            EXPECT_EQ(result.err, "");
            EXPECT_EQ(result.out, "");
            EXPECT_EQ(dir.fileNames(out), std::vector<std::string>{targetName});
            expectSameBytes(out + "/" + targetName, reference + "/" + targetName);
            std::filesystem::remove(out + "/" + targetName);
        }
    }
}

TEST_F(ConversionOutputTest, QualityDefaultsToEightyAndReachesTheEncoder) {
    convertInProcess(ConversionType::BmpToJpg, bmp, reference + "/q80.jpg", 80);
    convertInProcess(ConversionType::BmpToJpg, bmp, reference + "/q1.jpg", 1);
    convertInProcess(ConversionType::BmpToJpg, bmp, reference + "/q100.jpg", 100);
    ASSERT_NE(readFile(reference + "/q80.jpg"), readFile(reference + "/q1.jpg"));

    EXPECT_EQ(runCli({"--type", "bmp2jpg", "--output-dir", out, "--name", "default", bmp}).status, 0);
    EXPECT_EQ(
        runCli({"--type", "bmp2jpg", "--quality", "1", "--output-dir", out, "--name", "q1", bmp}).status, 0);
    EXPECT_EQ(runCli({"--type=bmp2jpg", "--quality=100", "--output-dir=" + out, "--name=q100", bmp}).status,
              0);
    expectSameBytes(out + "/default.jpg", reference + "/q80.jpg");
    expectSameBytes(out + "/q1.jpg", reference + "/q1.jpg");
    expectSameBytes(out + "/q100.jpg", reference + "/q100.jpg");
}

TEST_F(ConversionOutputTest, TargetPathIsFolderSlashBaseNameAndExtension) {
    writeFile(dir / "many.dots.in.name.bmp", makeBmp24(5, 5));
    writeFile(out + "/existing.tif", std::vector<std::uint8_t>(100000, 0xAB));

    // Only the last extension is cut; a folder ending in "/" gives a doubled separator, which is harmless.
    const CliResult batch = runCli(
        {"--type", "bmp2tiff", "--output-dir", out + "/", "--jobs", "1", dir / "many.dots.in.name.bmp", bmp});
    EXPECT_EQ(batch.status, 0) << batch.err;
    EXPECT_EQ(dir.fileNames(out),
              (std::vector<std::string>{"existing.tif", "many.dots.in.name.tif", "photo.tif"}));

    // An existing target is replaced, whatever it held; --name may carry its own dots.
    EXPECT_EQ(runCli({"--type", "bmp2tiff", "--output-dir", out, "--name", "existing", bmp}).status, 0);
    convertInProcess(ConversionType::BmpToTiff, bmp, reference + "/photo.tif");
    expectSameBytes(out + "/existing.tif", reference + "/photo.tif");
    EXPECT_EQ(runCli({"--type", "bmp2tiff", "--output-dir", out, "--name", "v1.2", bmp}).status, 0);
    EXPECT_TRUE(fileExists(out + "/v1.2.tif"));

    // A relative folder and source are taken from the current folder.
    const CliResult relative = runCli(
        {"--type", "bmp2tiff", "--output-dir", "out", "--name", "rel", "photo.bmp"}, inFolder(dir.path()));
    EXPECT_EQ(relative.status, 0) << relative.err;
    expectSameBytes(out + "/rel.tif", reference + "/photo.tif");
}

// A source that is a pipe (`cat a.bmp | tarnvell-cli ... /dev/stdin`, a process substitution) has no
// extension and no size: the type decides how it is read, and the target is the file's.
TEST_F(ConversionOutputTest, APipeIsConvertedAsItsTypeSays) {
    for (const SourceSample& sample : kSourceSamples) {
        const ConversionTypeInfo& info = conversionTypeInfo(sample.type);
        SCOPED_TRACE(info.alias);
        const Bytes picture = sample.make(67, 45, 4);
        const std::string source = dir.write(std::string("file") + sample.extension, picture);
        convertInProcess(sample.type, source, reference + "/p" + info.targetExtension, 80);
        int ends[2];
        ASSERT_EQ(::pipe(ends), 0);
        ASSERT_EQ(::fcntl(ends[1], F_SETFD, FD_CLOEXEC), 0);  // the program holds no writer of its own
        ASSERT_LT(picture.size(), 65536u);                    // the pipe holds it whole
        ASSERT_EQ(::write(ends[1], picture.data(), picture.size()), static_cast<ssize_t>(picture.size()));
        ::close(ends[1]);
        const CliResult result =
            runCli({"-t", info.alias, "--name", "p", "-o", out, "/dev/fd/" + std::to_string(ends[0])});
        ::close(ends[0]);
        EXPECT_EQ(result.status, 0) << result.err;
        EXPECT_EQ(result.err, "");
        expectSameBytes(out + "/p" + info.targetExtension, reference + "/p" + info.targetExtension);
    }
}

}  // namespace
