// The folder walk that gives a batch its sources (filesBelow): the files in byte order of their paths,
// links to folders not followed, and nothing missed in silence: a folder that cannot be opened, a file in
// a folder that can be listed but not entered, and a path too long to open are failures in their places,
// at any depth.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <filesystem>
#include <set>
#include <sstream>

#include "batch/SourceFolders.h"
#include "imaging/io/Errors.h"
#include "support/AnotherUser.h"
#include "support/TestFiles.h"

using namespace tarnvell;
using namespace tarnvell::batch;
using namespace tarnvell::test;

namespace {

namespace fs = std::filesystem;

bool isBmp(const std::string& relative) {
    return relative.size() >= 4 && relative.compare(relative.size() - 4, 4, ".bmp") == 0;
}

// What the walk gave, in list order, one line an entry: "path" for a file, "! path: reason" for a
// failure, with "(file)" after the path of a file that could not be reached.
std::vector<std::string> listOf(const FilesBelow& found, const std::string& root) {
    std::vector<std::string> lines;
    auto failure = found.unreadable.begin();
    const auto addFailures = [&](std::size_t place) {
        for (; failure != found.unreadable.end() && failure->place == place; ++failure) {
            std::string path = failure->folder;
            if (path.rfind(root + "/", 0) == 0) path = path.substr(root.size() + 1);
            lines.push_back("! " + path + (failure->isFile ? " (file)" : "") + ": " + failure->message);
        }
    };
    for (std::size_t k = 0; k < found.files.size(); ++k) {
        addFailures(k);
        lines.push_back(found.files[k]);
    }
    addFailures(found.files.size());
    if (found.stopped) lines.push_back("(stopped)");
    return lines;
}

std::vector<std::string> walkList(const std::string& root, const std::function<bool()>& stopAsked = {}) {
    return listOf(filesBelow(root, isBmp, stopAsked), root);
}

// The walk's list as another user sees it (root enters any folder).
std::vector<std::string> walkListAsNobody(const std::string& root) {
    const std::string text = asUnprivilegedUser([&] {
        std::string lines;
        for (const std::string& line : walkList(root))
            lines += line + "\n";
        return lines;
    });
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    return lines;
}

class SourceFolders : public ::testing::Test {
protected:
    ScratchFolder dir;
    std::string root = dir.makeDir("photos");

