// The target folders held by descriptor and the temporary files in them: a link found or planted below a
// target folder is never followed, a target folder moved and replaced during the run changes nothing, and
// a temporary name that is taken never fails a job. A job is refused as its own source by the file at its
// target's name in the folder the run holds, not by where the target's path leads.
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "batch/Batch.h"
#include "batch/JobConversions.h"
#include "batch/TargetFolders.h"
#include "imaging/io/Errors.h"
#include "imaging/io/Messages.h"
#include "imaging/io/Paths.h"
#include "support/AnotherUser.h"
#include "support/TestFiles.h"

using namespace tarnvell;
using namespace tarnvell::batch;
using namespace tarnvell::test;

namespace {

Bytes bytesOf(const std::string& text) {
    return {text.begin(), text.end()};
}

// The message of a job whose way to `target` meets the link `folder`.
std::string linkedFolderMessage(const std::string& target, const std::string& folder) {
    return formatMessage(msg::FCreateError, expandFileName(target),
                         formatMessage(kLinkedFolder, expandFileName(folder)));
}

// The message `make` raises, or "" when it raises none.
std::string messageOf(const std::function<void()>& make) {
    try {
        make();
    } catch (const Exception& e) {
        return e.message();
    }
    return "";
}

class HeldFolders : public ::testing::Test {
protected:
    ScratchFolder dir;
    std::string out = dir.makeDir("out");
    std::string victim = dir.makeDir("victim");  // where a planted link leads: nothing may appear there

    // Replaces the folder `name` in `parent` by a link to the victim, as another user who may write the
    // parent could.
    void plantLink(int parent, const std::string& name) const {
        ASSERT_EQ(::unlinkat(parent, name.c_str(), AT_REMOVEDIR), 0) << std::strerror(errno);
        ASSERT_EQ(::symlinkat(victim.c_str(), parent, name.c_str()), 0);
    }

