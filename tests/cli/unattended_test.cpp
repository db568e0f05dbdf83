// tarnvell-cli run unattended, through the real executable: nothing that is not a picture is reported as
// converted, damage is said, and whatever ends the process (a signal at once, kill -9, a file-size limit, a
// closed standard error) leaves a report that says what became of every job settled before.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <filesystem>

#include "CliSupport.h"
#include "batch/Batch.h"
#include "imaging/io/Errors.h"
#include "imaging/io/Messages.h"
#include "support/BmpFileBuilder.h"

using namespace tarnvell;
using namespace tarnvell::test;
using namespace std::chrono_literals;
using ::testing::HasSubstr;

namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<std::uint8_t>;

const Bytes kOld = {'o', 'l', 'd'};
// The size of a source's headers: where its pixels start.
constexpr std::uint64_t kPixelsAt = 54;

class Unattended : public ::testing::Test {
protected:
    ScratchFolder dir;
    std::string out = dir.makeDir("out");
    std::string report = dir / "report.jsonl";

    void SetUp() override {
        if (!reportReaderAvailable()) GTEST_SKIP() << "no /usr/bin/python3 to read the report back";
    }

    // The files of `folder` whose names start with a dot: the jobs' temporary files.
    static std::vector<std::string> hiddenFiles(const std::string& folder) {
        std::vector<std::string> names;
        for (const auto& entry : fs::directory_iterator(folder))
            if (entry.path().filename().string().front() == '.') names.push_back(entry.path().filename());
        return names;
    }
    std::vector<std::string> reportField(const std::string& key) const {
        std::vector<std::string> values;
        for (const ReportRecord& record : readReport(report))
            values.push_back(record.count(key) ? record.at(key) : "(none)");
        return values;
    }
    std::size_t reportLines() const {
        if (!fs::exists(report)) return 0;
        const Bytes text = readFile(report);
        return static_cast<std::size_t>(std::count(text.begin(), text.end(), '\n'));
    }
};

// ---- Sources that are no picture ----

TEST_F(Unattended, AnEmptySourceFailsAndLeavesNoTargetAndAnExistingOneAsItWas) {
    const std::string empty = dir.write("empty.bmp", {});
    const std::string fifo = dir / "fifo.bmp";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    for (const char* type : {"bmp2jpg", "bmp2tiff"}) {
        const std::string extension = type == std::string("bmp2jpg") ? ".jpg" : ".tif";
        for (const std::string& source : {empty, fifo, std::string("/dev/null")}) {
            SCOPED_TRACE(std::string(type) + " " + source);
            const std::string target = out + "/" + fs::path(source).stem().string() + extension;
            for (const bool existed : {false, true}) {
                if (existed) writeFile(target, kOld);
                const CliResult result = runCli({"-t", type, "-o", out, "--report", report, source});
                EXPECT_EQ(result.status, 1);
                // bmp2tiff loads a source by its extension, and /dev/null has none.
                const bool byExtension = type == std::string("bmp2tiff") && source == "/dev/null";
                EXPECT_EQ(result.err, source + ": " +
                                          (byExtension ? formatMessage(msg::UnknownExtension, std::string())
                                                       : msg::BitmapNotValid + std::string(".")) +
                                          "\n");
                EXPECT_EQ(reportField("status"), std::vector<std::string>{"sfailed"});
                if (existed)
                    EXPECT_EQ(readFile(target), kOld);
                else
                    EXPECT_FALSE(fileExists(target));
                EXPECT_TRUE(hiddenFiles(out).empty());
            }
            fs::remove(target);
        }
    }
}

// ---- Damaged sources ----

