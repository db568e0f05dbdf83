#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <filesystem>

#include "CliSupport.h"
#include "batch/JobListFile.h"

using namespace tarnvell;
using namespace tarnvell::batch;
using namespace tarnvell::test;

namespace {

class ListFileTest : public ::testing::Test {
protected:
    ScratchFolder dir;
    std::string bmp = dir / "photo.bmp";
    std::string icon = dir / "app.ico";
    std::string jpeg = dir / "photo.jpg";
    std::string list = dir / "jobs.tvlist";

    void SetUp() override {
        writeFile(bmp, makeBmp24(67, 45, 3));
        writeFile(icon, makeIcon(2));
        convertInProcess(ConversionType::BmpToJpg, bmp, jpeg, 90);
    }

    // Every file below `folder` (paths below it) with its bytes.
    static std::map<std::string, Bytes> filesBelow(const std::string& folder) {
        std::map<std::string, Bytes> files;
        for (const auto& entry : std::filesystem::recursive_directory_iterator(folder))
            if (entry.is_regular_file())
                files[std::filesystem::relative(entry.path(), folder).string()] = readFile(entry.path());
        return files;
    }
};

}  // namespace

// --write-list turns a command line into a list; --list runs it to the same files the command line gives,
// for every type, with a quality and with the subfolders of -r.
TEST_F(ListFileTest, AWrittenListRunsToTheCommandLinesFiles) {
    dir.write("tree/a/deep.bmp", makeBmp24(9, 7, 5));
    dir.write("tree/top.bmp", makeBmp24(11, 3, 6));
    struct Case {
        std::vector<std::string> options;
        std::string source;
    };
    const Case cases[] = {
        {{"-t", "ico2bmp"}, icon},
        {{"-t", "bmp2jpg", "-q", "35"}, bmp},
        {{"-t", "jpg2bmp"}, jpeg},
        {{"-t", "bmp转tiff"}, bmp},
        {{"-t", "bmp2jpg", "-r"}, dir / "tree"},
        {{"-t", "bmp2tiff", "--name", "sub/named"}, bmp},
    };
    int round = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.options[1]);
        const std::string direct = dir / ("direct" + std::to_string(round));
        const std::string listed = dir / ("listed" + std::to_string(round++));
        std::vector<std::string> args = c.options;
        args.insert(args.end(), {"-o", direct, c.source});
        ASSERT_EQ(runCli(args).status, 0);

        args = c.options;
        args.insert(args.end(), {"-o", listed, "--write-list", list, c.source});
        const CliResult written = runCli(args);
        ASSERT_EQ(written.status, 0) << written.err;
        EXPECT_EQ(written.out, "");
        EXPECT_FALSE(fileExists(listed)) << "converted instead of writing the list";

        const CliResult run = runCli({"--list", list});
        EXPECT_EQ(run.status, 0) << run.err;
        EXPECT_EQ(filesBelow(listed), filesBelow(direct));
        EXPECT_FALSE(filesBelow(listed).empty());
    }
}

TEST_F(ListFileTest, AWrittenListIsAbsoluteAndPendingAndScriptsReadItsBytes) {
    if (!reportReaderAvailable()) GTEST_SKIP() << "no /usr/bin/python3 to read the list back";
    const std::string gbk = "\xD5\xD5\xC6\xAC";  // "照片" in GBK: not UTF-8
    writeFile(dir / (gbk + " 1.bmp"), makeBmp24(5, 5));
    const CliResult written =
        runCli({"-t", "bmp2jpg", "-o", "out", "--write-list", "-", gbk + " 1.bmp"}, inFolder(dir.path()));
    ASSERT_EQ(written.status, 0) << written.err;
    writeText(list, written.out);
    EXPECT_EQ(parseJobList(written.out),
              (std::vector<ListedJob>{{dir / (gbk + " 1.bmp"), dir / "out", "", gbk + " 1",
                                       ConversionType::BmpToJpg, 80, false}}));
    // Python's json module, the bytes back through "surrogateescape".
    const std::vector<ReportRecord> records = readReport(list);
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0].at("source"), "s" + dir / (gbk + " 1.bmp"));
    EXPECT_EQ(records[0].at("target_name"), "s" + gbk + " 1");
    EXPECT_EQ(records[0].at("type"), "sbmp转jpg");
    EXPECT_EQ(records[0].at("status"), "s待转换");
    EXPECT_EQ(records[0].at("quality"), "i80");
}

