// Where the sources of a batch come from: folder trees (-r), lists (--files-from), and what the --report
// file says of each.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <filesystem>

#include "CliSupport.h"
#include "batch/ErrorBoxText.h"
#include "imaging/io/Errors.h"

using namespace tarnvell;
using namespace tarnvell::test;
using ::testing::HasSubstr;

namespace {

namespace fs = std::filesystem;

// Runs the command-line program over small folder trees, lists and damaged files, then compares
// the report, the exit status and the files written with what is expected. The fixture gives a
// test its scratch folder, target folder and report path, and reads single report columns back
// after a run. Tests that lock folders or nest them very deep stand outside the fixture and take
// the report from standard output. Report values come back as text led by a letter for their type,
// such as "sfailed" for a string or "i4" for an integer, so expected values carry that letter too.
class BatchSources : public ::testing::Test {
protected:
    // Must stay the first member: `out` and `report` are built from it, and members are
    // initialised in the order they are declared.
    ScratchFolder dir;
    std::string out = dir.makeDir("out");
    std::string report = dir / "report.jsonl";

    void SetUp() override {
        // A skip raised in SetUp keeps the test body from running, so the bodies can read the
        // report without checking for the reader again.
        if (!reportReaderAvailable()) GTEST_SKIP() << "no /usr/bin/python3 to read the report back";
    }