    void file(const std::string& name) const { dir.write("photos/" + name, {'B', 'M'}); }
    void folder(const std::string& name) const { dir.makeDir("photos/" + name); }
};

// ---- Order ----

TEST_F(SourceFolders, FilesComeInByteOrderOfTheirWholePaths) {
    // "a.bmp" and "a-b.bmp" sort before "a/..." ('.' and '-' are below '/'), "a0.bmp" after it; capitals
    // before small letters; UTF-8 after ASCII; hidden files are files like any other.
    const std::vector<std::string> fitting = {"a.bmp",   "a-b.bmp",    "a/x.bmp", "a/b/y.bmp", "a0.bmp",
                                              "B.bmp",   ".h.bmp",     "é.bmp",   "z/z/z.bmp", "a/b.bmp",
                                              "a b.bmp", "a/b-/c.bmp", "ab/a.bmp"};
    for (const std::string& name : fitting)
        file(name);
    file("notes.txt");
    file("a/notes.bmp.txt");
    folder("empty");
    std::vector<std::string> expected = fitting;
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(walkList(root), expected);
    // The folder's path may end in "/"; the paths below it are the same.
    EXPECT_EQ(walkList(root + "/"), expected);
}

// ---- Links ----

TEST_F(SourceFolders, LinksToFilesAreTakenLinksToFoldersAndLinksLeadingNowhereAreNot) {
    file("a.bmp");
    file("sub/b.bmp");
    fs::create_symlink("a.bmp", root + "/link.bmp");
    fs::create_symlink("../a.bmp", root + "/sub/up.bmp");
    fs::create_symlink("sub", root + "/sublink");           // a folder: not followed
    fs::create_symlink(".", root + "/sub/loop");            // a tree that links to itself
    fs::create_symlink("missing.bmp", root + "/gone.bmp");  // leads nowhere: no file
    fs::create_symlink("sub", root + "/dir.bmp");           // a folder under a fitting name: no file
    EXPECT_EQ(walkList(root), (std::vector<std::string>{"a.bmp", "link.bmp", "sub/b.bmp", "sub/up.bmp"}));
}

TEST_F(SourceFolders, TheFolderGivenIsFollowedWhenItIsALink) {
    file("a.bmp");
    fs::create_symlink(root, dir / "chosen");
    EXPECT_EQ(walkList(dir / "chosen"), (std::vector<std::string>{"a.bmp"}));
}

// ---- What cannot be reached ----

TEST_F(SourceFolders, AFolderThatCannotBeOpenedOrEnteredIsAFailureInItsPlace) {
    ASSERT_EQ(::chmod(dir.path().c_str(), 0755), 0);  // for nobody to reach photos at all
    for (const char* name :
         {"a.bmp", "closed/x.bmp", "listed/b.bmp", "listed/c.txt", "listed/sub/d.bmp", "m.bmp", "z.bmp"})
        file(name);
    ASSERT_EQ(::chmod((root + "/closed").c_str(), 0), 0);
    ASSERT_EQ(::chmod((root + "/listed").c_str(), 0644), 0);  // as after "chmod -R 644": listed, not entered
    EXPECT_EQ(walkListAsNobody(root), (std::vector<std::string>{
                                          "a.bmp",
                                          "! closed: Permission denied",
                                          "! listed/b.bmp (file): Permission denied",
                                          "! listed/sub: Permission denied",
                                          "m.bmp",
                                          "z.bmp",
                                      }));
    // The folder given itself.
    ASSERT_EQ(::chmod(root.c_str(), 0), 0);
    EXPECT_EQ(walkListAsNobody(root), (std::vector<std::string>{"! " + root + ": Permission denied"}));
    EXPECT_EQ(walkList(dir / "missing"),
              (std::vector<std::string>{"! " + dir / "missing" + ": " + systemErrorText(ENOENT)}));
}

// A chain of `depth` folders "d" below `root`, with a file "f<level>.bmp" at each level of `filesAt`.
void makeChain(const std::string& root, int depth, const std::set<int>& filesAt) {
    int fd = ::open(root.c_str(), O_RDONLY | O_DIRECTORY);
    for (int level = 1; fd >= 0 && level <= depth; ++level) {
        if (::mkdirat(fd, "d", 0755) != 0) break;
        const int below = ::openat(fd, "d", O_RDONLY | O_DIRECTORY);
        ::close(fd);
        fd = below;
        if (fd >= 0 && filesAt.count(level))
            ::close(::openat(fd, ("f" + std::to_string(level) + ".bmp").c_str(), O_WRONLY | O_CREAT, 0644));
    }
    if (fd < 0) throw std::runtime_error("cannot make the chain of folders");
    ::close(fd);
}

// A tree deeper than the longest path: the removal of the scratch folder goes by paths.
struct DeepTree {
    std::string path;
    ~DeepTree() { std::system(("rm -rf '" + path + "'").c_str()); }
};

TEST_F(SourceFolders, ATreeDeeperThanThePathLimitIsWalkedAndEachFileIsTakenOrTooLong) {
    const DeepTree tree{root};
    // "d/" a level: the paths pass PATH_MAX about level 2040; files on both sides of it and at the bottom.
    const std::set<int> levels = {1, 17, 1000, 2030, 2040, 2045, 2050, 2100};
    makeChain(root, 2100, levels);
    const FilesBelow found = filesBelow(root, isBmp);
    EXPECT_FALSE(found.stopped);
    ASSERT_EQ(found.files.size() + found.unreadable.size(), levels.size());

    // Each file is taken when its path opens, and a failure when it does not: no file is missing.
    std::set<std::string> taken(found.files.begin(), found.files.end());
    std::size_t tooLong = 0;
    for (const int level : levels) {
        SCOPED_TRACE(level);
        std::string relative;
        for (int i = 0; i < level; ++i)
            relative += "d/";
        relative += "f" + std::to_string(level) + ".bmp";
        const std::string path = root + "/" + relative;
        const int fd = ::open(path.c_str(), O_RDONLY);
        const int error = errno;
        if (fd >= 0) {
            ::close(fd);
            EXPECT_TRUE(taken.count(relative));
        } else {
            EXPECT_EQ(error, ENAMETOOLONG);
            EXPECT_FALSE(taken.count(relative));
            ++tooLong;
        }
    }
    EXPECT_GE(tooLong, 1u);
    EXPECT_GE(taken.size(), 3u);
    // In list order the deepest come first ("d/d/..." before "d/f..."): the failures before every file.
    for (const FolderError& failure : found.unreadable) {
        EXPECT_EQ(failure.message, systemErrorText(ENAMETOOLONG));
        EXPECT_TRUE(failure.isFile);
        EXPECT_EQ(failure.place, 0u);
    }
    ASSERT_FALSE(found.files.empty());
    EXPECT_EQ(found.files.back(), "d/f1.bmp");
    EXPECT_TRUE(std::is_sorted(found.files.begin(), found.files.end()));
}

// The walk keeps the descriptors of the folders nearest to it only; one further up is found again through
// "..". A folder moved away meanwhile is not taken for the one the walk left: the rest of it is a failure.
TEST_F(SourceFolders, AFolderMovedWhileTheWalkIsBelowItIsAFailureNotAnotherFolder) {
    const DeepTree tree{root};
    folder("a");
    makeChain(root + "/a", 30, {30});
    file("a/z.bmp");
    file("b.bmp");
    dir.makeDir("elsewhere");
    bool moved = false;
    std::size_t entries = 0;
    const std::vector<std::string> list = walkList(root, [&] {
        // Entries come in this order: "a" (1), "a/d" to level 30 (2 to 31), the file there (32).
        if (++entries == 32 && !moved) {
            moved = ::rename((root + "/a/d/d").c_str(), (dir / "elsewhere/d").c_str()) == 0;
        }
        return false;
    });
    ASSERT_TRUE(moved);
    std::string bottom;
    for (int i = 0; i < 30; ++i)
        bottom += "d/";
    // Back up from the moved folder, ".." leads to "elsewhere": "a" and the folder given, whose
    // descriptors were closed, are lost with the rest of their entries ("a/z.bmp", "b.bmp").
    EXPECT_EQ(list, (std::vector<std::string>{"a/" + bottom + "f30.bmp", "! a: Folder moved during the walk",
                                              "! " + root + ": Folder moved during the walk"}));
}

// ---- Stop ----

TEST_F(SourceFolders, AStopEndsTheWalkWithWhatItHasFound) {
    for (const char* name : {"a.bmp", "b/c.bmp", "b/d.bmp", "e.bmp"})
        file(name);
    const std::vector<std::string> whole = {"a.bmp", "b/c.bmp", "b/d.bmp", "e.bmp"};
    // Entries in order: a.bmp (1), b (2), b/c.bmp (3), b/d.bmp (4), e.bmp (5).
    const struct {
        int stopAt;
        std::vector<std::string> list;
    } cases[] = {
        {1, {"(stopped)"}},
        {3, {"a.bmp", "(stopped)"}},
        {5, {"a.bmp", "b/c.bmp", "b/d.bmp", "(stopped)"}},
        {6, whole},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.stopAt);
        int asked = 0;
        EXPECT_EQ(walkList(root, [&] { return ++asked >= c.stopAt; }), c.list);
    }
}

}  // namespace
