#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>

#include "batch/JobListFile.h"
#include "support/TestFiles.h"

using namespace tarnvell;
using namespace tarnvell::batch;
using namespace tarnvell::test;

namespace {

// Rows with odd names: spaces, CJK, a line break, GBK bytes that are not UTF-8, a lone continuation byte,
// quotes and backslashes, a control character; every type; a subfolder; both statuses.
std::vector<ListedJob> oddJobs() {
    return {
        {"/tmp/with space/a b.bmp", "/out put", "", "a b", ConversionType::BmpToJpg, 80, false},
        {"/home/用户/照片.bmp", "/目标", "子/更深/", "照片", ConversionType::BmpToTiff, 0, true},
        {"/tmp/line\nbreak.ico", "/out", "", "line\nbreak", ConversionType::IcoToBmp, 0, false},
        {"/tmp/\xD5\xD5\xC6\xAC.jpg", "/out/\xB2\xE2", "\xD5\xD5/", "\xD5\xD5", ConversionType::JpgToBmp, 0,
         false},
        {"/tmp/\x80lone\xFF.bmp", "/o", "", "q\"uote\\back\x01", ConversionType::BmpToJpg, 1, true},
        {"/tmp/emoji \xF0\x9F\x98\x80.bmp", "/o", "", "e", ConversionType::BmpToJpg, 100, false},
    };
}

}  // namespace

TEST(JobListFile, SavedAndLoadedBackGivesTheSameRows) {
    ScratchFolder dir;
    const std::string list = dir / "jobs.tvlist";
    saveJobListFile(list, oddJobs());
    EXPECT_EQ(readJobListFile(list), oddJobs());
    // One line a job: a name's line break is escaped, and every line ends in one.
    const std::string saved = readText(list);
    EXPECT_EQ(std::count(saved.begin(), saved.end(), '\n'), static_cast<long>(oddJobs().size()));
    EXPECT_EQ(saved.back(), '\n');
}

TEST(JobListFile, WritesTheDocumentedLine) {
    EXPECT_EQ(jobListLine(oddJobs()[0]),
              R"({"source":"/tmp/with space/a b.bmp","target_folder":"/out put","target_name":"a b",)"
              R"("type":"bmp转jpg","quality":80,"status":"待转换"})");
    // A byte that is not part of UTF-8 is "\udcXX"; the UTF-8 around it stays as it is.
    EXPECT_EQ(jobListLine(oddJobs()[3]),
              "{\"source\":\"/tmp/\\udcd5\\udcd5\xC6\xAC.jpg\","
              R"("target_folder":"/out/\udcb2\udce2",)"
              R"("subfolder":"\udcd5\udcd5/","target_name":"\udcd5\udcd5","type":"jpg转bmp","quality":0,)"
              R"("status":"待转换"})");
}

TEST(JobListFile, ReadsWhatScriptsWrite) {
    // Other spacing and field order, unknown fields of every kind, aliases, escapes a writer may choose,
    // a surrogate pair, CR LF line ends, no line break at the end, and no status or quality where they
    // may be left out.
    const std::string written =
        "{ \"type\" : \"bmp2jpg\", \"quality\": 75, \"source\": \"/a/\\u7167.bmp\", \"extra\": [1, {\"x\": "
        "null}, true, -2.5e3], \"target_folder\": \"\\/out\", \"target_name\": \"\\ud83d\\ude00\" }\r\n"
        "{\"source\":\"/b.ico\",\"target_folder\":\"/o\",\"target_name\":\"b\",\"type\":\"ico转bmp\","
        "\"status\":\"已转换\",\"note\":{\"nested\":[\"deep\"]}}";
    const std::vector<ListedJob> jobs = parseJobList(written);
    ASSERT_EQ(jobs.size(), 2u);
    EXPECT_EQ(jobs[0],
              (ListedJob{"/a/照.bmp", "/out", "", "\xF0\x9F\x98\x80", ConversionType::BmpToJpg, 75, false}));
    EXPECT_EQ(jobs[1], (ListedJob{"/b.ico", "/o", "", "b", ConversionType::IcoToBmp, 0, true}));
}

