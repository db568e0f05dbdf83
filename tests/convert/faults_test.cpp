// Faults on the way of a conversion, through the real conversions and files: targets that cannot be created
// or written, sources that are not readable files, a source that is its own target. Whatever fails, a
// source is never changed, and a target is touched only where the conversion has got as far as creating it.
#include <fcntl.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <future>
#include <iterator>
#include <map>
#include <string>
#include <vector>

#include "convert/Conversions.h"
#include "convert/JpegImage.h"
#include "imaging/bitmap/Bitmap.h"
#include "imaging/graphics/Picture.h"
#include "imaging/io/Errors.h"
#include "imaging/io/Messages.h"
#include "imaging/io/Streams.h"
#include "support/SourceSamples.h"
#include "support/TestFiles.h"

namespace tarnvell {
namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<std::uint8_t>;
using ::testing::StrEq;
using ::testing::ThrowsMessage;

std::string createMessage(const fs::path& path, const std::string& reason) {
    return formatMessage(msg::FCreateError, path.string(), reason);
}

std::string openMessage(const fs::path& path, const std::string& reason) {
    return formatMessage(msg::FOpenError, path.string(), reason);
}

class Faults : public ::testing::Test {
protected:
    void SetUp() override {
        registerJpegPictureFormats();  // as at start-up
        for (const test::SourceSample& c : test::kSourceSamples) {
            const fs::path source = folder_ / sourceName(c);
            if (!fs::exists(source)) test::writeFile(source, c.make(24, 16, 1));
            keepSource(source);
        }
    }

    void TearDown() override {
        for (const auto& [source, bytes] : sources_) {
            SCOPED_TRACE(source);
            EXPECT_EQ(test::readFile(source), bytes) << "a source was changed";
        }
    }

    // A file that no conversion may change, whatever it does.
    void keepSource(const fs::path& source) { sources_[source] = test::readFile(source); }

    std::string path(const std::string& name) const { return folder_.path(name); }
    static const char* name(const test::SourceSample& c) { return conversionTypeInfo(c.type).alias; }
    static std::string sourceName(const test::SourceSample& c) { return std::string("source") + c.extension; }
    // Each type has a target name of its own, so the types never meet in one folder.
    static std::string targetFor(const test::SourceSample& c, const fs::path& folder) {
        return targetPathFor(folder.string(), name(c), c.type);
    }

    void convert(const test::SourceSample& c, const std::string& source, const std::string& target) {
        runConversion(c.type, source, target, {75});
    }

