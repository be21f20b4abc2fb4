// The removal walk TessivaWalk driven directly, as the engine and the program's
// installer-folder removal drive it: what RemoveDir's tests cannot reach, a
// folder changed at a chosen moment of the walk through its test hook.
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

}  // namespace