// A failed job keeps why, after its status: a reader that passes over unknown fields takes it as pending. A
// converted job has no failure to keep, and one written beside 已转换 is not read.
TEST(JobListFile, AFailedJobKeepsItsFailure) {
    ListedJob failed{"/in/\xD5.bmp",
                     "/o",
                     "",
                     "a",
                     ConversionType::BmpToTiff,
                     0,
                     false,
                     "Cannot open file \"/in/\xD5.bmp\". No such file or directory.\nsecond line"};
    EXPECT_EQ(jobListLine(failed),
              R"({"source":"/in/\udcd5.bmp","target_folder":"/o","target_name":"a","type":"bmp转tiff",)"
              R"("quality":0,"status":"待转换","failure":"Cannot open file \"/in/\udcd5.bmp\". No such file )"
              R"(or directory.\nsecond line"})");
    ListedJob converted = failed;
    converted.converted = true;
    EXPECT_EQ(jobListLine(converted).find("failure"), std::string::npos);
    EXPECT_EQ(parseJobList(jobListText({failed})), std::vector<ListedJob>{failed});

    const std::vector<ListedJob> read = parseJobList(
        R"({"source":"/a.bmp","target_folder":"/o","target_name":"a","type":"bmp转tiff","status":"已转换",)"
        R"("failure":"old"})"
        "\n"
        R"({"source":"/a.bmp","target_folder":"/o","target_name":"b","type":"bmp转tiff","failure":"why"})");
    ASSERT_EQ(read.size(), 2u);
    EXPECT_EQ(read[0].failure, "");
    EXPECT_EQ(read[1].failure, "why");
    EXPECT_FALSE(read[1].converted);
    EXPECT_THROW(
        parseJobList(R"({"source":"/a.bmp","target_folder":"/o","target_name":"a","type":"bmp转tiff",)"
                     R"("failure":1})"),
        JobListError);
}

TEST(JobListFile, ABadLineIsNamedAndNothingIsLoaded) {
    const std::string good =
        R"({"source":"/a.bmp","target_folder":"/o","target_name":"a","type":"bmp转tiff","quality":0})";
    struct Case {
        const char* fault;
        std::string text;
        int line;
        const char* reason;
    };
    const Case cases[] = {
        {"empty", "", 1, "the list holds no job"},
        {"a blank line", good + "\n\n" + good + "\n", 2, "not a JSON object"},
        {"not JSON", good + "\nsource=/b.bmp\n", 2, "not a JSON object"},
        {"cut short", good + "\n" + good.substr(0, 30) + "\n", 2, "a string is not closed"},
        {"text after", good + " x\n", 1, "text follows the object"},
        {"an array", "[1]\n", 1, "not a JSON object"},
        {"missing source", R"({"target_folder":"/o","target_name":"a","type":"bmp转tiff"})", 1,
         "no field \"source\""},
        {"missing type", R"({"source":"/a.bmp","target_folder":"/o","target_name":"a"})", 1,
         "no field \"type\""},
        {"missing quality",
         good + "\n" + R"({"source":"/a.bmp","target_folder":"/o","target_name":"a","type":"bmp转jpg"})", 2,
         "no field \"quality\""},
        {"unknown type", R"({"source":"/a.bmp","target_folder":"/o","target_name":"a","type":"bmp转png"})", 1,
         "unknown type \"bmp转png\""},
        {"quality too high",
         R"({"source":"/a.bmp","target_folder":"/o","target_name":"a","type":"bmp转jpg","quality":101})", 1,
         "\"quality\" is not a whole number from 1 to 100"},
        {"quality a fraction",
         R"({"source":"/a.bmp","target_folder":"/o","target_name":"a","type":"bmp转jpg","quality":8.5})", 1,
         "\"quality\" is not a whole number from 1 to 100"},
        {"source a number", R"({"source":1,"target_folder":"/o","target_name":"a","type":"bmp转tiff"})", 1,
         "\"source\" is not a string"},
        {"empty name", R"({"source":"/a.bmp","target_folder":"/o","target_name":"","type":"bmp转tiff"})", 1,
         "\"target_name\" is empty"},
        {"unknown status",
         R"({"source":"/a.bmp","target_folder":"/o","target_name":"a","type":"bmp转tiff","status":"done"})",
         1, "unknown status \"done\""},
        {"subfolder up",
         R"({"source":"/a.bmp","target_folder":"/o","subfolder":"../","target_name":"a","type":"bmp转tiff"})",
         1, "\"subfolder\" is not names each ending in \"/\""},
        {"twice", R"({"source":"/a.bmp","source":"/b.bmp","target_folder":"/o","target_name":"a"})", 1,
         "field \"source\" is given twice"},
        {"raw byte not UTF-8", "{\"source\":\"/\xD5\xD5.bmp\"}", 1, "the line is not UTF-8"},
        {"lone high surrogate", R"({"source":"/\ud800.bmp"})", 1, "a surrogate escape stands alone"},
        {"NUL in a name",
         R"({"source":"/a\u0000.bmp","target_folder":"/o","target_name":"a","type":"bmp转tiff"})", 1,
         "\"source\" holds a NUL character"},
        {"deep nesting", "{\"x\":" + std::string(100, '[') + std::string(100, ']') + "}", 1,
         "values nested too deeply"},
        {"a line past the limit", good + "\n" + std::string(kMaxListLine + 1, ' ') + good, 2,
         "longer than 1048576 bytes"},
        {"a byte-order mark past the start", good + "\n\xEF\xBB\xBF" + good, 2, "not a JSON object"},
    };
    ScratchFolder dir;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.fault);
        try {
            parseJobList(c.text);
            ADD_FAILURE() << "loaded";
        } catch (const JobListError& e) {
            EXPECT_EQ(e.line(), c.line);
            EXPECT_EQ(e.reason(), c.reason);
            EXPECT_EQ(std::string(e.what()), "line " + std::to_string(c.line) + ": " + c.reason);
        }
        // The same through a file.
        writeText(dir / "bad.tvlist", c.text);
        EXPECT_THROW(readJobListFile(dir / "bad.tvlist"), JobListError);
    }
}