TEST_F(Unattended, ADamagedSourceConvertsWithAWarningAndFailsUnderStrict) {
    // A BMP cut in its pixels (6 rows of 16 bytes, 2 rows and 3 bytes left) and a JPEG cut short.
    const Bytes bmp = makeBmp24(5, 6, 3);
    const std::string cutBmp = dir.write("cut.bmp", Bytes(bmp.begin(), bmp.begin() + 54 + 2 * 16 + 3));
    const std::string whole = dir.write("whole.bmp", makeBmp24(64, 48, 4));
    convertInProcess(ConversionType::BmpToJpg, whole, dir / "whole.jpg");
    const Bytes jpeg = readFile(dir / "whole.jpg");
    const std::string cutJpeg = dir.write("cut.jpg", Bytes(jpeg.begin(), jpeg.end() - 2));
    struct Case {
        const char* type;
        std::string source;
        std::string sound;
        std::string target;
        std::string warning;
    };
    const Case cases[] = {
        {"bmp2jpg", cutBmp, whole, out + "/cut.jpg", "Pixel data end early: 4 of 6 rows take colour 0"},
        {"bmp2tiff", cutBmp, whole, out + "/cut.tif", "Pixel data end early: 4 of 6 rows take colour 0"},
        {"jpg2bmp", cutJpeg, dir / "whole.jpg", out + "/cut.bmp", "Premature end of JPEG file"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.type);
        writeFile(c.target, kOld);
        const std::vector<std::string> args = {"-t",       c.type, "-o",     out,
                                               "--report", report, c.source, c.sound};
        const CliResult lenient = runCli(args);
        EXPECT_EQ(lenient.status, 0) << lenient.err;
        EXPECT_EQ(lenient.err, c.source + ": warning: " + c.warning + "\n");
        EXPECT_EQ(reportField("status"), (std::vector<std::string>{"sconverted", "sconverted"}));
        EXPECT_EQ(reportField("warnings"), (std::vector<std::string>{"l" + c.warning, "l"}));
        EXPECT_NE(readFile(c.target), kOld);
        convertInProcess(c.type == std::string("jpg2bmp")   ? ConversionType::JpgToBmp
                         : c.type == std::string("bmp2jpg") ? ConversionType::BmpToJpg
                                                            : ConversionType::BmpToTiff,
                         c.source, dir / "expected");
        EXPECT_EQ(readFile(c.target), readFile(dir / "expected"));  // what the window makes of it

        writeFile(c.target, kOld);
        std::vector<std::string> strict = args;
        strict.insert(strict.begin(), {"--strict", "-k"});
        const CliResult refused = runCli(strict);
        EXPECT_EQ(refused.status, 1);
        EXPECT_EQ(refused.err, c.source + ": warning: " + c.warning + "\n" + c.source + ": " +
                                   batch::kDamagedSource + ".\n");
        EXPECT_EQ(reportField("status"), (std::vector<std::string>{"sfailed", "sconverted"}));
        EXPECT_EQ(reportField("message"),
                  (std::vector<std::string>{"s" + std::string(batch::kDamagedSource), "(none)"}));
        EXPECT_EQ(reportField("warnings"), (std::vector<std::string>{"l" + c.warning, "l"}));
        EXPECT_EQ(readFile(c.target), kOld);
        EXPECT_TRUE(hiddenFiles(out).empty());
    }
}

// ---- Signals and deaths ----

// The signal comes in the program's first instant, before any code of its own has run (it is pending when
// the program starts): it is held until the program looks, and then ends it as any SIGINT does, with
// nothing converted and an empty report.
TEST_F(Unattended, ASignalAtOnceAfterTheStartEndsTheRunWith130AndAnEmptyReport) {
    std::vector<std::string> args = {"-t", "bmp2jpg", "-o", out, "--report", report};
    for (int i = 0; i < 3; ++i)
        args.push_back(
            dir.write("s" + std::to_string(i) + ".bmp", makeBmp24(30, 20, static_cast<unsigned>(i))));
    writeFile(report, {'s', 't', 'a', 'l', 'e', '\n'});  // an earlier run's report must not stay
    for (const int signal : {SIGINT, SIGTERM, SIGHUP}) {
        SCOPED_TRACE(signal);
        CliProcess process(args, dir / "stderr.txt", {.pendingSignal = signal});
        EXPECT_EQ(process.wait(), 128 + signal);
        EXPECT_TRUE(fs::is_empty(out));
        EXPECT_EQ(reportLines(), 0u);
        EXPECT_TRUE(fs::exists(report));
        EXPECT_EQ(readFile(dir / "stderr.txt"), Bytes{});
    }
}

