#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <string>
#include <thread>

#include "CliSupport.h"
#include "cli/ProgressLine.h"

using namespace tarnvell::cli;
using namespace tarnvell::test;
using ::testing::ContainsRegex;
using ::testing::EndsWith;
using ::testing::HasSubstr;
using ::testing::StartsWith;

namespace {

std::string written(std::FILE* file) {
    std::fflush(file);
    std::rewind(file);
    std::string text;
    for (int c; (c = std::fgetc(file)) != EOF;)
        text.push_back(static_cast<char>(c));
    return text;
}

TEST(ProgressLine, RewritesOneLineInPlaceAndErasesIt) {
    std::FILE* file = std::tmpfile();
    ASSERT_NE(file, nullptr);
    {
        ProgressLine line(file, true, 12, std::chrono::milliseconds(0));
        line.update(3);
        line.update(3);  // nothing new: nothing written
        line.update(10);
        line.clear();
    }
    EXPECT_EQ(written(file), "\rconverted 3 of 12\rconverted 10 of 12\r" + std::string(18, ' ') + "\r");
    std::fclose(file);
}

TEST(ProgressLine, SilentWhenDisabledOrBeforeTheDelay) {
    std::FILE* file = std::tmpfile();
    ASSERT_NE(file, nullptr);
    ProgressLine disabled(file, false, 5, std::chrono::milliseconds(0));
    disabled.update(1);
    disabled.clear();
    ProgressLine early(file, true, 5, std::chrono::hours(1));
    early.update(1);
    early.clear();
    EXPECT_EQ(written(file), "");
    std::fclose(file);
}

// ---- The real program on a terminal ----

class ProgressOnTerminal : public ::testing::Test {
protected:
    ScratchDir dir;
    std::string out = dir.makeDir("out");
    std::string big = dir / "big.bmp";
    std::string small = dir / "small.bmp";

    void SetUp() override {
        if (!pseudoTerminalAvailable()) GTEST_SKIP() << "no pseudo-terminal on this machine";
        writeBytes(big, makeBmp24(3000, 2000, 1));
        writeBytes(small, makeBmp24(16, 16, 2));
    }
    // The same big source many times over, on a terminal, with `after` as the last sources. How many copies
    // outlast the line's 500 ms delay depends on the machine and its load, so the batch doubles until one
    // takes over a second and a half by the clock.
    struct LongBatch {
        CliResult result;
        int copies = 0;
    };
    LongBatch runLongBatch(const std::vector<std::string>& after = {}) {
        for (int copies = 40;; copies *= 2) {
            std::vector<std::string> args = longBatch(copies);
            args.insert(args.end(), after.begin(), after.end());
            const auto start = std::chrono::steady_clock::now();
            CliResult result = runCli(args, onTerminal());
            if (std::chrono::steady_clock::now() - start > std::chrono::milliseconds(1500) || copies >= 5000)
                return {std::move(result), copies};
        }
    }
    std::vector<std::string> longBatch(int copies) {
        std::vector<std::string> args = {"--type", "bmp2jpg", "--jobs", "1", "--output-dir", out};
        for (int i = 0; i < copies; ++i)
            args.push_back(big);
        return args;
    }
};

TEST_F(ProgressOnTerminal, LongBatchShowsAProgressLineAndErasesIt) {
    const auto [result, copies] = runLongBatch();
    EXPECT_EQ(result.status, 0);
    EXPECT_THAT(result.err, StartsWith("\rconverted "));
    EXPECT_THAT(result.err, HasSubstr(" of " + std::to_string(copies)));
    EXPECT_THAT(result.err, ContainsRegex("\r +\r$"));
    EXPECT_EQ(result.err.find('\n'), std::string::npos);
}

TEST_F(ProgressOnTerminal, ShortBatchAndPipesStaySilent) {
    const CliResult quick = runCli({"--type", "bmp2jpg", "--output-dir", out, small}, onTerminal());
    EXPECT_EQ(quick.status, 0);
    EXPECT_EQ(quick.err, "");
    const CliResult piped = runCli(longBatch(8));
    EXPECT_EQ(piped.status, 0);
    EXPECT_EQ(piped.err, "");
}

TEST_F(ProgressOnTerminal, FailureMessageStartsOnACleanLine) {
    const CliResult result = runLongBatch({dir / "missing.bmp"}).result;
    EXPECT_EQ(result.status, 1);
    // The terminal turns "\n" into "\r\n".
    EXPECT_THAT(result.err, ContainsRegex("\r +\rCannot open file \""));
    EXPECT_THAT(result.err, EndsWith("No such file or directory.\r\n"));
}

}  // namespace