    // Gives one value per record, in report order. A record without the key gives "(none)", which
    // has no type letter and so cannot be mistaken for a string value; that would read "s(none)".
    std::vector<std::string> reportField(const std::string& key) {
        std::vector<std::string> values;
        for (const ReportRecord& record : readReport(report))
            values.push_back(record.count(key) ? record.at(key) : "(none)");
        return values;
    }
    // The files below `folder`, by their paths below it.
    static std::vector<std::string> filesBelow(const std::string& folder) {
        std::vector<std::string> files;
        for (const auto& entry : fs::recursive_directory_iterator(folder))
            if (entry.is_regular_file()) files.push_back(entry.path().lexically_relative(folder).string());
        // The iterator promises no order, so the paths are sorted by bytes, which puts "B.jpg"
        // before "a.jpg".
        std::sort(files.begin(), files.end());
        return files;
    }
    // Expects `target` to hold exactly what the window's conversion makes of `source`.
    void expectConverted(const std::string& source, const std::string& target) {
        // The expected file lies beside `out`, not in it, so it never shows up in filesBelow(out).
        // Each call writes it anew.
        convertInProcess(ConversionType::BmpToJpg, source, dir / "expected.jpg");
        EXPECT_EQ(readFile(target), readFile(dir / "expected.jpg")) << target;
    }
};

TEST_F(BatchSources, RecursiveTakesTheFittingFilesOfATreeInByteOrderAndKeepsTheirFolders) {
    const std::string tree = dir.makeDir("photos");
    dir.makeDir("photos/2019/summer");
    dir.makeDir("elsewhere");
    // Out of order on purpose, with the extension in mixed case. The widths run from 20 to 23, so
    // a target made from the wrong source would not match.
    const std::vector<std::string> fitting = {"B.BMP", "a.bmp", "2019/c.Bmp", "2019/summer/d.bMp"};
    for (std::size_t i = 0; i < fitting.size(); ++i)
        writeFile(tree + "/" + fitting[i], makeBmp24(20 + static_cast<int>(i), 10, static_cast<unsigned>(i)));
    writeFile(tree + "/notes.txt", {'h', 'i'});
    writeFile(tree + "/2019/photo.jpg", {0xFF, 0xD8});
    // This and the two other files without an extension hold sound pictures, so only their names
    // can keep them out of the batch.
    writeFile(tree + "/2019/bmp", makeBmp24(4, 4));  // no extension
    writeFile(tree + "/.bmp", makeBmp24(4, 4));      // a hidden file with no extension either
    writeFile(tree + "/2019/summer/.BMP", makeBmp24(4, 4));
    writeFile(dir / "elsewhere/far.bmp", makeBmp24(8, 8));
    // Were the link followed, "linked/far.bmp" would turn up among the sources.
    fs::create_directory_symlink(dir / "elsewhere", tree + "/linked");       // not followed
    fs::create_symlink(dir / "elsewhere/far.bmp", tree + "/2019/link.bmp");  // a file: taken

    // The folder is given relative to the scratch folder and with a trailing slash; the reported
    // sources keep the relative form with a single slash, "photos/B.BMP".
    const CliResult result =
        runCli({"-t", "bmp2jpg", "-r", "-o", out, "--report", report, "photos/"}, inFolder(dir.path()));

    EXPECT_EQ(result.status, 0) << result.err;
    // Byte order of the path puts digits before capitals and capitals before small letters:
    // "2019/..." then "B.BMP" then "a.bmp".
    EXPECT_EQ(reportField("source"),
              (std::vector<std::string>{"sphotos/2019/c.Bmp", "sphotos/2019/link.bmp",
                                        "sphotos/2019/summer/d.bMp", "sphotos/B.BMP", "sphotos/a.bmp"}));
    // The folder named on the command line is dropped from the targets and what lies below it is
    // kept: "photos/2019/c.Bmp" becomes "2019/c.jpg" in `out`.
    EXPECT_EQ(filesBelow(out), (std::vector<std::string>{"2019/c.jpg", "2019/link.jpg", "2019/summer/d.jpg",
                                                         "B.jpg", "a.jpg"}));
    expectConverted(tree + "/2019/summer/d.bMp", out + "/2019/summer/d.jpg");
    // A linked file takes its target name from the link and its pixels from the file the link
    // points to.
    expectConverted(dir / "elsewhere/far.bmp", out + "/2019/link.jpg");

    // The folders of the targets are made as needed, DIR among them.
    EXPECT_EQ(runCli({"-t", "bmp2jpg", "-r", "-o", dir / "new/out", tree + "/2019"}).status, 0);
    // Here "2019" itself is the folder given, so its files land directly in DIR and only "summer"
    // remains as a subfolder.
    EXPECT_EQ(filesBelow(dir / "new/out"), (std::vector<std::string>{"c.jpg", "link.jpg", "summer/d.jpg"}));

    // Without -r a folder is refused.
    const CliResult folder = runCli({"-t", "bmp2jpg", "-o", out, tree});
    // Status 2 marks a command that is refused, as against the 1 of a batch in which a source
    // failed.
    EXPECT_EQ(folder.status, 2);
    EXPECT_THAT(folder.err, HasSubstr("is a folder; give -r"));
}

TEST_F(BatchSources, ListOnStandardInputSeparatedByNulBytesTakesAnyName) {
    // The last name is split into two literals because a hex escape takes every hex digit after
    // it: the "b" of "byte" would become part of the escape. The byte 0xFF never occurs in UTF-8,
    // so the name is not valid text.
    const std::vector<std::string> names = {"with space.bmp", "new\nline.bmp", "照片 2019.bmp",
                                            "bad\xff"
                                            "byte.bmp"};
    std::string list;
    for (std::size_t i = 0; i < names.size(); ++i) {
        writeFile(dir / names[i], makeBmp24(12, 9, static_cast<unsigned>(i + 1)));
        list += dir / names[i];
        // Appended as a single character, since adding the literal "\0" to a string would add
        // nothing.
        list.push_back('\0');
    }

    const CliResult result =
        runCli({"-t", "bmp2jpg", "-o", out, "--files-from", "-", "-0", "--report", report}, withInput(list));

    EXPECT_EQ(result.status, 0) << result.err;
    std::vector<std::string> sources;
    std::vector<std::string> targets;
    for (const std::string& name : names) {
        sources.push_back("s" + dir / name);
        // Cutting four characters takes off ".bmp" before ".jpg" is added.
        targets.push_back("s" + out + "/" + name.substr(0, name.size() - 4) + ".jpg");
        expectConverted(dir / name, out + "/" + name.substr(0, name.size() - 4) + ".jpg");
    }
    // The report follows the order of the list, not byte order: "with space.bmp" comes before
    // "new\nline.bmp".
    EXPECT_EQ(reportField("source"), sources);
    EXPECT_EQ(reportField("target"), targets);

    // One a line without -0, after the sources on the command line; empty lines are passed over.
    fs::remove_all(out);
    // `out` starts empty again, so targets of the first run cannot pass for those of the second.
    fs::create_directory(out);
    // The name with a newline in it cannot be used here, where a newline ends an entry.
    const CliResult lines = runCli({"-t", "bmp2jpg", "-o", out, "--files-from", "-", dir / names[0]},
                                   withInput("\n" + dir / names[2] + "\n\n"));
    EXPECT_EQ(lines.status, 0) << lines.err;
    EXPECT_EQ(filesBelow(out), (std::vector<std::string>{"with space.jpg", "照片 2019.jpg"}));
}

TEST_F(BatchSources, ReportHasALineForEverySourceWithWhatBecameOfIt) {
    writeFile(dir / "a.bmp", makeBmp24(30, 20, 1));
    writeFile(dir / "b.bmp", makeBmp24(30, 20, 2));
    // Four bytes that begin like a bitmap but end inside its file header, so reading fails.
    writeFile(dir / "bad.bmp", {'B', 'M', 'x', 'y'});
    writeFile(out + "/b.jpg", {'o', 'l', 'd'});

    // There is no -k, so the failure of bad.bmp ends the batch and the source after it is reported
    // as "not started". That source does not exist; had it been tried, it would have failed
    // instead.
    const CliResult result = runCli({"-t", "bmp2jpg", "--skip-existing", "-o", out, "--report", report,
                                     dir / "a.bmp", dir / "b.bmp", dir / "bad.bmp", dir / "a.bmp.missing"});

    EXPECT_EQ(result.status, 1);
    const std::vector<ReportRecord> records = readReport(report);
    // The checks below index the records, so a wrong count has to end the test here.
    ASSERT_EQ(records.size(), 4u);
    EXPECT_EQ(reportField("status"),
              (std::vector<std::string>{"sconverted", "sskipped", "sfailed", "snot started"}));
    // "(none)" means the record has no message key at all; only the failed source carries one.
    EXPECT_EQ(reportField("message"),
              (std::vector<std::string>{"(none)", "(none)", "sStream read error", "(none)"}));
    EXPECT_EQ(records[0].at("bytes_in"), "i" + std::to_string(readFile(dir / "a.bmp").size()));
    EXPECT_EQ(records[0].at("bytes_out"), "i" + std::to_string(readFile(out + "/a.jpg").size()));
    // Counts what this run wrote, so a skipped source gives 0 although its target holds three
    // bytes.
    EXPECT_EQ(records[1].at("bytes_out"), "i0");
    EXPECT_EQ(records[2].at("bytes_in"), "i4");
    for (const ReportRecord& record : records) {
        // The type letter is checked first because std::stod throws on text that is not a number.
        ASSERT_EQ(record.at("milliseconds").front(), 'f');
        EXPECT_GE(std::stod(record.at("milliseconds").substr(1)), 0.0);
        EXPECT_EQ(record.at("warnings"), "l");  // sound sources: an empty list
        // Seven keys are always there: source, target, status, bytes_in, bytes_out, milliseconds
        // and warnings. A message makes eight.
        EXPECT_EQ(record.size(), record.count("message") ? 8u : 7u);
    }
    EXPECT_EQ(readFile(out + "/b.jpg"), (std::vector<std::uint8_t>{'o', 'l', 'd'}));
}

// Runs as an unprivileged user when the test runs as root (root enters every folder): the scratch folder
// and `out` opened to that user.
CliOptions asUnprivileged(const ScratchFolder& dir, const std::string& out) {
    CliOptions options = inFolder(dir.path());
    if (::geteuid() == 0) {
        options.userId = 65534;
        // Others may list and enter the scratch folder but not write to it; only `out` is opened
        // for writing. A run as that user therefore cannot create a report file in the scratch
        // folder, and the tests ask for it on standard output.
        fs::permissions(dir.path(), fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                                        fs::perms::others_read | fs::perms::others_exec);
        fs::permissions(out, fs::perms::all);
    }
    return options;
}

TEST(RecursiveSources, AnUnreadableFolderIsAFailureThatKeepGoingGoesPast) {
    ScratchFolder dir;
    dir.write("photos/a.bmp", makeBmp24(10, 8, 1));
    dir.write("photos/locked/b.bmp", makeBmp24(10, 8, 2));
    dir.write("photos/z/c.bmp", makeBmp24(10, 8, 3));
    const std::string out = dir.makeDir("out");
    const CliOptions options = asUnprivileged(dir, out);
    // Locked only after its picture has been written.
    fs::permissions(dir / "photos/locked", fs::perms::none);
    const std::vector<std::string> args = {"-t", "bmp2jpg", "-r", "-o", "out", "photos"};

    std::vector<std::string> keepGoing = args;
    keepGoing.insert(keepGoing.begin(), {"-k", "--report", "-"});
    // Both runs and everything read from `out` come before the first check, so the folder is
    // unlocked again before a skip or a failed assertion can leave the test.
    const CliResult kept = runCli(keepGoing, options);
    std::vector<std::string> converted;
    for (const auto& entry : fs::recursive_directory_iterator(out))
        if (entry.is_regular_file()) converted.push_back(entry.path().lexically_relative(out).string());
    std::sort(converted.begin(), converted.end());
    fs::remove_all(out);
    fs::create_directory(out);
    // The folder was made anew, so it needs its open permissions again for the other user to write
    // to it.
    fs::permissions(out, fs::perms::all);
    const CliResult stopped = runCli(args, options);
    const bool nothingWritten = fs::is_empty(out);
    fs::permissions(dir / "photos/locked", fs::perms::owner_all);

    if (kept.status == 127) GTEST_SKIP() << "the program cannot be run as another user here";
    // A converted file from the locked folder shows that permissions do not bind this user, so the
    // test would prove nothing.
    if (std::find(converted.begin(), converted.end(), "locked/b.jpg") != converted.end())
        GTEST_SKIP() << "this user reads folders without read permission";
    EXPECT_EQ(kept.status, 1);
    // The error line passes the system's reason through errorBoxText, while the report's message
    // and the line of the stopped batch carry it unchanged.
    EXPECT_EQ(kept.err, "photos/locked: " + errorBoxText(systemErrorText(EACCES)) + "\n");
    EXPECT_EQ(converted, (std::vector<std::string>{"a.jpg", "z/c.jpg"}));
    // The folder is in the report where its files would have been, with no target and nothing read.
    if (reportReaderAvailable()) {
        // readReport takes a file, so the text from standard output is saved first.
        writeText(dir / "report.jsonl", kept.out);
        const std::vector<ReportRecord> records = readReport(dir / "report.jsonl");
        ASSERT_EQ(records.size(), 3u);
        std::vector<std::string> sources;
        for (const ReportRecord& record : records)
            sources.push_back(record.at("source"));
        EXPECT_EQ(sources, (std::vector<std::string>{"sphotos/a.bmp", "sphotos/locked", "sphotos/z/c.bmp"}));
        EXPECT_EQ(records[1].at("status"), "sfailed");
        EXPECT_EQ(records[1].at("message"), "s" + systemErrorText(EACCES));
        EXPECT_EQ(records[1].at("target"), "n");
        EXPECT_EQ(records[1].at("bytes_in"), "i0");
    }

    // Without -k the batch stops before anything is converted.
    EXPECT_EQ(stopped.status, 1);
    EXPECT_EQ(stopped.err,
              "tarnvell-cli: cannot read folder 'photos/locked': " + systemErrorText(EACCES) + "\n");
    EXPECT_TRUE(nothingWritten);
}

// The sources and statuses of a --report on standard output, one "source status" a line.
std::vector<std::string> reportedStatuses(const ScratchFolder& dir, const std::string& text) {
    // Overwrites the file of an earlier call. The type letters are cut off, so "sphotos/a.bmp" and
    // "sconverted" give "photos/a.bmp converted".
    writeText(dir / "report.jsonl", text);
    std::vector<std::string> lines;
    for (const ReportRecord& record : readReport(dir / "report.jsonl"))
        lines.push_back(record.at("source").substr(1) + " " + record.at("status").substr(1));
    return lines;
}

// After "chmod -R 644" a folder can be listed but not entered: each file that fits and each folder in it
// is a failed line in its place, with its reason, never silently missing.
TEST(RecursiveSources, AFolderListedButNotEnteredGivesAFailedLineForEachFileAndFolderInIt) {
    if (!reportReaderAvailable()) GTEST_SKIP() << "no /usr/bin/python3 to read the report back";
    ScratchFolder dir;
    dir.write("photos/a.bmp", makeBmp24(10, 8, 1));
    dir.write("photos/listed/b.bmp", makeBmp24(10, 8, 2));
    // Its extension does not fit, so it gets no line, not even a failed one.
    dir.write("photos/listed/notes.txt", {'h', 'i'});
    dir.write("photos/listed/sub/c.bmp", makeBmp24(10, 8, 3));
    dir.write("photos/z.bmp", makeBmp24(10, 8, 4));
    const std::string out = dir.makeDir("out");
    const CliOptions options = asUnprivileged(dir, out);
    // Read permission without search permission: the names can be listed, but opening anything
    // below the folder fails with EACCES.
    fs::permissions(dir / "photos/listed", fs::perms::owner_read | fs::perms::owner_write |
                                               fs::perms::group_read | fs::perms::others_read);
    const CliResult result =
        runCli({"-t", "bmp2jpg", "-r", "-k", "--report", "-", "-o", "out", "photos"}, options);
    fs::permissions(dir / "photos/listed", fs::perms::owner_all);
    if (result.status == 127) GTEST_SKIP() << "the program cannot be run as another user here";
    if (fs::exists(out + "/listed/b.jpg"))
        GTEST_SKIP() << "this user enters folders without search permission";

    EXPECT_EQ(result.status, 1);
    const std::string denied = errorBoxText(systemErrorText(EACCES));
    EXPECT_EQ(result.err, "photos/listed/b.bmp: " + denied + "\nphotos/listed/sub: " + denied + "\n");
    // "sub" gets one line for itself; c.bmp inside it gets none, since the folder cannot be
    // listed.
    EXPECT_EQ(reportedStatuses(dir, result.out),
              (std::vector<std::string>{"photos/a.bmp converted", "photos/listed/b.bmp failed",
                                        "photos/listed/sub failed", "photos/z.bmp converted"}));
}

// A chain of folders "d" deeper than the longest path, with a picture at some levels: every one of them is
// converted or a failed line, in list order (the deepest first), none missing.
TEST(RecursiveSources, EveryFileOfATreeDeeperThanThePathLimitIsConvertedOrAFailedLine) {
    if (!reportReaderAvailable()) GTEST_SKIP() << "no /usr/bin/python3 to read the report back";
    ScratchFolder dir;
    const std::string out = dir.makeDir("out");
    // In byte order "d" comes before "f", so at each level the subfolder precedes the picture and
    // the deepest picture is listed first.
    const std::vector<int> levels = {2100, 2060, 1000, 1};  // list order: the deepest first
    const std::vector<std::uint8_t> picture = makeBmp24(10, 8, 1);
    // The chain is built from one open folder to the next, because a full path to the lower levels
    // would be too long for the system to accept.
    int fd = ::open(dir.makeDir("t").c_str(), O_RDONLY | O_DIRECTORY);
    for (int level = 1; fd >= 0 && level <= 2100; ++level) {
        ASSERT_EQ(::mkdirat(fd, "d", 0755), 0);
        const int below = ::openat(fd, "d", O_RDONLY | O_DIRECTORY);
        ::close(fd);
        // The parent is closed at each step, so the depth of the chain does not use up file
        // descriptors.
        fd = below;
        if (std::find(levels.begin(), levels.end(), level) == levels.end()) continue;
        const int file =
            ::openat(fd, ("f" + std::to_string(level) + ".bmp").c_str(), O_WRONLY | O_CREAT, 0644);
        ASSERT_EQ(::write(file, picture.data(), picture.size()), static_cast<ssize_t>(picture.size()));
        ::close(file);
    }
    // Negative if any folder on the way down could not be opened, which also ends the loop.
    ASSERT_GE(fd, 0);
    ::close(fd);
    const CliResult result =
        runCli({"-t", "bmp2jpg", "-r", "-k", "--report", "-", "-o", "out", "t"}, inFolder(dir.path()));
    // Comes before the checks on the run, so a failed assertion there cannot leave the deep trees
    // behind.
    std::system(("rm -rf '" + dir.path() + "/t' '" + out + "'").c_str());  // deeper than a path can reach

    std::vector<std::string> expected;
    for (const int level : levels) {
        std::string path = "t/";
        for (int i = 0; i < level; ++i)
            path += "d/";
        path += "f" + std::to_string(level) + ".bmp";
        // "File name too long" for the paths that cannot be opened, whatever becomes of the others.
        expected.push_back(path + (path.size() + 1 > PATH_MAX ? " failed" : " converted"));
    }
    std::vector<std::string> statuses = reportedStatuses(dir, result.out);
    ASSERT_EQ(statuses.size(), expected.size());
    for (std::size_t k = 0; k < expected.size(); ++k) {
        SCOPED_TRACE(k);
        // A target below DIR that is too deep for its folders to be made may fail as well.
        if (expected[k].ends_with(" converted") && statuses[k].ends_with(" failed"))
            expected[k].replace(expected[k].size() - 9, 9, "failed");
        EXPECT_EQ(statuses[k], expected[k]);
    }
    // Pins the shallowest picture to "converted", since the allowance above would otherwise accept
    // a run in which everything failed.
    EXPECT_EQ(statuses.back(), "t/d/f1.bmp converted");
    EXPECT_THAT(result.err, HasSubstr(": " + errorBoxText(systemErrorText(ENAMETOOLONG)) + "\n"));
    EXPECT_EQ(result.status, 1);
}

}  // namespace
