// File and memory streams: opening and creating with their errors, short reads and writes.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <fstream>

#include "BitmapTestSupport.h"
#include "imaging/io/Errors.h"
#include "imaging/io/Messages.h"
#include "imaging/io/Streams.h"
#include "support/AnotherUser.h"

namespace tarnvell {
namespace {

using ::testing::ElementsAre;
using ::testing::StrEq;
using ::testing::ThrowsMessage;

// The whole text is compared by StrEq, so the quotes, the full stop and the space after it count.
// For "/tmp/a.bmp" and "Is a directory" it gives: Cannot open file "/tmp/a.bmp". Is a directory
std::string openMessage(const std::string& absolutePath, const char* text) {
    return "Cannot open file \"" + absolutePath + "\". " + text;
}

std::string createMessage(const std::string& absolutePath, const char* text) {
    return "Cannot create file \"" + absolutePath + "\". " + text;
}

TEST(FileStream, OpenFailuresNameTheAbsolutePathAndTheSystemText) {
    test::ScratchFolder folder;
    const std::string cwd = std::filesystem::current_path().string();
    struct Case {
        std::string path;
        std::string message;
    };
    // The second path is relative. With "/w" as the working folder the message must name
    // "/w/missing.bmp", so ".." is folded in the text even though no-such-dir does not exist. The
    // third path is the folder itself. A plain read-only open(2) of a folder succeeds on Linux, so
    // this row pins that OpenRead refuses one at once.
    const Case cases[] = {
        {folder.path("missing.bmp"), openMessage(folder.path("missing.bmp"), "No such file or directory")},
        {"no-such-dir/../missing.bmp", openMessage(cwd + "/missing.bmp", "No such file or directory")},
        {folder.path(""), openMessage(folder.path(""), "Is a directory")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        EXPECT_THAT([&] { TFileStream(c.path, TFileStream::Mode::OpenRead); },
                    ThrowsMessage<EFOpenError>(StrEq(c.message)));
    }
}

TEST(FileStream, OpeningAFileWithoutReadAccessFails) {
    test::ScratchFolder folder;
    ASSERT_EQ(::chmod(folder.path().c_str(), 0755), 0);  // for any user to reach the file
    const std::string path = folder.path("locked.bmp");
    // The temporary stream closes at the end of this statement, so the content is on disk before
    // the next line takes all access away.
    std::ofstream(path) << "x";
    std::filesystem::permissions(path, std::filesystem::perms::none);

    // Root reads every file: the open is tried as a user without privileges.
    const std::string message = test::asUnprivilegedUser([&]() -> std::string {
        // The outcome leaves the callback as a plain string, and the comparison is made outside,
        // back under the test's own user.
        try {
            TFileStream(path, TFileStream::Mode::OpenRead);
        } catch (const EFOpenError& e) {
            return e.message();
        }
        // Reached only when the open succeeds. The word matches no error message, so the check
        // below then fails and shows it.
        return "opened";
    });
    EXPECT_EQ(message, openMessage(path, "Permission denied"));
}

TEST(FileStream, CreateFailuresNameTheAbsolutePathAndTheSystemText) {
    test::ScratchFolder folder;
    // The folder "no" does not exist, and Create must report that instead of making the parent
    // folders.
    EXPECT_THAT([&] { TFileStream(folder.path("no/out.bmp"), TFileStream::Mode::Create); },
                ThrowsMessage<EFCreateError>(
                    StrEq(createMessage(folder.path("no/out.bmp"), "No such file or directory"))));
    EXPECT_THAT([&] { TFileStream(folder.path(""), TFileStream::Mode::Create); },
                ThrowsMessage<EFCreateError>(StrEq(createMessage(folder.path(""), "Is a directory"))));
}

TEST(FileStream, CreateReplacesAnExistingFile) {
    test::ScratchFolder folder;
    const std::string path = folder.path("out.bin");
    std::ofstream(path) << "a longer old content";

    {
        // The inner scope destroys the stream before the file is read back below.
        TFileStream stream(path, TFileStream::Mode::Create);
        // The old content has to be gone as soon as the stream exists, before the first write.
        // Without the truncation the file would end as "newonger old content".
        EXPECT_EQ(stream.size(), 0);
        stream.writeBuffer("new", 3);
        EXPECT_EQ(stream.position(), 3);
    }

    EXPECT_THAT(readWholeFile(path), ElementsAre('n', 'e', 'w'));
}

TEST(FileStream, ShortReadRaisesTheReadErrorAndPlainReadsStopAtTheEnd) {
    test::ScratchFolder folder;
    const std::string path = folder.path("five.bin");
    std::ofstream(path) << "12345";
    TFileStream stream(path, TFileStream::Mode::OpenRead);
    char buffer[8] = {};

    EXPECT_EQ(stream.size(), 5);
    // Two of five bytes are taken, so three remain, and the plain read asking for eight returns
    // those three without raising. After seek(1) four bytes are left, one fewer than the five that
    // readBuffer insists on.
    stream.readBuffer(buffer, 2);
    EXPECT_EQ(stream.remaining(), 3);
    EXPECT_EQ(stream.read(buffer, 8), 3u);
    stream.seek(1);
    EXPECT_THAT([&] { stream.readBuffer(buffer, 5); }, ThrowsMessage<EReadError>(StrEq(msg::ReadError)));
}

// A read that the system fails is no end of the data: it raises the read error with the system's reason,
// which the message leaves out and the error keeps. (Reading a folder fails with EISDIR.)
TEST(FileStream, AFailedReadRaisesTheReadErrorWithItsCause) {
    test::ScratchFolder folder;
    for (const bool exactly : {false, true}) {
        SCOPED_TRACE(exactly ? "readBuffer" : "read");
        // The stream is built on an open descriptor because the constructor that takes a path
        // refuses a folder. The failure then comes from the read itself.
        TFileStream stream(::open(folder.path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
        char buffer[8] = {};
        try {
            if (exactly)
                stream.readBuffer(buffer, sizeof buffer);
            else
                (void)stream.read(buffer, sizeof buffer);
            // ADD_FAILURE records the failure without throwing, so the handler below is not
            // entered and the loop goes on to the other kind of read.
            ADD_FAILURE() << "the read raised nothing";
        } catch (const EReadError& e) {
            EXPECT_EQ(e.message(), msg::ReadError);
            EXPECT_EQ(e.errorNumber(), EISDIR);
        }
    }
}

TEST(FileStream, ShortWriteOnAFullDiskRaisesTheWriteError) {
    // On Linux /dev/full can be opened for writing, but writes to it fail with "no space left".
    // That gives a full disk without filling one.
    TFileStream stream("/dev/full", TFileStream::Mode::Create);
    const char bytes[4] = {1, 2, 3, 4};

    // A plain write reports the failure as a count of 0, unlike a plain read, which raises when
    // the system fails it. Only writeBuffer turns the missing bytes into an error.
    EXPECT_EQ(stream.write(bytes, 4), 0u);
    EXPECT_THAT([&] { stream.writeBuffer(bytes, 4); }, ThrowsMessage<EWriteError>(StrEq(msg::WriteError)));
}

TEST(MemoryStream, GrowsOnWriteAndStopsReadsAtItsEnd) {
    TMemoryStream stream;
    stream.writeBuffer("abc", 3);
    // Seeking past the end is allowed and adds nothing by itself. The one byte written at position
    // 5 takes the size from 3 to 6.
    stream.seek(5);
    stream.writeBuffer("z", 1);  // past the end: the gap reads as 0
    EXPECT_THAT(stream.bytes(), ElementsAre('a', 'b', 'c', 0, 0, 'z'));

    char buffer[4] = {};
    // Position 4 of 6 leaves two bytes. The next read starts at the end and returns 0, while
    // readBuffer treats even one missing byte as an error.
    stream.seek(4);
    EXPECT_EQ(stream.read(buffer, 4), 2u);
    EXPECT_EQ(stream.read(buffer, 4), 0u);
    EXPECT_THAT([&] { stream.readBuffer(buffer, 1); }, ThrowsMessage<EReadError>(StrEq(msg::ReadError)));
    EXPECT_THROW(stream.seek(-1), EReadError);

    // The position is absolute, so nothing here depends on where the refused seek left the stream.
    // Five bytes from position 2 end at 7: four replace old bytes and the last one extends the
    // data.
    stream.seek(2);
    stream.writeBuffer("CDEFG", 5);  // over the last bytes and on past the end
    EXPECT_THAT(stream.bytes(), ElementsAre('a', 'b', 'C', 'D', 'E', 'F', 'G'));
}

TEST(Streams, ReadWholeFileReadsEveryByteOrRaisesTheOpenError) {
    test::ScratchFolder folder;
    const std::string path = folder.path("data.bin");
    // The length is passed explicitly because the data starts with a zero byte, which would end a
    // C string at once.
    std::ofstream(path, std::ios::binary).write("\0\1\2", 3);

    EXPECT_THAT(readWholeFile(path), ElementsAre(0, 1, 2));
    EXPECT_THROW(readWholeFile(folder.path("none")), EFOpenError);
}

}  // namespace
}  // namespace tarnvell
