// The removal walk TessivaWalk driven directly, as the engine and the program's
// installer-folder removal drive it: a folder changed at a chosen moment of the
// walk, through its test hook or from its report of the entry before.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <tuple>
#include <vector>

#include "CoreTestSupport.h"
#include "Tessiva/walk/FolderRemoval.h"

namespace {

// The test folder and file helpers of the core library's tests.
using namespace coretest;
using tessiva::FolderRemoval;

// One report of the walk: path, success, whether a folder.
using Report = std::tuple<std::wstring, bool, bool>;

void collect(const std::wstring& path, bool success, bool isFolder, void* user) {
    static_cast<std::vector<Report>*>(user)->emplace_back(path, success, isFolder);
}

// Moves one folder of the tree elsewhere the moment the walk has opened it.
struct Mover {
    std::wstring opened;  // the path the walk reports the folder under
    std::string from, to;
    bool moved = false;

    static void onOpened(const std::wstring& path, void* user) {
        Mover& mover = *static_cast<Mover*>(user);
        if (mover.moved || path != mover.opened) return;
        mover.moved = std::rename(mover.from.c_str(), mover.to.c_str()) == 0;
    }
};

// The walk has opened tree/a when a is moved out of the tree: the open folder's
// ".." is no longer the folder the walk stands in, so the walk must not work
// in it. a is reported as not deleted, nothing at its new place is touched, and
// the walk goes on with the rest of the tree.
TEST(CoreWalk, RefusesAFolderMovedOutOfTheTreeRightAfterItIsOpened) {
    TempDir dir;
    const std::string tree = dir / "tree";
    std::filesystem::create_directories(tree + "/a/sub");
    std::filesystem::create_directories(dir / "outside");
    writeFile(tree + "/a/f1", "kept");
    writeFile(tree + "/a/sub/f2", "kept");
    writeFile(tree + "/z.txt", "deleted");
    Mover mover{widen(tree + "/a"), tree + "/a", dir / "outside/a"};

    const int fd = open(tree.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    std::vector<Report> reports;
    FolderRemoval walk(collect, &reports);
    walk.setOpenedFolderHook(&Mover::onOpened, &mover);
    walk.removeContent(fd, widen(tree));

    ASSERT_TRUE(mover.moved);
    EXPECT_EQ(readFile(dir / "outside/a/f1"), "kept");
    EXPECT_EQ(readFile(dir / "outside/a/sub/f2"), "kept");
    const std::vector<Report> expected = {
        {widen(tree + "/a"), false, true},
        {widen(tree + "/z.txt"), true, false},
    };
    EXPECT_EQ(reports, expected);
    EXPECT_FALSE(exists(tree + "/z.txt"));
}

// Between the listing and the entering, the folder a is swapped for a link to
// its sibling b, which the walk has not reached yet (the report of the entry
// before a is the moment). The link's target lies in the same folder, so its
// ".." leads back where the walk stands: only the open's refusal to follow a
// link keeps the walk out of b. a is reported as a folder not deleted, nothing
// of b is deleted through the link (b's content is intact when a is reported),
// and b is then walked under its own name; the real a, moved away, is intact.
TEST(CoreWalk, DoesNotEnterAFolderSwappedForALinkToASibling) {
    TempDir dir;
    const std::string tree = dir / "tree";
    std::filesystem::create_directories(tree + "/a");
    std::filesystem::create_directories(tree + "/b/inner");
    writeFile(tree + "/0.txt", "first");
    writeFile(tree + "/a/kept.txt", "a");
    writeFile(tree + "/b/f.txt", "b");
    writeFile(tree + "/b/inner/g.txt", "b");
    struct Swap {
        std::wstring before, swapped;
        std::string folder, movedTo, sibling;
        bool done = false;
        bool siblingIntactAtItsReport = false;
        std::vector<Report> reports;
    } swap{widen(tree + "/0.txt"), widen(tree + "/a"), tree + "/a", dir / "moved-a", tree + "/b", false, false, {}};
    const auto onReport = [](const std::wstring& path, bool success, bool isFolder, void* user) {
        Swap& s = *static_cast<Swap*>(user);
        s.reports.emplace_back(path, success, isFolder);
        if (path == s.before) {
            s.done = std::rename(s.folder.c_str(), s.movedTo.c_str()) == 0 && symlink("b", s.folder.c_str()) == 0;
        } else if (path == s.swapped) {
            s.siblingIntactAtItsReport =
                readFile(s.sibling + "/f.txt") == "b" && readFile(s.sibling + "/inner/g.txt") == "b";
        }
    };

    const int fd = open(tree.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    FolderRemoval(onReport, &swap).removeContent(fd, widen(tree));

    ASSERT_TRUE(swap.done);
    EXPECT_TRUE(swap.siblingIntactAtItsReport) << "the walk deleted the sibling's files through the link";
    const std::vector<Report> expected = {
        {widen(tree + "/0.txt"), true, false},   {widen(tree + "/a"), false, true},
        {widen(tree + "/b/f.txt"), true, false}, {widen(tree + "/b/inner/g.txt"), true, false},
        {widen(tree + "/b/inner"), true, true},  {widen(tree + "/b"), true, true},
    };
    EXPECT_EQ(swap.reports, expected);
    EXPECT_EQ(readFile(dir / "moved-a/kept.txt"), "a");
}

}  // namespace
