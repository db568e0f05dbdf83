/*
 * Checks the text that the command-line program shows its user or writes to its report: the
 * progress line, the summary, failure messages, quoted names and report lines. Most tests call the
 * formatting code directly, with a temporary file as the stream and a clock moved by hand, so the
 * expected text is exact and nothing has to wait. The last ones run the real program on a
 * pseudo-terminal, where speed varies, and so match patterns that leave room for progress redraws
 * and measured times.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "CliSupport.h"
#include "cli/ProgressLine.h"
#include "cli/Quoting.h"
#include "cli/Report.h"

using namespace tarnvell::cli;
using namespace tarnvell::batch;
using namespace tarnvell::test;
using ::testing::ContainsRegex;
using ::testing::EndsWith;

namespace {

using namespace std::chrono_literals;

// A file to write to, and everything written to it so far.
class Output {
public:
    Output() : file_(std::tmpfile()) {}
    ~Output() { std::fclose(file_); }
    std::FILE* file() const { return file_; }
    // Can be called between writes: reading goes on to the end of the file, which leaves the
    // position there and lets the next write follow without a seek.
    std::string text() const {
        std::fflush(file_);
        std::rewind(file_);
        std::string text;
        // An int, so that the byte 0xFF stays distinct from EOF.
        for (int c; (c = std::fgetc(file_)) != EOF;)
            text.push_back(static_cast<char>(c));
        return text;
    }

private:
    std::FILE* file_;
};

// A clock that moves only when the test moves it.
struct FakeClock {
    ProgressLine::Clock::time_point time{};
    // The function returned refers to this object, so the clock must outlive the progress line
    // that uses it.
    ProgressLine::Now now() {
        return [this] { return time; };
    }
};

TEST(ProgressLine, ShowsNothingBeforeTheDelayThenRewritesOneLineInPlaceAndErasesIt) {
    Output out;
    FakeClock clock;
    {
        // The inner block destroys the line before the last check, so whatever its destructor
        // writes is compared too.
        ProgressLine line(out.file(), true, 12, 500ms, clock.now());
        line.update(1);
        clock.time += 499ms;
        line.update(2);
        EXPECT_EQ(out.text(), "");
        // Now exactly 500 ms have passed, and the delay counts as over.
        clock.time += 1ms;
        line.update(3);
        line.update(3);  // nothing new: nothing written
        line.update(10);
        line.update(9);  // shorter: blanks over the rest
        line.clear();
        line.clear();
    }
    // "10 of 12 done" has 13 characters and "9 of 12 done" 12, so one blank covers the rest.
    // Clearing then needs only 12 blanks, as the 13th column is blank already. The second clear
    // writes nothing.
    EXPECT_EQ(out.text(), "\r3 of 12 done\r10 of 12 done\r9 of 12 done \r" + std::string(12, ' ') + "\r");
}

TEST(ProgressLine, LinesOfTheirOwnGoAboveTheProgressLineAndStillAppearWithoutATerminal) {
    FakeClock clock;
    Output terminal;
    ProgressLine shown(terminal.file(), true, 4, 0ms, clock.now());
    shown.print("before");
    shown.update(1);
    shown.print("a.bmp: failed.");
    // With no progress line on show, "before" is printed plainly. The failure first erases the 11
    // characters of "1 of 4 done", then takes a line of its own, and the progress line is drawn
    // again below it.
    EXPECT_EQ(terminal.text(), "before\n\r1 of 4 done\r           \ra.bmp: failed.\n\r1 of 4 done");

    Output pipe;
    // The false stands for no terminal: updates and clearing write nothing, printed lines still
    // come out.
    ProgressLine silent(pipe.file(), false, 4, 0ms, clock.now());
    silent.update(1);
    silent.print("a.bmp: failed.");
    silent.clear();
    EXPECT_EQ(pipe.text(), "a.bmp: failed.\n");
}

TEST(SummaryLine, CountsEveryWayAJobEndsItsWarningsItsBytesAndTheTime) {
    // The fifth outcome is left as constructed and is the one counted as not started.
    std::vector<tarnvell::batch::JobOutcome> outcomes(5);
    outcomes[0] = {JobStatus::Converted, "", 2'500'000, 700'000, {}, {"Premature end of JPEG file"}};
    outcomes[1] = {JobStatus::Converted, "", 1'200'000, 999, {}};
    outcomes[2] = {JobStatus::Skipped, "", 0, 0, {}};
    outcomes[3] = {JobStatus::Failed, "The source is damaged", 54, 0, {}, {"one", "two"}};
    // Units are decimal and failed jobs count as well: 2,500,000 + 1,200,000 + 54 bytes in give
    // 3.7 MB, 700,000 + 999 bytes out give 701.0 kB, and one warning plus two give 3.
    EXPECT_EQ(summaryLine(outcomes, 3250ms), "2 converted, 1 skipped, 1 failed, 1 not started, 3 warnings; "
                                             "3.7 MB in, 701.0 kB out; 3.25 s");
    // Only the first outcome remains, which also checks the singular "1 warning".
    outcomes.resize(1);
    EXPECT_EQ(summaryLine(outcomes, 10ms), "1 converted, 0 skipped, 0 failed, 0 not started, 1 warning; "
                                           "2.5 MB in, 700.0 kB out; 0.01 s");
    EXPECT_EQ(summaryLine({}, 0ms),
              "0 converted, 0 skipped, 0 failed, 0 not started, 0 warnings; 0 B in, 0 B out; 0.00 s");
}

TEST(MessageText, IsOneLineAndAWriteErrorNamesItsCauseBeforeTheFullStop) {
    struct Case {
        std::string message, cause;
        std::string text;    // on standard error
        std::string report;  // in the report's message
    };
    // A "\r\n" pair becomes one blank, while a lone "\r" or "\n" becomes one each, so "\n\n"
    // leaves two. The full stop is added for standard error only, after the cause if there is one;
    // the last message, ending in ".)", gets none.
    const Case cases[] = {
        {"Stream write error", "No space left on device", "Stream write error (No space left on device).",
         "Stream write error (No space left on device)"},
        {"Stream write error", "", "Stream write error.", "Stream write error"},
        {"System Error.  Code: 12.\r\nCannot allocate memory", "",
         "System Error.  Code: 12. Cannot allocate memory.",
         "System Error.  Code: 12. Cannot allocate memory"},
        {"one\ntwo\rthree\n\nfour", "", "one two three  four.", "one two three  four"},
        {"Unknown picture file extension (.)", "", "Unknown picture file extension (.)",
         "Unknown picture file extension (.)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.message);
        JobOutcome outcome{JobStatus::Failed, c.message, 0, 0, {}};
        outcome.cause = c.cause;
        EXPECT_EQ(failureText(outcome), c.text);
        EXPECT_EQ(failureMessage(outcome), c.report);
    }
}

// A name reaches standard error as it is while it is plain text; one with a control character or a byte
// that is not UTF-8 is in the shell's quoting with visible escapes, as ls and mv write it, and can be
// pasted back into a shell.
TEST(NameQuoting, PlainNamesStayControlCharactersAndBadBytesBecomeVisibleEscapes) {
    struct Case {
        std::string name;
        std::string bare;    // standing on its own
        std::string quoted;  // where a message sets it in quotes
    };
    // Plain stretches go in '...' and escaped ones in $'...', side by side, so the shell joins
    // them to one word. Neighbouring escapes share one $'...'. Newline, tab and bell have letters,
    // other bytes three octal digits: 0x1b gives \033 and 0xe9 gives \351. A quote inside a plain
    // stretch is written '\''. Once a name needs escapes, the bare and the quoted form are the
    // same.
    const Case cases[] = {
        {"photos/a.bmp", "photos/a.bmp", "'photos/a.bmp'"},
        {"with space/照片.bmp", "with space/照片.bmp", "'with space/照片.bmp'"},
        {"a\nb.bmp", "'a'$'\\n''b.bmp'", "'a'$'\\n''b.bmp'"},
        {"\x1b]0;owned\a.bmp", "$'\\033'']0;owned'$'\\a''.bmp'", "$'\\033'']0;owned'$'\\a''.bmp'"},
        {"\x1b[2J", "$'\\033''[2J'", "$'\\033''[2J'"},
        {"it's\t.bmp", "'it'\\''s'$'\\t''.bmp'", "'it'\\''s'$'\\t''.bmp'"},
        {"caf\xe9.bmp", "'caf'$'\\351''.bmp'", "'caf'$'\\351''.bmp'"},  // Latin-1, not UTF-8
        {"\xc2\x9b"
         "2J",
         "$'\\302\\233''2J'", "$'\\302\\233''2J'"},  // C1 CSI, a command to some terminals
        {"del\x7f", "'del'$'\\177'", "'del'$'\\177'"},
        {"\xf0\x9f\x96\xbc.bmp", "\xf0\x9f\x96\xbc.bmp", "'\xf0\x9f\x96\xbc.bmp'"},
        {"\xed\xa0\x80.bmp", "$'\\355\\240\\200''.bmp'", "$'\\355\\240\\200''.bmp'"},  // a surrogate
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.bare);
        EXPECT_EQ(bareName(c.name), c.bare);
        EXPECT_EQ(quotedName(c.name), c.quoted);
    }
}

// The shell reads a quoted name back to the same bytes.
TEST(NameQuoting, TheShellReadsAQuotedNameBackToItsBytes) {
    if (::access("/bin/bash", X_OK) != 0) GTEST_SKIP() << "no bash";
    const std::string name = "a\nb\x1b[2J\xe9'c\t\x7f\xc2\x9b.bmp";
    ScratchFolder dir;
    const std::string file = dir / "printed";
    // printf %s adds no line break, and the redirection keeps the bytes as they are, so the file
    // holds exactly what the shell made of the name.
    const std::string script = "printf %s " + shellEscaped(name) + " > '" + file + "'\n";
    writeText(dir / "script.sh", script);
    // Named explicitly because std::system uses /bin/sh, which need not know the $'...' form.
    ASSERT_EQ(std::system(("/bin/bash '" + dir / "script.sh" + "'").c_str()), 0) << script;
    const Bytes printed = readFile(file);
    EXPECT_EQ(std::string(printed.begin(), printed.end()), name);
}

// Unlike a name, a message gets no shell quotes: line breaks turn into blanks, other control
// characters and bad bytes into bare escapes, and valid UTF-8 stays.
TEST(NameQuoting, AMessageIsOneVisibleLine) {
    EXPECT_EQ(visibleLine("Cannot open file \"/x/a\nb\x1b[2J.bmp\". Permission denied"),
              "Cannot open file \"/x/a b\\033[2J.bmp\". Permission denied");
    EXPECT_EQ(visibleLine("one\r\ntwo\rthree\ttab \xe9t\xc3\xa9"), "one two three\\ttab \\351t\xc3\xa9");
}

TEST(ReportLine, HoldsTheWarningsAndNoTargetForAFolder) {
    JobOutcome damaged{JobStatus::Converted, "", 10, 5, std::chrono::microseconds(1500)};
    damaged.warnings = {"Premature end of JPEG file", "two\r\nlines"};
    // The folder and the name are joined to one target, the line break inside a warning becomes a
    // blank so that the record stays on one line, and 1500 microseconds are written as 1.500
    // milliseconds. A converted job has no "message" field.
    EXPECT_EQ(reportLine({"a.jpg", "out", "a.bmp"}, damaged),
              "{\"source\":\"a.jpg\",\"target\":\"out/a.bmp\",\"status\":\"converted\","
              "\"warnings\":[\"Premature end of JPEG file\",\"two lines\"],\"bytes_in\":10,\"bytes_out\":5,"
              "\"milliseconds\":1.500}\n");
    const JobOutcome unreadable{JobStatus::Failed, "Permission denied", 0, 0, {}};
    // An empty target folder and name give null rather than an empty string.
    EXPECT_EQ(reportLine({"photos/locked", "", "", "Permission denied"}, unreadable),
              "{\"source\":\"photos/locked\",\"target\":null,\"status\":\"failed\","
              "\"message\":\"Permission denied\",\"warnings\":[],\"bytes_in\":0,\"bytes_out\":0,"
              "\"milliseconds\":0.000}\n");
}

// ---- The real program on a terminal ----

// What the progress line of a batch of `total` jobs may have written at a point: drawn, drawn again, erased.
std::string progressLines(int total) {
    // For two jobs, "\r1 of 2 done", eleven blanks between two carriage returns, or several of
    // these in a row all match. So does nothing at all, which is what a batch shorter than the
    // delay writes.
    return "(\r[0-9]+ of " + std::to_string(total) + " done *|\r *\r)*";
}

class OnTerminal : public ::testing::Test {
protected:
    ScratchFolder dir;
    // Must stay below dir: members are initialised in the order of their declaration, and this one
    // uses it.
    std::string out = dir.makeDir("out");

    void SetUp() override {
        // A skip in SetUp also keeps the test body from running.
        if (!pseudoTerminalAvailable()) GTEST_SKIP() << "no pseudo-terminal on this machine";
        writeFile(dir / "a.bmp", makeBmp24(16, 16, 1));
        writeFile(dir / "b.bmp", makeBmp24(16, 16, 2));
    }
};

TEST_F(OnTerminal, BatchEndsWithASummaryLineThatPipesDoNotGet) {
    // The pixels of two 16 by 16 pictures at 3 bytes each take 2 x 768 = 1536 bytes; with the
    // headers the input stays between 1 and 2 kB, as the pattern below expects.
    const std::vector<std::string> args = {"-t", "bmp2jpg", "-o", out, dir / "a.bmp", dir / "b.bmp"};
    const CliResult terminal = runCli(args, onTerminal());
    EXPECT_EQ(terminal.status, 0);
    // The terminal turns "\n" into "\r\n". A batch that lasts longer than the progress line's delay (on a
    // busy machine) shows and erases it first.
    EXPECT_THAT(terminal.err, ContainsRegex("^" + progressLines(2) +
                                            "2 converted, 0 skipped, 0 failed, 0 not started, 0 warnings; "
                                            "1\\.[0-9] kB in, [0-9.]+ k?B out; [0-9]+\\.[0-9][0-9] s\r\n$"));
    // The targets of the first run are still there; the second run must end well and silently all
    // the same.
    const CliResult piped = runCli(args);
    EXPECT_EQ(piped.status, 0);
    EXPECT_EQ(piped.err, "");
}

TEST_F(OnTerminal, FailuresComeBeforeTheSummaryOnLinesOfTheirOwn) {
    const CliResult result = runCli(
        {"-k", "-t", "bmp2jpg", "-o", out, dir / "a.bmp", dir / "missing.bmp", dir / "b.bmp"}, onTerminal());
    EXPECT_EQ(result.status, 1);
    // Two patterns, since the progress line may be drawn before the failure and again after it.
    // The first ties the failure to the start of the output, the second ties the summary to its
    // end.
    EXPECT_THAT(result.err, ContainsRegex("^" + progressLines(3) + dir / "missing.bmp" +
                                          ": Cannot open file \".*\". No such file or directory.\r\n"));
    EXPECT_THAT(result.err,
                ContainsRegex("\n" + progressLines(3) +
                              "2 converted, 0 skipped, 1 failed, 0 not started, 0 warnings; .* s\r\n$"));
}

}  // namespace
