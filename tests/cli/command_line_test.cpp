/*
 * Runs the command-line program with good and bad argument lists and checks its exit status, its
 * two output streams and the files in its output folder. A fixture gives each test a fresh scratch
 * folder holding one small bitmap and an empty output folder. Bad lines go through one table,
 * where each row must yield a single message and no converted file. Good lines test abbreviations,
 * bundled short options, mixed order and "--", and where the option values matter the result is
 * compared byte for byte with a conversion done in the test process.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>

#include "CliSupport.h"
#include "imaging/io/Paths.h"

using namespace tarnvell;
using namespace tarnvell::test;
using ::testing::HasSubstr;
using ::testing::Not;
using ::testing::StartsWith;

namespace {

// The members depend on their order: dir must be declared first, because out and bmp are
// initialised from it. The bitmap itself is written in SetUp, so a test can name bmp as a source
// straight away.
class CommandLineTest : public ::testing::Test {
protected:
    ScratchFolder dir;
    std::string out = dir.makeDir("out");
    std::string bmp = dir / "photo.bmp";

    void SetUp() override { writeFile(bmp, makeBmp24(8, 8)); }
};

TEST_F(CommandLineTest, UsageErrorsExplainThemselvesAndConvertNothing) {
    // One wrong command line. The name only labels a failure, and message is a part of the
    // expected error text, so a row can pin the whole wording or just the piece that matters.
    struct Case {
        const char* name;
        std::vector<std::string> args;
        std::string message;
    };
    // These sources exist so that the rows about colliding targets fail for the collision and not
    // for a missing file. With the folder and the extension cut, all four come down to the same
    // target, a.tif. A name without a folder part gives an empty path, for which "." stands in.
    for (const char* name : {"2019/a.bmp", "2020/a.bmp", "a.bmp", "a.BMP"}) {
        dir.makeDir(extractFilePath(name).empty() ? "." : extractFilePath(name));
        writeFile(dir / name, makeBmp24(4, 4));
    }
    // Some values are chosen to slip past a careless parser. 4294967376 is 2^32 + 80, so cut to 32
    // bits it would be a valid quality of 80; "8O" ends in a letter O, so reading only the leading
    // digits would give 8; "+80" is a number to most library functions. In "-kx" the k is a valid
    // flag, so the message must name -x alone. The source ".bmp" is never written: the row expects
    // the complaint about its empty base name.
    const Case cases[] = {
        {"nothing", {}, "--type is required"},
        {"no_type", {"--output-dir", out, bmp}, "--type is required"},
        {"unknown_type",
         {"--type", "png2bmp", "--output-dir", out, bmp},
         "unknown conversion type 'png2bmp'; use ico2bmp, bmp2jpg, jpg2bmp or bmp2tiff"},
        {"type_case_differs", {"--type", "BMP2JPG", "--output-dir", out, bmp}, "unknown conversion type"},
        {"no_output_dir", {"--type", "bmp2tiff", bmp}, "--output-dir is required"},
        {"empty_output_dir",
         {"--type", "bmp2tiff", "--output-dir", "", bmp},
         "--output-dir must not be empty"},
        {"no_source", {"--type", "bmp2tiff", "--output-dir", out}, "no SOURCE given"},
        {"empty_source", {"--type", "bmp2tiff", "--output-dir", out, ""}, "a SOURCE must not be empty"},
        {"quality_0",
         {"--type", "bmp2jpg", "--quality", "0", "--output-dir", out, bmp},
         "from 1 to 100, not '0'"},
        {"quality_101", {"--type", "bmp2jpg", "--quality=101", "--output-dir", out, bmp}, "not '101'"},
        {"quality_text", {"--type", "bmp2jpg", "--quality", "8O", "--output-dir", out, bmp}, "not '8O'"},
        {"quality_sign", {"--type", "bmp2jpg", "--quality", "+80", "--output-dir", out, bmp}, "not '+80'"},
        {"quality_huge",
         {"--type", "bmp2jpg", "--quality", "4294967376", "--output-dir", out, bmp},
         "not '4294"},
        {"quality_other_type",
         {"--type", "bmp2tiff", "--quality", "80", "--output-dir", out, bmp},
         "--quality is only for bmp2jpg"},
        {"name_two_sources",
         {"--type", "bmp2tiff", "--output-dir", out, "--name", "x", bmp, bmp},
         "--name needs exactly one SOURCE, not 2"},
        {"empty_name",
         {"--type", "bmp2tiff", "--output-dir", out, "--name=", bmp},
         "--name must not be empty"},
        {"no_name_to_form",
         {"--type", "bmp2tiff", "--output-dir", out, dir / ".bmp"},
         "gives an empty target name"},
        {"jobs_0", {"--type", "bmp2tiff", "--jobs", "0", "--output-dir", out, bmp}, "--jobs must be"},
        {"jobs_negative", {"--type", "bmp2tiff", "--jobs", "-1", "--output-dir", out, bmp}, "not '-1'"},
        {"jobs_text", {"--type", "bmp2tiff", "--jobs", "two", "--output-dir", out, bmp}, "not 'two'"},
        {"jobs_short_text", {"-t", "bmp2tiff", "-jtwo", "-o", out, bmp}, "not 'two'"},
        {"unknown_option",
         {"--type", "bmp2tiff", "--force", "--output-dir", out, bmp},
         "unknown option '--force'"},
        {"unknown_short_option", {"-t", "bmp2tiff", "-kx", "-o", out, bmp}, "unknown option '-x'"},
        {"flag_with_value",
         {"-t", "bmp2tiff", "--keep-going=yes", "-o", out, bmp},
         "--keep-going takes no value"},
        {"value_missing", {"--output-dir", out, bmp, "--type"}, "--type needs a value"},
        {"short_value_missing", {"--output-dir", out, bmp, "-t"}, "-t needs a value"},
        {"null_without_list", {"-t", "bmp2tiff", "-0", "-o", out, bmp}, "--null is only for --files-from"},
        {"list_missing",
         {"-t", "bmp2tiff", "-o", out, "--files-from", dir / "missing.txt"},
         "cannot read --files-from"},
        {"report_cannot_be_written",
         {"-t", "bmp2tiff", "-o", out, "--report", dir / "missing/report.jsonl", bmp},
         "cannot write --report"},
        {"same_target_from_two_folders",
         {"-t", "bmp2tiff", "-o", out, dir / "2019/a.bmp", dir / "2020/a.bmp"},
         "SOURCE '" + dir / "2019/a.bmp" + "' and SOURCE '" + dir / "2020/a.bmp" + "' would both write '" +
             out + "/a.tif'"},
        {"same_target_by_extension_case",
         {"-t", "bmp2tiff", "-o", out, dir / "a.bmp", dir / "a.BMP"},
         "would both write"},
        {"same_target_spelt_twice",
         {"-t", "bmp2tiff", "-o", out, "--", bmp, dir / "./photo.bmp"},
         "would both write"},
        {"same_target_in_two_trees",
         {"-t", "bmp2tiff", "-r", "-o", out, dir / "2019", dir / "2020"},
         "would both write"},
        {"given_twice",
         {"--type", "bmp2tiff", "--type", "bmp2jpg", "--output-dir", out, bmp},
         "--type is given more than once"},
        {"abbreviation_given_twice",
         {"--type", "bmp2tiff", "--ty", "bmp2jpg", "--output-dir", out, bmp},
         "--type is given more than once"},
        {"ambiguous_abbreviation",
         {"-t", "bmp2tiff", "--s", "-o", out, bmp},
         "ambiguous option '--s'; use --skip-existing or --strict"},
        {"ambiguous_abbreviation_with_value",
         {"-t", "bmp2tiff", "--re=x", "-o", out, bmp},
         "ambiguous option '--re'; use --recursive or --report"},
        {"abbreviated_flag_with_value",
         {"-t", "bmp2tiff", "--keep=yes", "-o", out, bmp},
         "--keep-going takes no value"},
        {"abbreviation_value_missing", {"--output-dir", out, bmp, "--ty"}, "--type needs a value"},
        {"longer_than_the_option", {"-t", "bmp2tiff", "--nulls", "-o", out, bmp}, "unknown option '--nulls'"},
    };
    // The rows share one output folder, so a file written by one row would also fail the emptiness
    // check of the rows after it.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const CliResult result = runCli(c.args);
        // Status 2 is kept for a wrong command line; a run whose job fails ends with 1.
        EXPECT_EQ(result.status, 2);
        EXPECT_THAT(result.err, StartsWith("tarnvell-cli: "));
        // The text already starts with the program's prefix, so a second one at the start of a
        // later line would mean a second message, such as one printed by an option parsing
        // library.
        EXPECT_EQ(result.err.find("\ntarnvell-cli: "), std::string::npos)
            << "one message, none of the parser's own";
        EXPECT_THAT(result.err, HasSubstr(c.message));
        // The leading newline requires the usage text to start on a line of its own, after the
        // message.
        EXPECT_THAT(result.err, HasSubstr("\nUsage: tarnvell-cli -t TYPE -o DIR"));
        EXPECT_EQ(result.out, "");
        EXPECT_TRUE(dir.fileNames(out).empty());
    }
}

TEST_F(CommandLineTest, HelpAndVersionGoToStandardOutput) {
    // "--he" checks that an abbreviated help option wins just as the full spellings do.
    for (const char* help : {"--help", "-h", "--he"}) {
        SCOPED_TRACE(help);
        // Help wins over whatever else is wrong on the line.
        const CliResult result = runCli({"--type", "nonsense", help});
        EXPECT_EQ(result.status, 0);
        EXPECT_THAT(result.out, StartsWith("Usage: tarnvell-cli -t TYPE -o DIR [OPTION]... SOURCE...\n"));
        for (const char* option :
             {"-t, --type TYPE", "-q, --quality N", "-o, --output-dir DIR", "--name BASE", "-j, --jobs N",
              "-k, --keep-going", "--skip-existing", "-r, --recursive", "--files-from FILE", "-0, --null",
              "--report FILE", "-h, --help", "--version", "Exit status"})
            EXPECT_THAT(result.out, HasSubstr(option));
        // Failures are printed as each job's turn comes, whatever --jobs says.
        EXPECT_THAT(result.out, HasSubstr("in the order of the sources"));
        EXPECT_THAT(result.out, Not(HasSubstr("when it happens")));
        EXPECT_EQ(result.err, "");
    }
    for (const char* spelling : {"--version", "--vers"}) {
        SCOPED_TRACE(spelling);
        // "--force" is an unknown option and stands first, so the program must not stop at the
        // first error before it has seen the request for the version.
        const CliResult version = runCli({"--force", spelling});
        EXPECT_EQ(version.status, 0);
        // The literals are joined at compile time, so TARNVELL_VERSION has to be defined as a
        // string literal.
        EXPECT_EQ(version.out, "tarnvell-cli " TARNVELL_VERSION "\n");
        EXPECT_EQ(version.err, "");
    }
}

// A long option may be cut to any beginning that no other option shares, as GNU tools take it.
TEST_F(CommandLineTest, UnambiguousAbbreviationsStandForTheirOptions) {
    writeFile(dir / "second.bmp", makeBmp24(6, 6, 2));
    // Each spelling is long enough to fit one option only: "--rep" needs its third letter because
    // "--re" also begins --recursive, while "--k" is enough for --keep-going. "--out=" shows that
    // a cut name takes an attached value too.
    const CliResult result = runCli({"--ty", "bmp2jpg", "--qual", "90", "--out=" + out, "--k", "--rep",
                                     dir / "report.jsonl", bmp, dir / "second.bmp"});
    EXPECT_EQ(result.status, 0) << result.err;
    // Quality 90 differs from the default of 80, so the comparison is about the value given with
    // "--qual". The expected file goes beside the output folder, not into it, to keep the listing
    // below exact.
    convertInProcess(ConversionType::BmpToJpg, bmp, dir / "expected.jpg", 90);
    EXPECT_EQ(readFile(out + "/photo.jpg"), readFile(dir / "expected.jpg"));
    EXPECT_EQ(dir.fileNames(out), (std::vector<std::string>{"photo.jpg", "second.jpg"}));
    const std::string report = readText(dir / "report.jsonl");
    // The report holds one line for each source, hence two newlines.
    EXPECT_EQ(std::count(report.begin(), report.end(), '\n'), 2);
}

// Sources stand anywhere among the options and keep their order, also where POSIXLY_CORRECT would end the
// options at the first of them.
TEST_F(CommandLineTest, SourcesStandAnywhereAmongTheOptions) {
    writeFile(dir / "second.bmp", makeBmp24(6, 6, 2));
    // The first source stands before any option and the second between two options. "--report -"
    // sends the report to standard output, where the order of the sources can be read.
    const std::vector<std::string> args = {bmp,  "-t", "bmp2tiff", dir / "second.bmp",
                                           "-o", out,  "--report", "-"};
    for (const bool posixlyCorrect : {false, true}) {
        SCOPED_TRACE(posixlyCorrect ? "POSIXLY_CORRECT" : "");
        // The variable is set in the test's own environment for this one run and removed before
        // the checks, so that it does not reach later tests.
        if (posixlyCorrect) ::setenv("POSIXLY_CORRECT", "1", 1);
        const CliResult result = runCli(args);
        ::unsetenv("POSIXLY_CORRECT");
        EXPECT_EQ(result.status, 0) << result.err;
        const std::size_t first = result.out.find("photo.bmp");
        EXPECT_NE(first, std::string::npos);
        EXPECT_GT(result.out.find("second.bmp"), first);
        EXPECT_EQ(dir.fileNames(out), (std::vector<std::string>{"photo.tif", "second.tif"}));
    }
}

TEST_F(CommandLineTest, ShortOptionsBundleAndTakeTheirValuesAttachedOrNext) {
    writeFile(dir / "second.bmp", makeBmp24(6, 6, 2));
    // "-kt" bundles a flag with an option whose value is the next argument, "-q90" and "-o" carry
    // their values attached, and "-j" takes the next one.
    const CliResult result =
        runCli({"-kt", "bmp2jpg", "-q90", "-j", "2", "-o" + out, bmp, dir / "second.bmp"});
    EXPECT_EQ(result.status, 0) << result.err;
    convertInProcess(ConversionType::BmpToJpg, bmp, dir / "expected.jpg", 90);
    EXPECT_EQ(readFile(out + "/photo.jpg"), readFile(dir / "expected.jpg"));
    EXPECT_EQ(dir.fileNames(out), (std::vector<std::string>{"photo.jpg", "second.jpg"}));
}

TEST_F(CommandLineTest, DoubleDashEndsTheOptions) {
    // The run starts inside the scratch folder so that the source can be given as a bare
    // "--help.bmp". With its folder in front it would not begin with dashes and would prove
    // nothing about "--".
    writeFile(dir / "--help.bmp", makeBmp24(4, 4));
    const CliResult result =
        runCli({"--type", "bmp2tiff", "--output-dir", out, "--", "--help.bmp"}, inFolder(dir.path()));
    EXPECT_EQ(result.status, 0) << result.err;
    EXPECT_EQ(dir.fileNames(out), std::vector<std::string>{"--help.tif"});
}

}  // namespace
