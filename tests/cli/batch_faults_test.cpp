// Faults in a batch run through the real tarnvell-cli: a failure halfway through the list, a disk that
// refuses writes, a source that is its own target. Nothing is lost: sources never change, the files of the
// jobs before the failure are complete, an existing target stays as it was, no temporary file is left
// behind, and the next run converts the rest.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <string>
#include <vector>

#include "CliSupport.h"
#include "imaging/io/Errors.h"
#include "imaging/io/Messages.h"

using namespace tarnvell;
using namespace tarnvell::test;
using ::testing::HasSubstr;
using ::testing::StartsWith;

namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<std::uint8_t>;

// What a type's reader says of a file of the wrong kind.
std::string refusal(ConversionType type) {
    switch (type) {
    case ConversionType::IcoToBmp:
        return msg::IconNotValid;
    case ConversionType::JpgToBmp:
        return "JPEG error #53";  // JERR_NO_SOI
    case ConversionType::BmpToJpg:
    case ConversionType::BmpToTiff:
        break;
    }
    return msg::BitmapNotValid;
}

// Long enough for every header a reader looks at, and none of them.
const std::string kText = "This is a text file, not an image of any kind; no reader takes it.";
const Bytes kNotAnImage(kText.begin(), kText.end());

class BatchFaults : public ::testing::Test {
protected:
    ScratchFolder dir;
    std::string out = dir.makeDir("out");
    std::string reference = dir.makeDir("reference");

    static const char* alias(const SourceSample& c) { return conversionTypeInfo(c.type).alias; }
    static std::string targetExtension(const SourceSample& c) {
        return conversionTypeInfo(c.type).targetExtension;
    }

    // A good source of the type's kind, numbered so that the sources differ.
    static Bytes goodSource(const SourceSample& c, unsigned seed) { return c.make(31, 17, seed); }

    std::string source(const SourceSample& c, const std::string& name) const {
        return dir / (name + c.extension);
    }
    std::string target(const SourceSample& c, const std::string& name) const {
        return out + "/" + name + targetExtension(c);
    }
};

TEST_F(BatchFaults, ARunStoppedHalfwayKeepsWhatWasDoneAndTheNextRunConvertsTheRest) {
    for (const SourceSample& c : kSourceSamples) {
        SCOPED_TRACE(alias(c));
        const std::vector<std::string> names = {"first", "second", "third"};
        std::vector<std::string> sources;
        for (unsigned n = 0; n < names.size(); ++n) {
            sources.push_back(source(c, names[n]));
            writeFile(sources.back(), goodSource(c, n + 1));
            convertInProcess(c.type, sources.back(), reference + "/" + names[n] + targetExtension(c));
        }
        writeFile(sources[1], kNotAnImage);  // the second job fails
        // A target that already exists is kept when its conversion fails.
        const Bytes oldSecondTarget = {'o', 'l', 'd'};
        writeFile(target(c, "second"), oldSecondTarget);

        const std::vector<std::string> args = {"--type",   alias(c),   "--output-dir", out,
                                               sources[0], sources[1], sources[2]};
        const CliResult failed = runCli(args);

        EXPECT_EQ(failed.status, 1);
        EXPECT_THAT(failed.err, HasSubstr(refusal(c.type)));
        EXPECT_EQ(readFile(target(c, "first")), readFile(reference + "/first" + targetExtension(c)));
        EXPECT_THAT(failed.err, StartsWith(sources[1] + ": "));
        EXPECT_EQ(dir.fileNames(out),
                  (std::vector<std::string>{"first" + targetExtension(c), "second" + targetExtension(c)}));
        EXPECT_EQ(readFile(target(c, "second")), oldSecondTarget);
        EXPECT_EQ(readFile(sources[1]), kNotAnImage);

        // The cause removed, the same run converts every job.
        writeFile(sources[1], goodSource(c, 2));
        const CliResult again = runCli(args);
        EXPECT_EQ(again.status, 0) << again.err;
        for (unsigned n = 0; n < names.size(); ++n) {
            EXPECT_EQ(readFile(target(c, names[n])),
                      readFile(reference + "/" + names[n] + targetExtension(c)))
                << names[n];
            EXPECT_EQ(readFile(sources[n]), goodSource(c, n + 1)) << "source " << names[n] << " changed";
        }
        fs::remove_all(out);
        fs::create_directory(out);
    }
}

TEST_F(BatchFaults, ADiskThatRefusesWritesIsAStreamWriteErrorWithItsCauseAndLeavesEveryFileAsItWas) {
    for (const SourceSample& c : kSourceSamples) {
        SCOPED_TRACE(alias(c));
        const std::string photo = source(c, "photo");
        const Bytes original = goodSource(c, 5);
        writeFile(photo, original);
        const Bytes oldTarget = {'o', 'l', 'd'};
        writeFile(target(c, "photo"), oldTarget);
        // Every file the program writes ends at 100 bytes, as on a full disk; every target is larger.
        CliOptions fullDisk;
        fullDisk.fileSizeLimit = 100;

        const CliResult result = runCli({"--type", alias(c), "--output-dir", out, photo}, fullDisk);

        EXPECT_EQ(result.status, 1);
        EXPECT_EQ(result.err, photo + ": " + msg::WriteError + " (" + systemErrorText(EFBIG) + ").\n");
        EXPECT_EQ(readFile(photo), original);
        EXPECT_EQ(dir.fileNames(out), std::vector<std::string>{"photo" + targetExtension(c)});
        EXPECT_EQ(readFile(target(c, "photo")), oldTarget);
        fs::remove(target(c, "photo"));
    }
}