    // Runs the jobs one after the other, each job after the first through the front ends' converter
    // (bmp转tiff). The first job writes "new" into its target after `swap` has run: by then the run holds
    // the first job's target folder, whatever another user does to its path in `swap`.
    static BatchResult runAfter(const std::vector<BatchJob>& jobs, const std::function<void()>& swap) {
        const std::vector<JobConversion> conversions(jobs.size(), {ConversionType::BmpToTiff, {}});
        BatchSettings settings;
        settings.workers = 1;
        settings.keepGoing = true;
        return runBatch(jobs, settings, [&] {
            return [&, convert = converterFor(jobs, conversions)](std::size_t k, const TargetFile& target) {
                if (k != 0) return convert(k, target);
                swap();
                target.write([&](TStream& file) { file.writeBuffer("new", 3); });
            };
        });
    }
};

// The descriptors this process has open.
int openDescriptors() {
    int count = 0;
    DIR* fds = ::opendir("/proc/self/fd");
    while (const dirent* entry = ::readdir(fds))
        count += entry->d_name[0] != '.';
    ::closedir(fds);
    return count - 1;  // the listing's own
}

// The message of a job whose folder, opened again, is another one.
std::string replacedFolderMessage(const std::string& target, const std::string& folder) {
    return formatMessage(msg::FCreateError, expandFileName(target),
                         formatMessage(kReplacedFolder, expandFileName(folder)));
}

std::string targetIsSourceMessage(const std::string& target) {
    return formatMessage(msg::FCreateError, expandFileName(target), msg::TargetIsSource);
}

// A link on the way below the target folder fails the job naming the link, whenever it was put there.
TEST_F(HeldFolders, ALinkBelowTheTargetFolderIsNeverFollowed) {
    struct Case {
        const char* name;
        std::string below;
        std::string link;  // below `out`, a link planted before the run; empty: the run makes it, then a
                           // link takes its place before the run opens it
        std::string linkedFolder;
    };
    const Case cases[] = {
        {"planted before the run", "sub/a.out", "sub", out + "/sub"},
        {"planted deeper before the run", "sub/deeper/a.out", "sub/deeper", out + "/sub/deeper"},
        {"in place of a folder the run has made", "made/deeper/a.out", "", out + "/made"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (!c.link.empty()) {
            std::filesystem::create_directories(std::filesystem::path(out + "/" + c.link).parent_path());
            ASSERT_EQ(::symlink(victim.c_str(), (out + "/" + c.link).c_str()), 0);
        }
        bool planted = false;
        TargetFolders folders([&](int parent, const std::string& name) {
            if (c.link.empty() && !planted) {
                planted = true;
                plantLink(parent, name);
            }
        });
        const std::string target = out + "/" + c.below;
        for (const bool make : {false, true}) {
            SCOPED_TRACE(make);
            if (!make && c.link.empty()) continue;  // nothing to meet before the run has made it
            EXPECT_EQ(messageOf([&] { folders.find(out, c.below, make, target); }),
                      linkedFolderMessage(target, c.linkedFolder));
        }
        EXPECT_TRUE(dir.fileNames(victim).empty());
        std::filesystem::remove_all(out + "/sub");
        std::filesystem::remove_all(out + "/made");
    }
}

// The run holds the folders it has opened: the target folder moved aside and replaced by a link after it
// was opened, the jobs still write into the folder it opened, and nothing reaches where the link leads.
TEST_F(HeldFolders, ATargetFolderSwappedAfterItWasOpenedChangesNothing) {
    const std::vector<BatchJob> jobs = {{"first", out, "a.out"}, {"second", out, "sub/b.out"}};
    const std::string moved = dir / "moved";
    BatchSettings settings;
    settings.workers = 1;
    const BatchResult result = runBatch(jobs, settings, [&] {
        return [&](std::size_t k, const TargetFile& target) {
            if (k == 0) {
                // The folder was opened when the job looked at its target; now another user swaps it.
                ASSERT_EQ(::rename(out.c_str(), moved.c_str()), 0);
                ASSERT_EQ(::symlink(victim.c_str(), out.c_str()), 0);
            }
            target.write([&](TStream& file) { file.writeBuffer("new", 3); });
        };
    });
    EXPECT_EQ(result.outcomes.at(0).status, JobStatus::Converted);
    EXPECT_EQ(result.outcomes.at(1).status, JobStatus::Converted);
    EXPECT_TRUE(dir.fileNames(victim).empty());
    EXPECT_EQ(readFile(moved + "/a.out"), bytesOf("new"));
    EXPECT_EQ(readFile(moved + "/sub/b.out"), bytesOf("new"));
}

// Through the engine: the job fails with the message that names the link, the jobs around it convert.
TEST_F(HeldFolders, AJobWhoseSubfolderIsALinkFailsNamingItAndWritesNothingThere) {
    ASSERT_EQ(::symlink(victim.c_str(), (out + "/sub").c_str()), 0);
    const std::vector<BatchJob> jobs = {{"a", out, "a.out"}, {"b", out, "sub/b.out"}, {"c", out, "c.out"}};
    BatchSettings settings;
    settings.keepGoing = true;
    settings.workers = 2;
    const BatchResult result = runBatch(jobs, settings, [] {
        return [](std::size_t, const TargetFile& target) {
            target.write([&](TStream& file) { file.writeBuffer("new", 3); });
        };
    });
    EXPECT_EQ(result.outcomes.at(0).status, JobStatus::Converted);
    EXPECT_EQ(result.outcomes.at(1).status, JobStatus::Failed);
    EXPECT_EQ(result.outcomes[1].message, linkedFolderMessage(jobs[1].target(), out + "/sub"));
    EXPECT_EQ(result.outcomes.at(2).status, JobStatus::Converted);
    EXPECT_TRUE(dir.fileNames(victim).empty());
    EXPECT_EQ(dir.fileNames(out), (std::vector<std::string>{"a.out", "c.out", "sub"}));
}

// A job that fails after its folders were made leaves nothing behind, not even them; folders that were
// there before the run, and those that hold a converted target, stay.
TEST_F(HeldFolders, FoldersTheRunMadeForNothingAreRemovedAtItsEnd) {
    ASSERT_EQ(::mkdir((out + "/before").c_str(), 0777), 0);
    const std::vector<BatchJob> jobs = {{"fails", out, "made/deeper/a.out"},
                                        {"fails", out, "before/b.out"},
                                        {"converts", out, "made/c.out"},
                                        {"fails", out, "before/new/d.out"}};
    BatchSettings settings;
    settings.keepGoing = true;
    const BatchResult result = runBatch(jobs, settings, [&jobs] {
        return [&jobs](std::size_t k, const TargetFile& target) {
            target.write([&](TStream& file) {
                file.writeBuffer("new", 3);
                if (jobs[k].source == "fails") throw EWriteError(ENOSPC);
            });
        };
    });
    ASSERT_EQ(result.outcomes.size(), 4u);
    EXPECT_EQ(result.outcomes[2].status, JobStatus::Converted);
    EXPECT_EQ(dir.fileNames(out), (std::vector<std::string>{"before", "made"}));
    EXPECT_EQ(dir.fileNames(out + "/made"), std::vector<std::string>{"c.out"});
    EXPECT_TRUE(dir.fileNames(out + "/before").empty());
}

// Whatever is planted at the first name drawn, the next one is taken; what was planted stays as it was.
TEST_F(HeldFolders, ATemporaryNameThatIsTakenIsPassedOverForAnother) {
    const std::string victimFile = dir.write("victim/precious", bytesOf("precious"));
    const std::string firstName = ".photo.out.tarnvell-0000000000000000";
    struct Case {
        const char* name;
        std::function<void(const std::string& path)> plant;
    };
    const Case cases[] = {
        {"a link to a file elsewhere",
         [&](const std::string& p) { ASSERT_EQ(::symlink(victimFile.c_str(), p.c_str()), 0); }},
        {"a link that leads nowhere",
         [&](const std::string& p) { ASSERT_EQ(::symlink((victim + "/new").c_str(), p.c_str()), 0); }},
        {"a file", [&](const std::string& p) { writeFile(p, bytesOf("planted")); }},
        {"a folder", [&](const std::string& p) { ASSERT_EQ(::mkdir(p.c_str(), 0777), 0); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string planted = out + "/" + firstName;
        c.plant(planted);
        int draws = 0;
        TargetFolders folders;
        TemporaryFiles temporaries(folders, [&](void* buffer, std::size_t size) {
            std::memset(buffer, draws++ == 0 ? 0 : 0x11, size);  // the planted name first, then another
        });
        const std::string target = out + "/photo.out";
        const std::optional<TargetPlace> place = folders.find(out, "photo.out", true, target);
        ASSERT_TRUE(place.has_value());
        const std::unique_ptr<TFileStream> file = temporaries.create(0, *place, target);
        file->writeBuffer("new", 3);
        file->close();
        EXPECT_EQ(draws, 2);
        EXPECT_EQ(temporaries.commit(0), std::nullopt);
        EXPECT_EQ(readFile(target), bytesOf("new"));
        EXPECT_EQ(readFile(victimFile), bytesOf("precious"));
        EXPECT_EQ(dir.fileNames(victim), std::vector<std::string>{"precious"});
        EXPECT_EQ(dir.fileNames(out), (std::vector<std::string>{firstName, "photo.out"}));
        std::filesystem::remove_all(planted);
        ::unlink(target.c_str());
    }
}

// The temporary files go in the folders the run holds, wherever their paths lead by then.
TEST_F(HeldFolders, RemovingEveryTemporaryFileWorksInTheHeldFolders) {
    TargetFolders folders;
    TemporaryFiles temporaries(folders);
    const std::string target = out + "/sub/photo.out";
    const std::optional<TargetPlace> place = folders.find(out, "sub/photo.out", true, target);
    ASSERT_TRUE(place.has_value());
    temporaries.create(0, *place, target)->close();
    temporaries.create(1, *folders.find(out, "other.out", true, out + "/other.out"), out + "/other.out")
        ->close();
    ASSERT_EQ(dir.fileNames(out + "/sub").size(), 1u);
    const std::string moved = dir / "moved";
    ASSERT_EQ(::rename(out.c_str(), moved.c_str()), 0);
    dir.makeDir("out/sub");
    writeFile(out + "/sub/keep", bytesOf("keep"));
    temporaries.discardAll();
    EXPECT_EQ(dir.fileNames(moved), std::vector<std::string>{"sub"});
    EXPECT_TRUE(dir.fileNames(moved + "/sub").empty());
    EXPECT_EQ(dir.fileNames(out + "/sub"), std::vector<std::string>{"keep"});
}

// A target in a held folder that is its source by another name, or a link there to the source, is refused
// before anything is written; the source and the folder stay as they were.
TEST_F(HeldFolders, AJobWhoseTargetInAHeldFolderIsItsSourceIsRefused) {
    const Bytes picture = fixture("bmp/bits24.bmp");
    const std::string source = dir.write("out/pic.bmp", picture);
    ASSERT_EQ(::link(source.c_str(), (out + "/second.tif").c_str()), 0);
    ASSERT_EQ(::symlink(source.c_str(), (out + "/linked.tif").c_str()), 0);
    const std::vector<BatchJob> jobs = {
        {"first", out, "a.out"}, {source, out, "second.tif"}, {source, out, "linked.tif"}};
    const BatchResult result = runAfter(jobs, [] {});
    ASSERT_EQ(result.outcomes.size(), 3u);
    for (std::size_t k = 1; k < jobs.size(); ++k) {
        SCOPED_TRACE(jobs[k].targetBelow);
        EXPECT_EQ(result.outcomes[k].status, JobStatus::Failed);
        EXPECT_EQ(result.outcomes[k].message, targetIsSourceMessage(jobs[k].target()));
    }
    EXPECT_EQ(readFile(source), picture);
    EXPECT_EQ(dir.fileNames(out), (std::vector<std::string>{"a.out", "linked.tif", "pic.bmp", "second.tif"}));
}

// The target folder swapped for another after the run opened it: what decides is the file that the job
// would replace in the folder the run holds, not the one its path names by then.
TEST_F(HeldFolders, TheFileAJobWouldReplaceDecidesWhetherItIsItsSource) {
    const Bytes picture = fixture("bmp/bits24.bmp");
    const std::string moved = dir / "moved";
    struct Case {
        const char* name;
        std::string source;
        std::function<void()> swap;
        bool refused;
    };
    const Case cases[] = {
        // The path leads to the source through a link planted in the folder's place; the held folder has
        // no such file: the job converts there, and nothing reaches where the link leads.
        {"the path names the source, the held folder does not", victim + "/pic.bmp",
         [&] {
             ASSERT_EQ(::rename(out.c_str(), moved.c_str()), 0);
             ASSERT_EQ(::symlink(victim.c_str(), out.c_str()), 0);
         },
         false},
        // The held folder, which holds the source, moved away and a new folder made in its place: the path
        // names nothing, but the rename would replace the source.
        {"the held folder holds the source, the path names nothing", moved + "/pic.bmp",
         [&] {
             ASSERT_EQ(::rename(out.c_str(), moved.c_str()), 0);
             ASSERT_EQ(::mkdir(out.c_str(), 0777), 0);
         },
         true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        writeFile(c.refused ? out + "/pic.bmp" : c.source, picture);
        const std::vector<BatchJob> jobs = {{"first", out, "a.out"}, {c.source, out, "pic.bmp"}};
        const BatchResult result = runAfter(jobs, c.swap);
        ASSERT_EQ(result.outcomes.size(), 2u);
        EXPECT_EQ(result.outcomes[0].status, JobStatus::Converted);
        EXPECT_EQ(readFile(c.source), picture);
        if (c.refused) {
            EXPECT_EQ(result.outcomes[1].status, JobStatus::Failed);
            EXPECT_EQ(result.outcomes[1].message, targetIsSourceMessage(jobs[1].target()));
            EXPECT_TRUE(dir.fileNames(out).empty());
            EXPECT_EQ(dir.fileNames(moved), (std::vector<std::string>{"a.out", "pic.bmp"}));
        } else {
            EXPECT_EQ(result.outcomes[1].status, JobStatus::Converted) << result.outcomes[1].message;
            EXPECT_EQ(dir.fileNames(victim), std::vector<std::string>{"pic.bmp"});
            EXPECT_EQ(dir.fileNames(moved), (std::vector<std::string>{"a.out", "pic.bmp"}));
            EXPECT_NE(readFile(moved + "/pic.bmp"), picture);  // the conversion, in the held folder
        }
        std::filesystem::remove_all(out);
        std::filesystem::remove_all(moved);
        std::filesystem::remove_all(victim);
        dir.makeDir("out");
        dir.makeDir("victim");
    }
}

// A target folder the run makes is made from the folder above it that existed when the run began, and
// opened at once without following a link: a link put in its place right after it was made (as another
// user could, with the run descheduled) is refused, and nothing reaches where it leads.
TEST_F(HeldFolders, ATargetFolderTheRunMakesIsHeldFromTheMomentItExists) {
    struct Case {
        const char* name;
        std::string root;
        std::string linked;  // the folder replaced by a link after the run made it
    };
    const Case cases[] = {
        {"a missing target folder", out + "/new", out + "/new"},
        {"the first of its missing parents", out + "/new/deeper", out + "/new"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        bool planted = false;
        TargetFolders folders([&](int parent, const std::string& name) {
            if (!planted) {
                planted = true;
                plantLink(parent, name);
            }
        });
        folders.hold(c.root);
        const std::string target = c.root + "/a.out";
        EXPECT_EQ(messageOf([&] { folders.find(c.root, "a.out", true, target); }),
                  linkedFolderMessage(target, c.linked));
        EXPECT_TRUE(planted);
        EXPECT_TRUE(dir.fileNames(victim).empty());
        std::filesystem::remove_all(out + "/new");
    }
}

// The target folder is held from the start of the run: swapped for a link before any job has used it (while
// tarnvell-cli still reads its sources), the run writes into the folder that was there.
TEST_F(HeldFolders, ATargetFolderSwappedBeforeItsFirstJobChangesNothing) {
    const auto folders = std::make_shared<TargetFolders>();
    folders->hold(out);
    const std::string moved = dir / "moved";
    ASSERT_EQ(::rename(out.c_str(), moved.c_str()), 0);
    ASSERT_EQ(::symlink(victim.c_str(), out.c_str()), 0);
    BatchSettings settings;
    settings.folders = folders;
    const BatchResult result = runBatch({{"a", out, "sub/a.out"}}, settings, [] {
        return [](std::size_t, const TargetFile& target) {
            target.write([&](TStream& file) { file.writeBuffer("new", 3); });
        };
    });
    EXPECT_EQ(result.outcomes.at(0).status, JobStatus::Converted) << result.outcomes[0].message;
    EXPECT_EQ(readFile(moved + "/sub/a.out"), bytesOf("new"));
    EXPECT_TRUE(dir.fileNames(victim).empty());
}

// The run keeps a few folders open whatever their number: a run over hundreds of target folders, each with
// a folder below it, ends with as many descriptors open as it began with plus kHeldFolders at most.
TEST_F(HeldFolders, TheFoldersKeptOpenAreAFewWhateverTheirNumber) {
    constexpr int kRoots = 300;
    std::vector<BatchJob> jobs;
    for (int k = 0; k < kRoots; ++k) {
        const std::string root = dir.makeDir("roots/" + std::to_string(k));
        jobs.push_back({"source", root, "sub/a.out"});
    }
    const int before = openDescriptors();
    TargetFolders folders;
    TemporaryFiles temporaries(folders);
    for (std::size_t k = 0; k < jobs.size(); ++k) {
        folders.hold(jobs[k].targetFolder);
        const std::optional<TargetPlace> place =
            folders.find(jobs[k].targetFolder, jobs[k].targetBelow, true, jobs[k].target());
        ASSERT_TRUE(place.has_value());
        temporaries.create(k, *place, jobs[k].target())->close();                   // each waits for its turn
        EXPECT_LE(openDescriptors(), before + static_cast<int>(kHeldFolders) + 1);  // with the place's own
    }
    for (std::size_t k = 0; k < jobs.size(); ++k)
        ASSERT_EQ(temporaries.commit(k), std::nullopt);
    EXPECT_LE(openDescriptors(), before + static_cast<int>(kHeldFolders));
    for (const BatchJob& job : jobs)
        EXPECT_TRUE(fileExists(job.target()));
}

// A folder the run let go of (one is kept open here) is opened again from its parent and must be the folder
// the run had: one replaced by another folder or a link fails naming it; one removed is made again, or, when
// nothing is to be made, is none.
TEST_F(HeldFolders, AFolderOpenedAgainIsTheOneTheRunHadOrIsMadeAgain) {
    struct Case {
        const char* name;
        std::function<void(const std::string& folder)> change;
        std::function<std::string(const std::string& target, const std::string& folder)> message;
        bool foundWithoutMaking;
    };
    const auto none = [](const std::string&, const std::string&) { return std::string(); };
    const Case cases[] = {
        {"left as it was", [](const std::string&) {}, none, true},
        {"replaced by another folder",
         [&](const std::string& f) {
             ASSERT_EQ(::rename(f.c_str(), (dir / "old").c_str()), 0);
             ASSERT_EQ(::mkdir(f.c_str(), 0777), 0);
         },
         replacedFolderMessage, true},
        {"replaced by a link",
         [&](const std::string& f) {
             ASSERT_EQ(::rename(f.c_str(), (dir / "old").c_str()), 0);
             ASSERT_EQ(::symlink(victim.c_str(), f.c_str()), 0);
         },
         linkedFolderMessage, true},
        {"removed", [](const std::string& f) { ASSERT_EQ(::rmdir(f.c_str()), 0); }, none, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TargetFolders folders({}, 1);
        const std::string folder = out + "/a";
        const std::string target = folder + "/x.out";
        ASSERT_TRUE(folders.find(out, "a/x.out", true, target).has_value());
        ASSERT_TRUE(folders.find(out, "b/y.out", true, out + "/b/y.out").has_value());  // a is let go
        c.change(folder);
        const std::string message = c.message(target, folder);
        for (const bool make : {false, true}) {
            SCOPED_TRACE(make);
            std::optional<TargetPlace> place;
            EXPECT_EQ(messageOf([&] { place = folders.find(out, "a/x.out", make, target); }), message);
            if (message.empty()) {
                EXPECT_EQ(place.has_value(), make || c.foundWithoutMaking);
            }
        }
        EXPECT_TRUE(dir.fileNames(victim).empty());
        std::filesystem::remove_all(out);
        std::filesystem::remove_all(dir / "old");
        dir.makeDir("out");
    }
}

// The clean-up removes a folder the run made only while it is still that folder: an empty folder put at
// its name by another user, or one that replaced it, stays.
TEST_F(HeldFolders, TheCleanUpRemovesOnlyTheFolderTheRunMade) {
    ASSERT_EQ(::chmod(dir.path().c_str(), 0755), 0);
    ASSERT_EQ(::chmod(out.c_str(), 0777), 0);  // others may write it, as /srv/shared
    struct Case {
        const char* name;
        std::function<void(const std::string& made)> replace;
        bool stays;
    };
    const Case cases[] = {
        {"left as it was", [](const std::string&) {}, false},
        {"replaced by another folder",
         [](const std::string& made) {
             ASSERT_EQ(::rmdir(made.c_str()), 0);
             ASSERT_EQ(::mkdir(made.c_str(), 0777), 0);
         },
         true},
        {"replaced by another user's folder",
         [](const std::string& made) {
             ASSERT_EQ(::rmdir(made.c_str()), 0);
             EXPECT_EQ(asUnprivilegedUser([&] { return std::to_string(::mkdir(made.c_str(), 0777)); }), "0");
         },
         true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string made = out + "/made";
        TargetFolders folders;
        ASSERT_TRUE(folders.find(out, "made/a.out", true, made + "/a.out").has_value());
        c.replace(made);
        folders.removeEmptyFoldersMade();
        EXPECT_EQ(fileExists(made), c.stays);
        std::filesystem::remove_all(made);
    }
}

// A job whose folder was removed under it after the run opened it (another run's clean-up, say) makes it
// again and converts there.
TEST_F(HeldFolders, AJobWhoseFolderWasRemovedMakesItAgain) {
    const std::vector<BatchJob> jobs = {{"a", out, "sub/deeper/a.out"}, {"b", out, "sub/deeper/b.out"}};
    BatchSettings settings;
    settings.workers = 1;
    const BatchResult result = runBatch(jobs, settings, [&] {
        return [&](std::size_t k, const TargetFile& target) {
            if (k == 1) std::filesystem::remove_all(out + "/sub");
            target.write([&](TStream& file) { file.writeBuffer("new", 3); });
        };
    });
    EXPECT_EQ(result.outcomes.at(0).status, JobStatus::Converted);
    EXPECT_EQ(result.outcomes.at(1).status, JobStatus::Converted) << result.outcomes[1].message;
    EXPECT_EQ(dir.fileNames(out + "/sub/deeper"), std::vector<std::string>{"b.out"});
}

}  // namespace
