// Splitting paths at their last separator and full stop.
#include <gtest/gtest.h>

#include <filesystem>

#include "imaging/io/Paths.h"
#include "support/TestFiles.h"

namespace tarnvell {
namespace {

TEST(Paths, SplitAtTheLastSeparatorAndFullStop) {
    struct Case {
        const char* path;
        const char* folder;
        const char* name;
        const char* ext;
        const char* withoutExt;
    };
    const Case cases[] = {
        {"/home/u/pic.bmp", "/home/u/", "pic.bmp", ".bmp", "/home/u/pic"},
        {"/home/u/pic.backup.JPG", "/home/u/", "pic.backup.JPG", ".JPG", "/home/u/pic.backup"},
        {"pic.ico", "", "pic.ico", ".ico", "pic"},
        {"/dir.d/name", "/dir.d/", "name", "", "/dir.d/name"},
        {"/dir/name.", "/dir/", "name.", ".", "/dir/name"},
        {"/dir/.hidden", "/dir/", ".hidden", ".hidden", "/dir/"},
        {"/dir/sub/", "/dir/sub/", "", "", "/dir/sub/"},
        {"", "", "", "", ""},
        {"/图片/文件.bmp", "/图片/", "文件.bmp", ".bmp", "/图片/文件"},
        {"C:\\a\\b.tif", "", "C:\\a\\b.tif", ".tif", "C:\\a\\b"},  // "\" is an ordinary character here
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        EXPECT_EQ(extractFilePath(c.path), c.folder);
        EXPECT_EQ(extractFileName(c.path), c.name);
        EXPECT_EQ(extractFileExt(c.path), c.ext);
        EXPECT_EQ(removeFileExt(c.path), c.withoutExt);
    }
}

TEST(Paths, ExpandFileNameMakesAbsoluteAndNormal) {
    const std::string cwd = std::filesystem::current_path().string();

    EXPECT_EQ(expandFileName("/a/./b/../c.bmp"), "/a/c.bmp");
    EXPECT_EQ(expandFileName("x/../y.bmp"), cwd + "/y.bmp");
    EXPECT_EQ(expandFileName("y.bmp"), cwd + "/y.bmp");
}

// Every name of one file leads to the same file and the same key; another file, or nothing, does not.
TEST(Paths, EveryNameOfAFileIsTheSameFile) {
    const test::ScratchFolder dir;
    const std::string file = dir.write("sub/photo.bmp", {1});
    const std::string other = dir.write("other.bmp", {1});
    std::filesystem::create_symlink(file, dir / "link.bmp");
    std::filesystem::create_hard_link(file, dir / "second.bmp");
    std::filesystem::create_directory_symlink(dir / "sub", dir / "folder link");
    struct Case {
        std::string name;
        bool same;
    };
    const Case cases[] = {
        {dir.path() + "/sub/../sub/./photo.bmp", true},
        {dir / "link.bmp", true},
        {dir / "second.bmp", true},
        {dir / "folder link/photo.bmp", true},
        {other, false},
        {dir / "missing.bmp", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(sameFile(file, c.name), c.same);
        EXPECT_EQ(sameFile(c.name, file), c.same);
        EXPECT_EQ(fileKey(c.name) == fileKey(file), c.same);
    }
    EXPECT_FALSE(sameFile(dir / "missing.bmp", dir / "missing.bmp"));  // nothing is no file
}

// A name that leads to nothing yet is keyed by the place it names, through a link that leads nowhere too;
// pathKey spells the folder out and leaves the last name as it is, a link there not followed.
TEST(Paths, ANameOfNoFileIsKeyedByItsPlace) {
    const test::ScratchFolder dir;
    dir.makeDir("sub");
    std::filesystem::create_symlink(dir / "sub/later.bmp", dir / "dangling.bmp");
    EXPECT_EQ(fileKey(dir / "dangling.bmp"), fileKey(dir.path() + "/sub/../sub/later.bmp"));
    EXPECT_NE(fileKey(dir / "dangling.bmp"), fileKey(dir / "sub/other.bmp"));
    EXPECT_EQ(pathKey(dir.path() + "/sub/./../sub/later.bmp"), pathKey(dir / "sub/later.bmp"));
    EXPECT_NE(pathKey(dir / "dangling.bmp"), pathKey(dir / "sub/later.bmp"));
}

}  // namespace
}  // namespace tarnvell