TEST_F(BatchFaults, ALinkAtTheTargetsNameIsReplacedAndWhereItLedStaysAsItWas) {
    const SourceSample& c = sourceSample(ConversionType::BmpToTiff);
    const std::string photo = source(c, "photo");
    writeFile(photo, goodSource(c, 3));
    const std::string elsewhere = dir / "elsewhere.tif";
    const Bytes untouched = {'k', 'e', 'e', 'p'};
    writeFile(elsewhere, untouched);
    fs::create_symlink(elsewhere, target(c, "photo"));

    const CliResult result = runCli({"--type", alias(c), "--output-dir", out, photo});

    EXPECT_EQ(result.status, 0) << result.err;
    EXPECT_FALSE(fs::is_symlink(target(c, "photo")));
    convertInProcess(c.type, photo, reference + "/photo.tif");
    EXPECT_EQ(readFile(target(c, "photo")), readFile(reference + "/photo.tif"));
    EXPECT_EQ(readFile(elsewhere), untouched);
}

TEST_F(BatchFaults, ALinkAtOneTargetsNameToAnotherTargetIsNoCollision) {
    const SourceSample& c = sourceSample(ConversionType::BmpToJpg);
    for (const char* name : {"a", "b"}) {
        writeFile(source(c, name), goodSource(c, name[0] == 'a' ? 1 : 2));
        convertInProcess(c.type, source(c, name), reference + "/" + name + ".jpg");
    }
    writeFile(target(c, "a"), {'x'});
    fs::create_symlink("a.jpg", target(c, "b"));

    const CliResult result = runCli({"-t", alias(c), "-o", out, source(c, "a"), source(c, "b")});

    EXPECT_EQ(result.status, 0) << result.err;
    EXPECT_FALSE(fs::is_symlink(target(c, "b")));
    EXPECT_EQ(readFile(target(c, "a")), readFile(reference + "/a.jpg"));
    EXPECT_EQ(readFile(target(c, "b")), readFile(reference + "/b.jpg"));
}

TEST_F(BatchFaults, SkipExistingSkipsOnlyAFileAtTheTargetsName) {
    const SourceSample& c = sourceSample(ConversionType::BmpToJpg);
    const std::string photo = source(c, "photo");
    writeFile(photo, goodSource(c, 4));
    convertInProcess(c.type, photo, reference + "/photo.jpg");
    const std::string target = this->target(c, "photo");
    const Bytes old = {'o', 'l', 'd'};
    const std::string elsewhere = dir / "elsewhere.jpg";
    writeFile(elsewhere, old);

    // Skipped: a file, and a link to one (which stays a link).
    for (const bool linked : {false, true}) {
        SCOPED_TRACE(linked ? "link to a file" : "file");
        if (linked)
            fs::create_symlink(elsewhere, target);
        else
            writeFile(target, old);
        const CliResult result = runCli({"-t", alias(c), "--skip-existing", "-o", out, photo});
        EXPECT_EQ(result.status, 0) << result.err;
        EXPECT_EQ(fs::is_symlink(target), linked);
        EXPECT_EQ(readFile(target), old);
        fs::remove(target);
    }

    // A link that leads nowhere is no finished target: it is replaced by the conversion.
    fs::create_symlink(dir / "nowhere.jpg", target);
    const CliResult dangling = runCli({"-t", alias(c), "--skip-existing", "-o", out, photo});
    EXPECT_EQ(dangling.status, 0) << dangling.err;
    EXPECT_FALSE(fs::is_symlink(target));
    EXPECT_EQ(readFile(target), readFile(reference + "/photo.jpg"));
    EXPECT_FALSE(fs::exists(dir / "nowhere.jpg"));
    fs::remove(target);

    // Nor is a folder: the job fails as it does without the option.
    fs::create_directory(target);
    const CliResult folder = runCli({"-t", alias(c), "--skip-existing", "-o", out, photo});
    EXPECT_EQ(folder.status, 1);
    EXPECT_EQ(folder.err,
              photo + ": " + formatMessage(msg::FCreateError, target, systemErrorText(EISDIR)) + ".\n");
    EXPECT_TRUE(fs::is_directory(target));
    EXPECT_EQ(dir.fileNames(out), std::vector<std::string>{"photo.jpg"});
}

TEST_F(BatchFaults, ASourceIsNeverConvertedOntoItself) {
    for (const SourceSample& c : kSourceSamples) {
        SCOPED_TRACE(alias(c));
        // The source lies where the job's target goes, by its own name or through a link.
        const std::string inPlace = target(c, "same");
        const Bytes original = goodSource(c, 7);
        writeFile(inPlace, original);
        const std::string linked = source(c, "linked");
        fs::create_symlink(inPlace, linked);
        for (const std::string& sourcePath : {inPlace, linked}) {
            const CliResult result =
                runCli({"--type", alias(c), "--output-dir", out, "--name", "same", sourcePath});
            EXPECT_EQ(result.status, 1);
            EXPECT_THAT(result.err, HasSubstr(msg::TargetIsSource));
            EXPECT_EQ(readFile(inPlace), original);
        }
        fs::remove(linked);
        fs::remove(inPlace);
    }
}

}  // namespace