// The source list still being read from a pipe that nobody closes: a signal ends the wait.
TEST_F(Unattended, ASignalWhileTheListIsReadEndsTheRun) {
    int list[2];
    ASSERT_EQ(::pipe(list), 0);
    const std::string source = dir.write("a.bmp", makeBmp24(30, 20, 1));
    const std::string line = source + "\n";
    ASSERT_EQ(::write(list[1], line.data(), line.size()), static_cast<ssize_t>(line.size()));
    CliProcess process({"-t", "bmp2jpg", "-o", out, "--report", report, "--files-from",
                        "/dev/fd/" + std::to_string(list[0])},
                       dir / "stderr.txt");
    // Once the program has taken the line it waits for more.
    ASSERT_TRUE(waitUntil(
        [&] {
            int waiting = 0;
            return ::ioctl(list[1], FIONREAD, &waiting) == 0 && waiting == 0;
        },
        60s));
    process.signal(SIGTERM);
    EXPECT_EQ(process.wait(), 128 + SIGTERM);
    ::close(list[0]);
    ::close(list[1]);
    EXPECT_TRUE(fs::is_empty(out));
    EXPECT_EQ(reportLines(), 0u);
}

// kill -9 in the middle of a batch: the report holds, line by line, every job that settled before.
TEST_F(Unattended, AReportReadBackAfterKillHasALineForEveryJobSettledBefore) {
    std::vector<std::string> args = {"-t", "bmp2jpg", "-j", "1", "-o", out, "--report", report};
    const std::vector<std::string> names = {"s0", "s1", "big", "s3"};
    for (std::size_t i = 0; i < names.size(); ++i)
        args.push_back(dir.write(names[i] + ".bmp",
                                 makeBmp24(names[i] == "big" ? 400 : 40, 30, static_cast<unsigned>(i))));
    // The big job's read of its pixels waits until the process has been killed.
    const ReadHold hold(dir.makeDir("hold"), "/big.bmp", kPixelsAt);
    CliProcess process(args, dir / "stderr.txt", {.hold = &hold});
    ASSERT_TRUE(hold.waitReached(process.pid()));
    // Two lines written while the big job runs: the report is written as the batch goes.
    ASSERT_TRUE(waitUntil([&] { return reportLines() >= 2 || process.hasEnded(); }, 5min));
    process.signal(SIGKILL);
    EXPECT_EQ(process.wait(), -1);
    const std::vector<ReportRecord> records = readReport(report);  // throws unless every line parses
    ASSERT_EQ(records.size(), 2u);
    EXPECT_EQ(records[0].at("source"), "s" + args[8]);
    EXPECT_EQ(records[1].at("source"), "s" + args[9]);
    for (const ReportRecord& record : records)
        EXPECT_EQ(record.at("status"), "sconverted");
    EXPECT_TRUE(fileExists(out + "/s0.jpg") && fileExists(out + "/s1.jpg"));
}

