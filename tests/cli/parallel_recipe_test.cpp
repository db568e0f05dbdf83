// The README's recipe for spreading a batch over machines with GNU parallel, run here on this machine alone
// ("-S :") with several commands at once: it converts every file of a tree, those at its top and those in
// its folders, keeps the tree (the same base name in two folders gives two targets), gives the files of one
// single -r -k run whatever the names (links, ".bmp", "-dash"), and running it again after a part of the
// targets went missing converts exactly those.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <map>

#include "CliSupport.h"

using namespace tarnvell;
using namespace tarnvell::test;

namespace {

namespace fs = std::filesystem;

std::map<std::string, std::vector<std::uint8_t>> filesBelow(const std::string& folder) {
    std::map<std::string, std::vector<std::uint8_t>> files;
    for (const auto& entry : fs::recursive_directory_iterator(folder))
        if (entry.is_regular_file())
            files[entry.path().lexically_relative(folder).string()] = readFile(entry.path().string());
    return files;
}

TEST(ParallelRecipe, SpreadOverSeveralCommandsGivesTheFilesOfOneRunAndRepeatsSafely) {
    if (::access("/usr/bin/parallel", X_OK) != 0) GTEST_SKIP() << "GNU parallel is not installed";
    ScratchFolder dir;
    // Files at the top and in three folders, one of them two levels deep; p0 and p1 are in two folders
    // each, and "p2.BMP" sits beside "p2.bmp"'s folder name.
    const std::vector<std::string> names = {"p0.bmp",        "p1.bmp",       "top.BMP",     "2019/p0.bmp",
                                            "2019/p1.bmp",   "2019/a.bmp",   "2020/p1.bmp", "2020/b.bmp",
                                            "2020/x/p0.bmp", "2020/x/c.bmp", "p2/p2.BMP",   "p2/d.bmp"};
    for (std::size_t i = 0; i < names.size(); ++i)
        dir.write("photos/" + names[i], makeBmp24(30 + static_cast<int>(i), 20, static_cast<unsigned>(i)));
    dir.write("photos/notes.txt", {'h', 'i'});
    // Names that a careless recipe takes otherwise than -r: a link to a picture at the top (taken, as -r
    // takes links to files), a link to a folder (not followed), a file named only ".bmp" (no extension:
    // passed over) and a folder named "-dash" (no option).
    dir.write("elsewhere/far.bmp", makeBmp24(24, 16, 40));
    fs::create_symlink("../elsewhere/far.bmp", dir / "photos/linked.bmp");
    fs::create_symlink("../elsewhere", dir / "photos/linked-folder");
    dir.write("photos/.bmp", makeBmp24(24, 16, 41));
    dir.write("photos/-dash/e.bmp", makeBmp24(24, 16, 42));
    dir.makeDir("out");
    const std::string cli = "'" + cliPath() + "'";
    const std::string recipe = "cd '" + dir.path() + "/photos' && " +
                               "find . -mindepth 1 -maxdepth 1 -type d -printf '%P\\0' | "
                               "parallel --will-cite --joblog ../jobs.log -0 -S : --workdir . -j 3 " +
                               cli + " -t bmp2jpg -j 1 -r -k --skip-existing -o ../out/{} -- {} && " +
                               "find . -maxdepth 1 -xtype f -iname '*[!.]*.bmp' -print0 | " + cli +
                               " -t bmp2jpg -j 1 -k --skip-existing -o ../out --files-from - -0";
    ASSERT_EQ(std::system(recipe.c_str()), 0);
    ASSERT_EQ(runCli({"-t", "bmp2jpg", "-o", dir / "single", "-r", "-k", dir / "photos"}).status, 0);

    const auto single = filesBelow(dir / "single");
    EXPECT_EQ(single.size(), names.size() + 2);  // with linked.jpg and -dash/e.jpg
    EXPECT_TRUE(single.count("linked.jpg") && single.count("-dash/e.jpg"));
    EXPECT_EQ(filesBelow(dir / "out"), single);
    // Several processes shared the work: the job log has a header line and one line a folder.
    const std::vector<std::uint8_t> log = readFile(dir / "jobs.log");
    EXPECT_EQ(std::count(log.begin(), log.end(), '\n'), 1 + 4);

    // A run that stopped part of the way left some targets out; the same commands convert only those.
    const auto kept = fs::last_write_time(dir / "out/p1.jpg");
    fs::remove(dir / "out/p0.jpg");
    fs::remove(dir / "out/2020/x/p0.jpg");
    fs::remove(dir / "out/2019/p1.jpg");
    ASSERT_EQ(std::system(recipe.c_str()), 0);
    EXPECT_EQ(filesBelow(dir / "out"), single);
    EXPECT_EQ(fs::last_write_time(dir / "out/p1.jpg"), kept);
}

}  // namespace
