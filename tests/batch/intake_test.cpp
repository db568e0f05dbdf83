/*
 * Checks the steps that turn incoming paths into conversion jobs: showing a name in readable
 * Unicode, choosing a conversion type and target folder, finding an output name that replaces
 * nothing, and collecting files below a folder. The name and type checks are tables of pure inputs
 * and results, while the last two tests build real files in a scratch folder, because their
 * results depend on what is on disk.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <set>

#include "batch/Intake.h"
#include "batch/ReadableNames.h"
#include "imaging/io/Paths.h"
#include "support/TestFiles.h"

using namespace tarnvell;
using namespace tarnvell::batch;
using namespace tarnvell::test;

namespace {

// "照片" in GBK, as an archive made on Chinese Windows names a file on Linux.
const std::string kPhotoGbk = "\xD5\xD5\xC6\xAC";

}  // namespace

TEST(ReadableName, UnicodeStaysGbkIsDecodedAndTheRestIsEscaped) {
    struct Case {
        const char* name;
        std::string bytes;
        std::string shown;
    };
    // Decoding works on parts of the text, not the whole: a UTF-8 folder stays as it is while the
    // GBK name inside it is decoded. A byte that fits neither encoding, such as 0xFF or a GBK lead
    // byte with nothing after it, appears as \xNN.
    const Case cases[] = {
        {"ascii", "/tmp/a b.bmp", "/tmp/a b.bmp"},
        {"utf-8", "/home/用户/照片.bmp", "/home/用户/照片.bmp"},
        {"gbk name", "/tmp/" + kPhotoGbk + ".bmp", "/tmp/照片.bmp"},
        {"gbk name in a utf-8 folder", "/home/用户/" + kPhotoGbk + "/x.bmp", "/home/用户/照片/x.bmp"},
        {"neither", "/tmp/\xFF\xFE.bmp", "/tmp/\\xFF\\xFE.bmp"},
        {"neither, with utf-8 beside", "/tmp/\xFF照.bmp", "/tmp/\\xFF照.bmp"},
        {"cut gbk", "/tmp/a\xD5", "/tmp/a\\xD5"},
        {"message quoting a path", "Cannot open file \"/t/" + kPhotoGbk + ".bmp\". No such file",
         "Cannot open file \"/t/照片.bmp\". No such file"},
        {"message with the system's reason in the user's language",
         "Cannot create file \"/t/" + kPhotoGbk + ".jpg\". 不是目录.",
         "Cannot create file \"/t/照片.jpg\". 不是目录."},
        {"overlong utf-8 is no utf-8 but gbk", "\xC0\xAF", "蜡"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(readableName(c.bytes), c.shown);
    }
}

TEST(ArrivalType, TheSelectedTypeWhenItReadsTheFileElseTheFirstThatDoes) {
    struct Case {
        const char* path;
        std::optional<ConversionType> selected;
        std::optional<ConversionType> type;
    };
    using T = ConversionType;
    // The extension matches in either case, and a selected type that cannot read the file gives
    // way to one that can. A name that is only ".bmp" has no extension, so it gets no type.
    const Case cases[] = {
        {"a.bmp", std::nullopt, T::BmpToJpg}, {"a.BMP", T::BmpToTiff, T::BmpToTiff},
        {"a.bmp", T::IcoToBmp, T::BmpToJpg},  {"a.jpeg", T::BmpToTiff, T::JpgToBmp},
        {"a.ico", std::nullopt, T::IcoToBmp}, {"a.png", T::BmpToJpg, std::nullopt},
        {".bmp", std::nullopt, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        EXPECT_EQ(arrivalType(c.path, c.selected), c.type);
    }
    EXPECT_EQ(arrivalTargetFolder("/out", "/in/a.bmp"), "/out");
    EXPECT_EQ(arrivalTargetFolder("", "/in/a.bmp"), "/in");
    // A file directly under the root must give "/", not an empty folder.
    EXPECT_EQ(arrivalTargetFolder("", "/a.bmp"), "/");
}

// A target that is on disk in any form, or that another job reads or writes, is never taken: the name gets
// the first free number.
TEST(FreeBaseName, NumbersTheNameUntilNothingIsReplaced) {
    ScratchFolder dir;
    const std::string folder = dir.path();
    std::set<std::string> taken;
    // Captures by reference, so a key inserted later is seen by the calls after it.
    const auto isTaken = [&](const std::string& key) { return taken.count(key) != 0; };

    EXPECT_EQ(freeBaseName(folder, "photo", ConversionType::BmpToJpg, isTaken), "photo");
    dir.write("photo.jpg", {1});
    EXPECT_EQ(freeBaseName(folder, "photo", ConversionType::BmpToJpg, isTaken), "photo (1)");
    std::filesystem::create_directory(dir / "photo (1).jpg");
    // The link's target does not exist, so a check that follows links would call this name free.
    std::filesystem::create_symlink(dir / "nowhere", dir / "photo (2).jpg");
    taken.insert(pathKey(folder + "/./photo (3).jpg"));  // another job's, spelt otherwise
    // The file blocks "photo", the directory (1), the dangling link (2) and the other job's key
    // (3), which leaves (4).
    EXPECT_EQ(freeBaseName(folder, "photo", ConversionType::BmpToJpg, isTaken), "photo (4)");
    // Only the type's own extension counts.
    EXPECT_EQ(freeBaseName(folder, "photo", ConversionType::BmpToTiff, isTaken), "photo");
}

TEST(EntriesBelow, FilesInByteOrderWithTheirSubfolders) {
    ScratchFolder dir;
    dir.write("in/b.bmp", {1});
    dir.write("in/A.jpg", {1});
    dir.write("in/sub/c.ico", {1});
    dir.write("in/sub/notes.txt", {1});
    const FolderEntries found = entriesBelow(dir / "in", someTypeReads);
    std::vector<std::pair<std::string, std::string>> entries;
    for (const FolderEntry& entry : found.entries)
        entries.emplace_back(entry.path, entry.subfolder);
    // In byte order 'A' (0x41) sorts before 'b' (0x62). The filter drops notes.txt, and a
    // subfolder carries its trailing slash.
    EXPECT_EQ(entries, (std::vector<std::pair<std::string, std::string>>{
                           {dir / "in/A.jpg", ""}, {dir / "in/b.bmp", ""}, {dir / "in/sub/c.ico", "sub/"}}));
    EXPECT_FALSE(found.stopped);
}