// A signal in the middle: the report is complete, the jobs never started included.
TEST_F(Unattended, AReportAfterASignalHasEveryJobWithWhatBecameOfIt) {
    std::vector<std::string> args = {"-t", "bmp2jpg", "-j", "1", "-o", out, "--report", report};
    const std::vector<std::string> names = {"s0", "big", "s2"};
    for (std::size_t i = 0; i < names.size(); ++i)
        args.push_back(dir.write(names[i] + ".bmp",
                                 makeBmp24(names[i] == "big" ? 400 : 40, 30, static_cast<unsigned>(i))));
    // The big job's read of its pixels waits until the process has ended: the signal comes while it is
    // under way.
    const ReadHold hold(dir.makeDir("hold"), "/big.bmp", kPixelsAt);
    CliProcess process(args, dir / "stderr.txt", {.hold = &hold});
    ASSERT_TRUE(hold.waitReached(process.pid()));
    process.signal(SIGINT);
    EXPECT_EQ(process.wait(), 130);
    EXPECT_TRUE(hiddenFiles(out).empty());
    const std::vector<std::string> statuses = reportField("status");
    ASSERT_EQ(statuses.size(), 3u);
    EXPECT_EQ(statuses[0], "sconverted");
    EXPECT_EQ(statuses[1], "sfailed");  // abandoned under way
    EXPECT_EQ(reportField("message")[1], "sInterrupted by SIGINT");
    EXPECT_EQ(statuses[2], "snot started");
    EXPECT_EQ(dir.fileNames(out), std::vector<std::string>{"s0.jpg"});
}

TEST_F(Unattended, AFileSizeLimitFailsTheOversizedJobAndKeepGoingConvertsTheRest) {
    // TIFF files of 526 and 30226 bytes; the limit lies between.
    const std::string small1 = dir.write("a.bmp", makeBmp24(10, 10, 1));
    const std::string large = dir.write("b.bmp", makeBmp24(100, 100, 2));
    const std::string small2 = dir.write("c.bmp", makeBmp24(10, 10, 3));
    CliOptions limited;
    limited.fileSizeLimit = 10000;
    const CliResult result =
        runCli({"-t", "bmp2tiff", "-k", "-o", out, "--report", report, small1, large, small2}, limited);
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(result.err, large + ": " + msg::WriteError + " (" + systemErrorText(EFBIG) + ").\n");
    EXPECT_EQ(dir.fileNames(out), (std::vector<std::string>{"a.tif", "c.tif"}));
    EXPECT_EQ(reportField("message")[1],
              "s" + std::string(msg::WriteError) + " (" + systemErrorText(EFBIG) + ")");
}

// A report that reaches the file-size limit (as a full disk would) loses the line that did not fit whole:
// the file ends in a whole line, and the run says why it is short.
TEST_F(Unattended, AReportThatCannotTakeALineWholeEndsInAWholeLine) {
    std::vector<std::string> args = {"-t", "bmp2jpg", "-k", "-o", out, "--report", report};
    for (int i = 0; i < 10; ++i)
        args.push_back(dir / ("missing" + std::to_string(i) + ".bmp"));  // failures: no target is written
    CliOptions limited;
    limited.fileSizeLimit = 700;  // two lines of about 250 bytes, and a part of the third
    const CliResult result = runCli(args, limited);
    EXPECT_EQ(result.status, 1);
    EXPECT_THAT(result.err, ::testing::EndsWith("tarnvell-cli: cannot write --report '" + report +
                                                "': " + systemErrorText(EFBIG) + "\n"));
    const Bytes text = readFile(report);
    ASSERT_FALSE(text.empty());
    EXPECT_LT(text.size(), 700u);
    EXPECT_EQ(text.back(), '\n');
    const std::vector<ReportRecord> records = readReport(report);  // throws unless every line parses
    ASSERT_GE(records.size(), 1u);
    EXPECT_LT(records.size(), 10u);
    for (std::size_t k = 0; k < records.size(); ++k)
        EXPECT_EQ(records[k].at("source"), "s" + args[7 + k]);
}

// With standard error closed the report cannot take its place: the failure message goes nowhere, and the
// report holds only its lines.
TEST_F(Unattended, WithStandardErrorClosedTheReportStaysJsonLines) {
    CliOptions closed;
    closed.closeStderr = true;
    const std::string good = dir.write("good.bmp", makeBmp24(20, 10, 1));
    const CliResult result =
        runCli({"-t", "bmp2jpg", "-k", "-o", out, "--report", report, dir / "missing.bmp", good}, closed);
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(reportField("status"), (std::vector<std::string>{"sfailed", "sconverted"}));
}

// ---- Messages ----