// Rows already converted are passed over; the rest run in list order, the first failure stopping them
// unless -k; failures and the report name each job by its line.
TEST_F(ListFileTest, ConvertedRowsArePassedOverAndJobsAreNamedByTheirLines) {
    const std::string out = dir / "out";
    const std::vector<ListedJob> jobs = {
        {bmp, out, "", "done", ConversionType::BmpToTiff, 0, true},
        {dir / "missing.bmp", out, "", "missing", ConversionType::BmpToTiff, 0, false},
        {bmp, out, "", "after", ConversionType::BmpToTiff, 0, false},
    };
    saveJobListFile(list, jobs);

    const CliResult stopped = runCli({"--list", list, "--report", dir / "report.jsonl", "-j", "1"});
    EXPECT_EQ(stopped.status, 1);
    EXPECT_THAT(stopped.err, ::testing::StartsWith("line 2: " + dir / "missing.bmp" + ": "));
    EXPECT_FALSE(fileExists(out + "/done.tif"));
    EXPECT_FALSE(fileExists(out + "/after.tif"));
    EXPECT_THAT(readText(dir / "report.jsonl"),
                ::testing::AllOf(::testing::StartsWith("{\"line\":2,\"source\":"),
                                 ::testing::HasSubstr("\n{\"line\":3,\"source\":"),
                                 ::testing::HasSubstr("\"status\":\"not started\"")));

    const CliResult kept = runCli({"--list", list, "-k"});
    EXPECT_EQ(kept.status, 1);
    EXPECT_FALSE(fileExists(out + "/done.tif"));
    EXPECT_TRUE(fileExists(out + "/after.tif"));
}

TEST_F(ListFileTest, AListComesFromStandardInput) {
    const std::vector<ListedJob> jobs = {{bmp, dir / "out", "", "p", ConversionType::BmpToJpg, 60, false}};
    const CliResult run = runCli({"--list", "-"}, withInput(jobListText(jobs)));
    EXPECT_EQ(run.status, 0) << run.err;
    convertInProcess(ConversionType::BmpToJpg, bmp, dir / "reference.jpg", 60);
    EXPECT_EQ(readFile(dir / "out/p.jpg"), readFile(dir / "reference.jpg"));
}

TEST_F(ListFileTest, ABadListConvertsNothing) {
    const std::string good = jobListLine({bmp, dir / "out", "", "a", ConversionType::BmpToTiff, 0, false});
    writeText(list, good + "\n" + good + "\n{\"source\":\"x.bmp\"}\n");
    const CliResult run = runCli({"--list", list});
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.err, "tarnvell-cli: '" + list + "': line 3: no field \"target_folder\"\n");
    EXPECT_FALSE(fileExists(dir / "out"));

    const CliResult missing = runCli({"--list", dir / "none.tvlist"});
    EXPECT_EQ(missing.status, 2);
    EXPECT_THAT(missing.err, ::testing::HasSubstr("cannot read --list '" + dir / "none.tvlist" +
                                                  "': No such file or directory"));
}

// A list of one line far past the limit, under a memory limit it could not be held in: a message that names
// the list and the line, never an abort.
TEST_F(ListFileTest, ALineTooLongForMemoryIsRefusedWithItsLine) {
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "AddressSanitizer maps more than the limit leaves";
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
    GTEST_SKIP() << "AddressSanitizer maps more than the limit leaves";
#endif
#endif
    const std::string good = jobListLine({bmp, dir / "out", "", "a", ConversionType::BmpToTiff, 0, false});
    writeText(list, good + "\n");
    // 200 MB more without a line break, as a hole in the file: nothing on the disk.
    ASSERT_EQ(::truncate(list.c_str(), static_cast<off_t>(good.size() + 1 + (200 << 20))), 0);
    CliOptions limited;
    limited.addressSpaceLimit = 500'000'000;
    const CliResult run = runCli({"--list", list}, limited);
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.err, "tarnvell-cli: '" + list + "': line 2: longer than 1048576 bytes\n");
    EXPECT_FALSE(fileExists(dir / "out"));
}

// The report would replace the list it is made from, by whatever name it is given: refused before either is
// touched. A list saved with a byte-order mark runs.
TEST_F(ListFileTest, AReportThatIsTheListIsRefusedAndAByteOrderMarkIsAccepted) {
    const std::string text =
        "\xEF\xBB\xBF" + jobListLine({bmp, dir / "out", "", "a", ConversionType::BmpToTiff, 0, false}) + "\n";
    writeText(list, text);
    ASSERT_EQ(::link(list.c_str(), (dir / "other-name").c_str()), 0);
    for (const std::string& report : {list, dir / "other-name", dir / "." + list.substr(dir.path().size())}) {
        SCOPED_TRACE(report);
        const CliResult run = runCli({"--list", list, "--report", report});
        EXPECT_EQ(run.status, 2);
        EXPECT_THAT(run.err, ::testing::HasSubstr("is the --list file itself"));
        EXPECT_EQ(readText(list), text);
    }
    const CliResult fromStdin = runCli({"--list", "-", "--report", list}, withInput(text));
    EXPECT_EQ(fromStdin.status, 0) << fromStdin.err;  // standard input is a copy, not the file
    writeText(list, text);
    const CliResult sources =
        runCli({"-t", "bmp2jpg", "-o", dir / "o2", "--files-from", list, "--report", list});
    EXPECT_EQ(sources.status, 2);
    EXPECT_THAT(sources.err, ::testing::HasSubstr("is the --files-from file itself"));

    const CliResult run = runCli({"--list", list, "--report", dir / "report.jsonl"});
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_TRUE(fileExists(dir / "out/a.tif"));
}

