// The README's recipe for spreading a batch over machines with GNU parallel, run here on this machine alone
// ("-S :") with several jobs: its files are those of one single run, and running it again after a part of
// the targets went missing converts exactly those.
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

TEST(ParallelRecipe, SpreadOverSeveralJobsGivesTheFilesOfOneRunAndRepeatsSafely) {
    if (::access("/usr/bin/parallel", X_OK) != 0) GTEST_SKIP() << "GNU parallel is not installed";
    ScratchFolder dir;
    dir.makeDir("photos/2019");
    dir.makeDir("out");
    dir.makeDir("single");
    for (int i = 0; i < 24; ++i) {
        const std::string name = (i % 4 == 0 ? "photos/2019/p" : "photos/p") + std::to_string(i) + ".bmp";
        writeFile(dir / name, makeBmp24(40 + i, 30, static_cast<unsigned>(i)));
    }
    const std::string recipe = "cd '" + dir.path() + "' && find photos -type f -iname '*.bmp' -print0 | " +
                               "parallel --will-cite --joblog jobs.log -0 -X -S : --workdir . -j 3 '" +
                               cliPath() + "' -t bmp2jpg -j 1 --skip-existing -o out";
    ASSERT_EQ(std::system(recipe.c_str()), 0);
    ASSERT_EQ(runCli({"-t", "bmp2jpg", "-o", dir / "single", "-r", dir / "photos"}).status, 0);

    // The tree's targets all went into one folder, as the recipe's sources were given as files.
    std::map<std::string, std::vector<std::uint8_t>> single;
    for (auto& [path, bytes] : filesBelow(dir / "single"))
        single[fs::path(path).filename().string()] = bytes;
    EXPECT_EQ(filesBelow(dir / "out"), single);
    EXPECT_EQ(single.size(), 24u);
    // Several processes shared the work: the job log has a header line and one line a job.
    const std::vector<std::uint8_t> log = readFile(dir / "jobs.log");
    EXPECT_GE(std::count(log.begin(), log.end(), '\n'), 1 + 2);

    // A run that stopped part of the way left some targets out; the same command converts only those.
    const auto kept = fs::last_write_time(dir / "out/p1.jpg");
    fs::remove(dir / "out/p2.jpg");
    fs::remove(dir / "out/p4.jpg");
    ASSERT_EQ(std::system(recipe.c_str()), 0);
    EXPECT_EQ(filesBelow(dir / "out"), single);
    EXPECT_EQ(fs::last_write_time(dir / "out/p1.jpg"), kept);
}

}  // namespace