TEST_F(Unattended, EveryMessageIsOneLine) {
    // A picture too large for memory: the system's message carries a CR LF of its own.
    const std::string huge = dir.write("huge.bmp", bmpFile(30000, 30000, 32, 0, {}, Bytes(64, 0)));
    const CliResult result = runCli({"-t", "bmp2tiff", "-o", out, "--report", report, huge});
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(result.err, huge + ": System Error.  Code: 12. " + systemErrorText(ENOMEM) + ".\n");
    EXPECT_EQ(reportField("message"),
              std::vector<std::string>{"sSystem Error.  Code: 12. " + systemErrorText(ENOMEM)});
}

// A source name with a line break or a terminal's escape sequence can neither split a message nor reach
// the terminal: on standard error it is quoted with visible escapes, in the report it keeps its bytes.
TEST_F(Unattended, ANameWithALineBreakOrAnEscapeSequenceIsQuotedOnStandardError) {
    const std::string split = dir.write("a\nb.bmp", {'x'});         // no picture: a failure that names it
    const std::string retitle = dir / "\x1b]0;owned\a\x1b[2J.bmp";  // missing: the message names it too
    const CliResult result = runCli({"-t", "bmp2jpg", "-k", "-o", out, "--report", report, split, retitle});
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(std::count(result.err.begin(), result.err.end(), '\n'), 2);
    for (const char c : result.err) {
        const auto byte = static_cast<unsigned char>(c);
        EXPECT_TRUE(c == '\n' || (byte >= 0x20 && byte != 0x7F)) << "control byte " << int(byte);
    }
    EXPECT_THAT(result.err, ::testing::StartsWith("'" + dir.path() + "/a'$'\\n''b.bmp': "));
    EXPECT_THAT(result.err, HasSubstr("\n'" + dir.path() + "/'$'\\033'']0;owned'$'\\a\\033''[2J.bmp': "));
    EXPECT_EQ(reportField("source"), (std::vector<std::string>{"s" + split, "s" + retitle}));
}

// ---- The target folder ----

TEST_F(Unattended, TheTargetFolderIsMadeWithItsParentsInEveryMode) {
    const std::string source = dir.write("a.bmp", makeBmp24(20, 10, 1));
    const std::vector<std::vector<std::string>> modes = {
        {source},
        {"--name", "renamed", source},
        {"--files-from", "-"},
    };
    for (std::size_t m = 0; m < modes.size(); ++m) {
        SCOPED_TRACE(m);
        const std::string folder = dir / ("new" + std::to_string(m) + "/deeper");
        std::vector<std::string> args = {"-t", "bmp2jpg", "-o", folder};
        args.insert(args.end(), modes[m].begin(), modes[m].end());
        const CliResult result = runCli(args, withInput(source + "\n"));
        EXPECT_EQ(result.status, 0) << result.err;
        EXPECT_EQ(dir.fileNames(folder), std::vector<std::string>{m == 1 ? "renamed.jpg" : "a.jpg"});
    }
}

}  // namespace

namespace {

// bytes_in counts the bytes read from the source, each once: an icon read twice (as a picture by its
// extension, then as the icon to draw) counts its size, and a job that fails before it reads counts none.
TEST_F(Unattended, BytesInCountsEachByteReadOnce) {
    const std::string icon = dir.write("app.ico", makeIcon(2));
    const CliResult converted = runCli({"-t", "ico2bmp", "-o", out, "--report", report, icon});
    EXPECT_EQ(converted.status, 0) << converted.err;
    EXPECT_EQ(reportField("bytes_in"), std::vector<std::string>{"i" + std::to_string(readFile(icon).size())});

    const std::string blocked = dir.makeDir("blocked");
    dir.makeDir("blocked/app.bmp");  // a folder at the target's name: the job fails before it reads
    const CliResult failed = runCli({"-t", "ico2bmp", "-o", blocked, "--report", report, icon});
    EXPECT_EQ(failed.status, 1);
    EXPECT_EQ(reportField("bytes_in"), std::vector<std::string>{"i0"});
}

}  // namespace