TEST_F(ListFileTest, OptionsThatAListOrItsWritingLeaveNoRoomFor) {
    struct Case {
        std::vector<std::string> args;
        const char* message;
    };
    const Case cases[] = {
        {{"--list", "l", "-t", "bmp2jpg"}, "--type is not for --list"},
        {{"--list", "l", "-o", "out"}, "--output-dir is not for --list"},
        {{"--list", "l", "-r"}, "--recursive is not for --list"},
        {{"--list", "l", "--files-from", "f"}, "--files-from is not for --list"},
        {{"--list", "l", "--write-list", "w"}, "--write-list is not for --list"},
        {{"--list", "l", "a.bmp"}, "a SOURCE is not for --list: the list names the sources"},
        {{"--list", ""}, "--list must not be empty"},
        {{"-t", "bmp2jpg", "-o", "o", "--write-list", "w", "-k", "a.bmp"},
         "--keep-going is not for --write-list"},
        {{"-t", "bmp2jpg", "-o", "o", "--write-list", "w", "-j2", "a.bmp"}, "--jobs is not for --write-list"},
        {{"-t", "bmp2jpg", "-o", "o", "--write-list", "w", "--report", "r", "a.bmp"},
         "--report is not for --write-list"},
        {{"-t", "bmp2jpg", "-o", "o", "--write-list", "", "a.bmp"}, "--write-list must not be empty"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.message);
        const CliResult result = runCli(c.args, inFolder(dir.path()));
        EXPECT_EQ(result.status, 2);
        EXPECT_THAT(result.err, ::testing::StartsWith(std::string("tarnvell-cli: ") + c.message + "\n"));
    }
    EXPECT_EQ(dir.fileNames(dir.path()), (std::vector<std::string>{"app.ico", "photo.bmp", "photo.jpg"}));
}

// The README's recipe for a list spread over machines, run here on this machine alone ("-S :"): the list
// cut into parts of whole lines, each part run by a command of its own, gives the files of one run of the
// whole list.
TEST_F(ListFileTest, AListCutIntoPartsByParallelGivesTheFilesOfOneRun) {
    if (::access("/usr/bin/parallel", X_OK) != 0) GTEST_SKIP() << "GNU parallel is not installed";
    std::vector<ListedJob> jobs;
    for (int i = 0; i < 7; ++i) {
        const std::string source = dir / ("p" + std::to_string(i) + ".bmp");
        writeFile(source, makeBmp24(20 + i, 9, static_cast<unsigned>(i)));
        jobs.push_back({source, dir / "parts", i % 2 == 0 ? "" : "odd/", "p" + std::to_string(i),
                        i % 3 == 0 ? ConversionType::BmpToTiff : ConversionType::BmpToJpg,
                        i % 3 == 0 ? 0 : 50 + i});
    }
    jobs.push_back({icon, dir / "parts", "", "icon", ConversionType::IcoToBmp, 0});
    saveJobListFile(list, jobs);
    const std::string cli = "'" + cliPath() + "'";
    ASSERT_EQ(runCli({"--list", list, "-k"}).status, 0);
    const auto whole = filesBelow(dir / "parts");
    ASSERT_EQ(whole.size(), jobs.size());
    std::filesystem::rename(dir / "parts", dir / "whole");

    // Two ways to cut it: parts of two lines from standard input, or the file cut in one part a job slot.
    // The job log has a header line and one line a part.
    const std::string log = " --joblog '" + dir / "jobs.log" + "'";
    const std::pair<std::string, long> recipes[] = {
        {"parallel --will-cite --pipe -N 2 -S : -j 3" + log + " " + cli + " --list - -k < '" + list + "'", 4},
        {"parallel --will-cite --pipe-part -a '" + list + "' --block -1 -S : -j 3" + log + " " + cli +
             " --list - -k",
         3},
    };
    for (const auto& [recipe, parts] : recipes) {
        SCOPED_TRACE(recipe);
        ASSERT_EQ(std::system(recipe.c_str()), 0);
        EXPECT_EQ(filesBelow(dir / "parts"), whole);
        const std::string jobLog = readText(dir / "jobs.log");
        EXPECT_EQ(std::count(jobLog.begin(), jobLog.end(), '\n'), 1 + parts);
        std::filesystem::remove_all(dir / "parts");
    }
}
