// Splitting paths at their last separator and full stop.
#include <gtest/gtest.h>

#include <filesystem>

#include "imaging/Paths.h"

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

}  // namespace
}  // namespace tarnvell