    test::ScratchFolder folder_;
    std::map<fs::path, Bytes> sources_;
};

TEST_F(Faults, ATargetFolderThatDoesNotExistCannotBeCreated) {
    for (const test::SourceSample& c : test::kSourceSamples) {
        SCOPED_TRACE(name(c));
        const std::string target = targetFor(c, folder_ / "no_such_folder");
        EXPECT_THAT([&] { convert(c, path(sourceName(c)), target); },
                    ThrowsMessage<EFCreateError>(StrEq(createMessage(target, "No such file or directory"))));
        EXPECT_FALSE(fs::exists(path("no_such_folder")));
    }
}

TEST_F(Faults, AWriteThatFailsIsAStreamWriteError) {
    // /dev/full takes the file's creation and refuses every byte written to it: no space left.
    for (const test::SourceSample& c : test::kSourceSamples) {
        SCOPED_TRACE(name(c));
        EXPECT_THAT([&] { convert(c, path(sourceName(c)), "/dev/full"); },
                    ThrowsMessage<EWriteError>(StrEq(msg::WriteError)));
    }
}

// A stream that stores the first `room` bytes written to it and refuses the rest.
class ShortStream : public TMemoryStream {
public:
    explicit ShortStream(std::size_t room) : room_(room) {}
    std::size_t write(const void* buffer, std::size_t count) override {
        const std::size_t taken = std::min(count, room_);
        room_ -= taken;
        return TMemoryStream::write(buffer, taken);
    }

private:
    std::size_t room_;
};

// The TIFF writer's tests cut its output at every byte; the BMP writer's two writes get the same here.
TEST_F(Faults, EveryWriteOfTheBmpWriterIsChecked) {
    for (const char* fixture : {"bits4.bmp", "bits24.bmp", "rle8.bmp"}) {
        TBitmap bitmap;
        bitmap.LoadFromFile((fs::path(TARNVELL_FIXTURES_DIR) / "bmp" / fixture).string());
        TMemoryStream whole;
        bitmap.SaveToStream(whole);
        ASSERT_GT(whole.size(), 0);
        for (std::size_t room = 0; room < whole.bytes().size(); ++room) {
            SCOPED_TRACE(std::string(fixture) + " cut at " + std::to_string(room));
            ShortStream cut(room);
            EXPECT_THAT([&] { bitmap.SaveToStream(cut); },
                        ThrowsMessage<EWriteError>(StrEq(msg::WriteError)));
        }
    }
}

// A source that is no readable file fails to open with the system's reason, and an existing target keeps
// its bytes: a folder under the source's name, or a file that went after its row was added.
TEST_F(Faults, ASourceThatCannotBeOpenedLeavesTheTargetAsItWas) {
    struct Case {
        const char* name;
        void (*make)(const fs::path& source);
        const char* reason;
    };
    const Case cases[] = {
        {"folder", [](const fs::path& source) { fs::create_directory(source); }, "Is a directory"},
        {"gone", [](const fs::path&) {}, "No such file or directory"},
    };
    for (const Case& k : cases) {
        for (const test::SourceSample& c : test::kSourceSamples) {
            for (const bool targetExists : {false, true}) {
                SCOPED_TRACE(std::string(name(c)) + ", source " + k.name +
                             (targetExists ? ", the target there" : ", no target"));
                const fs::path source = folder_ / (k.name + std::string(c.extension));
                k.make(source);
                const std::string target = targetFor(c, folder_.path());
                if (targetExists) test::writeFile(target, {'o', 'l', 'd'});
                EXPECT_THAT([&] { convert(c, source.string(), target); },
                            ThrowsMessage<EFOpenError>(StrEq(openMessage(source, k.reason))));
                if (targetExists)
                    EXPECT_EQ(test::readFile(target), (Bytes{'o', 'l', 'd'}));
                else
                    EXPECT_FALSE(fs::exists(target));
                fs::remove(target);
                fs::remove(source);
            }
        }
    }
}

// A FIFO reports no size, so the readers see an empty file and never wait for data: each conversion
// fails as it does for an empty source, whether or not a writer holds the FIFO open, and writes nothing.
TEST_F(Faults, ASourceThatIsAFifoFailsWithoutWaiting) {
    struct Case {
        ConversionType type;
        const char* failure;
        Refusal refusal = Refusal::None;
    };
    const Case cases[] = {
        {ConversionType::IcoToBmp, msg::ReadError},  // an icon needs its 6-byte header
        {ConversionType::BmpToJpg, msg::BitmapNotValid, Refusal::BmpEmpty},
        {ConversionType::JpgToBmp, "JPEG error #42"},  // JERR_INPUT_EMPTY
        {ConversionType::BmpToTiff, msg::BitmapNotValid, Refusal::BmpEmpty},
    };
    for (const bool writerPresent : {false, true}) {
        for (const Case& k : cases) {
            const test::SourceSample& c = test::sourceSample(k.type);
            SCOPED_TRACE(std::string(name(c)) + (writerPresent ? " with a writer" : " without a writer"));
            const fs::path fifo = folder_ / ("pipe" + std::string(c.extension));
            ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
            // The write end, when held, has put one byte in the FIFO: a conversion that reads the FIFO takes
            // it at once, instead of waiting for data, and the test fails instead of hanging.
            const int writer = writerPresent ? ::open(fifo.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC) : -1;
            if (writerPresent) {
                ASSERT_EQ(::write(writer, "x", 1), 1);
            }
            const std::string target = targetFor(c, folder_.path());
            std::string failure;
            Refusal refusal = Refusal::None;
            auto run = std::async(std::launch::async, [&] {
                try {
                    runConversion(c.type, fifo.string(), target, {75});
                } catch (const EInvalidGraphic& e) {
                    failure = e.message();
                    refusal = e.refusal();
                } catch (const Exception& e) {
                    failure = e.message();
                }
            });
            // Until the conversion returns or has taken the byte; which of the two comes first, no time
            // decides. The write end then goes, so that a conversion that waits for more sees the end.
            const auto byteTaken = [writer] {
                int waiting = 0;
                return writer >= 0 && ::ioctl(writer, FIONREAD, &waiting) == 0 && waiting == 0;
            };
            while (run.wait_for(std::chrono::milliseconds(1)) != std::future_status::ready && !byteTaken()) {
            }
            const bool taken = byteTaken();
            if (writer >= 0) ::close(writer);
            run.wait();
            EXPECT_FALSE(taken) << "the conversion read the FIFO";
            EXPECT_EQ(failure, k.failure);
            EXPECT_EQ(refusal, k.refusal);
            EXPECT_FALSE(fs::exists(target));
            fs::remove(fifo);
            fs::remove(target);
        }
    }
}

TEST_F(Faults, ASourceIsNeverItsOwnTarget) {
    // Each source named so that the type writes onto it: directly, through a second name, through a link.
    const fs::path other = folder_ / "other";
    fs::create_directory(other);
    for (const test::SourceSample& c : test::kSourceSamples) {
        SCOPED_TRACE(name(c));
        const std::string target = targetFor(c, other);
        // A file of the source's kind under the target's name: bmp转jpg reads a BMP file whatever its
        // extension, jpg转bmp a JPEG file; the others load by extension and meet their reader's refusal.
        fs::copy_file(folder_ / sourceName(c), target);
        keepSource(target);
        const std::string spellings[] = {target,
                                         (other / ".." / "other" / fs::path(target).filename()).string()};
        for (const std::string& source : spellings) {
            EXPECT_THAT([&] { convert(c, source, target); },
                        ThrowsMessage<EFCreateError>(StrEq(createMessage(target, msg::TargetIsSource))));
        }
        const fs::path hardLink = folder_ / ("linked" + std::string(c.extension));
        fs::create_hard_link(folder_ / sourceName(c), hardLink);
        const std::string linkedTarget = targetFor(c, folder_.path());
        fs::create_symlink(hardLink, linkedTarget);
        EXPECT_THAT([&] { convert(c, path(sourceName(c)), linkedTarget); },
                    ThrowsMessage<EFCreateError>(StrEq(createMessage(linkedTarget, msg::TargetIsSource))));
        fs::remove(linkedTarget);
        fs::remove(hardLink);
    }
}

TEST_F(Faults, AnExistingJpegTargetIsUntouchedWhenTheConversionFails) {
    const test::SourceSample& toJpeg = test::sourceSample(ConversionType::BmpToJpg);
    const std::string target = targetFor(toJpeg, folder_.path());
    const Bytes before = test::readFile(folder_ / sourceName(test::sourceSample(ConversionType::JpgToBmp)));
    test::writeFile(target, before);

    Bytes cut = test::readFile(folder_ / "source.bmp");
    cut[0] = 'X';  // not a BMP file
    test::writeFile(folder_ / "broken.bmp", cut);
    const struct {
        const char* name;
        std::string source;
    } failures[] = {
        {"source_not_a_bmp_file", path("broken.bmp")},
        {"source_missing", path("missing.bmp")},
    };
    for (const auto& f : failures) {
        SCOPED_TRACE(f.name);
        EXPECT_THROW(convert(toJpeg, f.source, target), Exception);
        EXPECT_EQ(test::readFile(target), before);
    }
}

}  // namespace
}  // namespace tarnvell