// An editor may save the list with a UTF-8 byte-order mark; a line of the longest length still reads.
TEST(JobListFile, AByteOrderMarkAtTheStartAndALineAtTheLimitAreRead) {
    const std::string good =
        R"({"source":"/a.bmp","target_folder":"/o","target_name":"a","type":"bmp转tiff","quality":0})";
    EXPECT_EQ(parseJobList("\xEF\xBB\xBF" + good + "\n" + good), parseJobList(good + "\n" + good));
    const std::string longest = std::string(kMaxListLine - good.size(), ' ') + good;
    EXPECT_EQ(parseJobList(good + "\n" + longest + "\n").size(), 2u);
}

TEST(JobListFile, SavingReplacesInOneStepAndKeepsThePermissions) {
    ScratchFolder dir;
    const std::string list = dir / "jobs.tvlist";
    writeText(list, "old\n");
    ASSERT_EQ(::chmod(list.c_str(), 0640), 0);
    // A link at the temporary file's place would not be followed: the names are new ones, made exclusively.
    saveJobListFile(list, oddJobs());
    struct stat status;
    ASSERT_EQ(::stat(list.c_str(), &status), 0);
    EXPECT_EQ(status.st_mode & 07777, 0640u);
    EXPECT_EQ(readJobListFile(list), oddJobs());
    // Nothing is left beside it.
    EXPECT_EQ(dir.fileNames(dir.path()), std::vector<std::string>{"jobs.tvlist"});
}

TEST(JobListFile, ARenameThatFailsLeavesNoTemporaryFile) {
    // A folder at the list's name: the new file is written, the rename over the folder fails.
    ScratchFolder dir;
    const std::string list = dir.makeDir("jobs.tvlist");
    writeText(list + "/inside", "kept\n");
    try {
        saveJobListFile(list, oddJobs());
        ADD_FAILURE() << "saved";
    } catch (const JobListError& e) {
        EXPECT_EQ(e.line(), 0);
        EXPECT_EQ(std::string(e.what()), "cannot write " + list + ": Is a directory");
    }
    EXPECT_EQ(dir.fileNames(dir.path()), std::vector<std::string>{"jobs.tvlist"});
    EXPECT_EQ(readText(list + "/inside"), "kept\n");
}

TEST(JobListFile, AMissingFolderIsNamed) {
    ScratchFolder dir;
    const std::string list = dir / "none/jobs.tvlist";
    EXPECT_THROW(saveJobListFile(list, oddJobs()), JobListError);
    try {
        readJobListFile(list);
        ADD_FAILURE() << "read";
    } catch (const JobListError& e) {
        EXPECT_EQ(std::string(e.what()), "cannot read " + list + ": No such file or directory");
    }
}
