// Root converts into a folder that other users may write: a subfolder that another user has made a link
// leads the run nowhere. Its job fails naming the link, nothing is written where it leads, and the other
// jobs convert.
#include <grp.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <string>

#include "CliSupport.h"
#include "batch/TargetFolders.h"
#include "imaging/io/Errors.h"
#include "imaging/io/Paths.h"

using namespace tarnvell;
using namespace tarnvell::test;

namespace {

constexpr unsigned kNobody = 65534;

// Runs `act` in a child process as the user nobody; whether it succeeded.
bool asNobody(const std::function<bool()>& act) {
    const pid_t child = ::fork();
    if (child == 0) {
        if (::setgroups(0, nullptr) != 0 || ::setgid(kNobody) != 0 || ::setuid(kNobody) != 0) ::_exit(2);
        ::_exit(act() ? 0 : 1);
    }
    int status = 0;
    return child > 0 && ::waitpid(child, &status, 0) == child && WIFEXITED(status) &&
           WEXITSTATUS(status) == 0;
}

TEST(HeldFolders, ALinkAnotherUserMadeBelowTheOutputFolderIsNeverFollowed) {
    if (::geteuid() != 0) GTEST_SKIP() << "needs root: the link is made by another user (nobody)";
    ScratchFolder dir;
    ASSERT_EQ(::chmod(dir.path().c_str(), 0755), 0);
    const std::string shared = dir.makeDir("shared");
    ASSERT_EQ(::chmod(shared.c_str(), 0777), 0);   // any user may write it, as /srv/shared
    const std::string keep = dir.makeDir("keep");  // root's own folder, where the link leads
    dir.write("photos/sub/a.bmp", makeBmp24(32, 16, 1));
    dir.write("photos/b.bmp", makeBmp24(32, 16, 2));
    const std::string linked = shared + "/sub";
    ASSERT_TRUE(asNobody([&] { return ::symlink(keep.c_str(), linked.c_str()) == 0; }));

    const CliResult result = runCli({"-t", "bmp2jpg", "-r", "-k", "-o", shared, "--", dir / "photos"});
    EXPECT_EQ(result.status, 1);
    EXPECT_NE(result.err.find(formatMessage(batch::kLinkedFolder, expandFileName(linked))), std::string::npos)
        << result.err;
    EXPECT_TRUE(dir.fileNames(keep).empty());
    EXPECT_TRUE(fileExists(shared + "/b.jpg"));
    struct stat info {};
    ASSERT_EQ(::lstat(linked.c_str(), &info), 0);
    EXPECT_TRUE(S_ISLNK(info.st_mode));  // left as it was
}

}  // namespace
