// The fault matrix: the download service against a scripted server that
// misbehaves in one way per row. For every row the task must reach an end
// state within the bound, and state 4 only with the exact content; a row may
// also bound the requests and connections the server sees from above, and the
// requests and the run's time from below (the attempts that must come, and
// the pauses between them). The stall
// time-out is 1 s here (11 s in the product) so the rows run quickly; the
// table printed at the end gives state, time, requests and connections. An
// open may take 2 s here (30 s in the product).
//
// The rows wait most of the time: they are split over four programs built
// from this file, which CTest runs side by side, every fourth row in each.
// DL_FAULT_PART 1 is tst_service_faults (its rows and the other cases), 2 to
// 4 its variants part2 to part4.
#include <gtest/gtest.h>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "../TurkishLocale.h"
#include "FaultServer.h"
#include "ServiceTestUtil.h"
#include "dlhttp/DownloadSettings.h"
#include "dlhttp/DownloadTaskManager.h"
#include "dlhttp/native_file.h"
#include "dlhttp/range_map.h"
#include "dlhttp/resume_record.h"

using servicetest::fileExists;
using servicetest::randomBytes;
using servicetest::readFile;

#ifndef DL_FAULT_PART
#define DL_FAULT_PART 1
#endif
constexpr int kFaultParts = 4;

// The cases beside the rows run in the first program only.
#define SKIP_UNLESS_FIRST_PART() \
    if (DL_FAULT_PART != 1) GTEST_SKIP() << "a case of tst_service_faults"

namespace {

// A storage whose writes fail once a few have gone through: a full disk.
class FullDiskStorage : public dlhttp::default_storge {
public:
    std::int64_t write(const char* buffer, std::int64_t offset, int size) override {
        if (++writes_ > 20) return size / 2;  // a short write, as on ENOSPC
        return default_storge::write(buffer, offset, size);
    }

private:
    int writes_ = 0;
};

dlhttp::storage_interface* makeFullDiskStorage() { return new FullDiskStorage; }

// A storage that reports every write done and writes nothing.
class LyingStorage : public dlhttp::default_storge {
public:
    std::int64_t write(const char*, std::int64_t, int size) override { return size; }
};

dlhttp::storage_interface* makeLyingStorage() { return new LyingStorage; }

// A storage that stores only half of one write in the middle of the run and
// says so: those bytes are not written, and the run must not end finished.
class HalfWriteStorage : public dlhttp::default_storge {
public:
    std::int64_t write(const char* buffer, std::int64_t offset, int size) override {
        if (++writes_ == 30) return default_storge::write(buffer, offset, size / 2);
        return default_storge::write(buffer, offset, size);
    }

private:
    int writes_ = 0;
};

dlhttp::storage_interface* makeHalfWriteStorage() { return new HalfWriteStorage; }

// A disk that is full while the flag is set, and has room again after.
std::atomic<bool> g_diskFull{true};

class SwitchedDiskStorage : public dlhttp::default_storge {
public:
    std::int64_t write(const char* buffer, std::int64_t offset, int size) override {
        if (g_diskFull && ++writes_ > 100) return -1;
        return default_storge::write(buffer, offset, size);
    }

private:
    int writes_ = 0;
};

dlhttp::storage_interface* makeSwitchedDiskStorage() { return new SwitchedDiskStorage; }

// A slow disk (a network disk that stalls): once the flag is set, the next
// write takes 5 s.
std::atomic<bool> g_slowWrite{false};
std::atomic<bool> g_slowWriteStarted{false};

class SlowDiskStorage : public dlhttp::default_storge {
public:
    std::int64_t write(const char* buffer, std::int64_t offset, int size) override {
        if (g_slowWrite.exchange(false)) {
            g_slowWriteStarted = true;
            std::this_thread::sleep_for(std::chrono::seconds(5));
        }
        return default_storge::write(buffer, offset, size);
    }
};

dlhttp::storage_interface* makeSlowDiskStorage() { return new SlowDiskStorage; }

struct Row {
    const char* name;
    std::function<void(FaultServer&)> script;
    int64_t size;
    // Picks settings through the hook (a part of the target's name):
    // "fulldisk" (writes fail), "lyingdisk" (writes do nothing), "halfwrite" (one write stores half),
    // "longstall" (a stall time-out of 600 s, so
    // that only a silent connection may wait for it), "stall3s" (a stall
    // time-out of 3 s and an open time limit of 10 s: a row whose stalls are
    // counted, while a body that flows has a wide margin), "ratelimit" (256
    // KiB per tick over 16 connections).
    const char* tag;
    // The end states allowed for the row.
    std::vector<int> allowed;
    // Most requests the server may see (-1: no bound): restarts that should
    // not happen show here.
    int maxRequests;
    // Most connections the server may see (-1: only the general bound).
    int maxConnections = -1;
    // Connections of the task.
    int slots = 16;
    // Fewest requests the server must see (-1: no bound): with maxRequests,
    // the exact number of attempts.
    int minRequests = -1;
    // Least time the run must take (0: no bound): the pauses between
    // attempts show here. Ticks are never shorter than a second, so a loaded
    // machine only makes a run longer.
    double minSeconds = 0;
};

struct Outcome {
    std::string name;
    int state;
    double seconds;
    int requests;
    int connections;
    bool contentOk;
};

std::mutex g_tableLock;
std::vector<Outcome> g_table;

void settingsForTests(DownloadSettings& settings) {
    settings.stall_time_out = 1;
    settings.open_time_out = 2;
    const std::wstring& path = settings.save_path;
    if (path.find(L"fulldisk") != std::wstring::npos) settings.storage = makeFullDiskStorage;
    if (path.find(L"lyingdisk") != std::wstring::npos) settings.storage = makeLyingStorage;
    if (path.find(L"halfwrite") != std::wstring::npos) settings.storage = makeHalfWriteStorage;
    if (path.find(L"switcheddisk") != std::wstring::npos) settings.storage = makeSwitchedDiskStorage;
    if (path.find(L"slowdisk") != std::wstring::npos) settings.storage = makeSlowDiskStorage;
    if (path.find(L"longstall") != std::wstring::npos) settings.stall_time_out = 600;
    if (path.find(L"stall3s") != std::wstring::npos) {
        // As in the product, a silent open meets the stall time-out before
        // its own time limit.
        settings.stall_time_out = 3;
        settings.open_time_out = 10;
    }
    if (path.find(L"ratelimit") != std::wstring::npos) settings.rate_limit = 256 * 1024;
    if (path.find(L"cloexec") != std::wstring::npos || path.find(L"stopped") != std::wstring::npos) {
        settings.stall_time_out = 600;
        settings.open_time_out = 600;
    }
}

class FaultMatrix : public ::testing::TestWithParam<int> {
public:
    static void SetUpTestSuite() { DownloadTaskManager::instance()->settings_hook = settingsForTests; }
    static void TearDownTestSuite() {
        std::lock_guard<std::mutex> lock(g_tableLock);
        if (g_table.empty()) return;
        std::printf("\n%-56s %6s %8s %9s %12s %8s\n", "row", "state", "seconds", "requests", "connections", "content");
        for (const Outcome& o : g_table)
            std::printf("%-56s %6d %8.1f %9d %12d %8s\n", o.name.c_str(), o.state, o.seconds, o.requests, o.connections,
                        o.state == 4 ? (o.contentOk ? "exact" : "WRONG") : "-");
    }
};

const int64_t kSize = 1024 * 1024 + 777;
const int64_t kRequest = 8 * 16384;  // the service's range: 8 pieces of 16384
// Ranges of a kSize file: the probe's answer is read for the first.
const int kRanges = static_cast<int>((kSize + kRequest - 1) / kRequest);
// A file of more ranges than a task has connections.
const int64_t kBig = 4 * 1024 * 1024 + 3;
const int kBigRanges = static_cast<int>((kBig + kRequest - 1) / kRequest);

// Most connections a task of 16 slots may open against a server that answers
// `answered` ranged requests and closes every other one unanswered: the
// probe, each answered request, and per slot the attempts in a row without
// data before it is given up (the reopening of a kept connection is the
// first of them).
int connectionBound(int answered) { return 1 + answered + 16 * DownloadSettings().retry_limit; }

// Requests of one connection slot that fails every attempt after the probe:
// the probe, then the attempts in a row until the slot is given up.
const int kOneSlotAttempts = 1 + DownloadSettings().retry_limit;

std::vector<Row> rows() {
    using S = FaultServer&;
    return {
        {"ranges ignored after 4 requests", [](S s) { s.script().ignoreRangesAfter = 4; }, kSize, "", {2}, -1},
        {"wrong Content-Range", [](S s) { s.script().shiftRangesBy = 100; }, kSize, "", {2}, -1},
        {"connections dropped mid-range", [](S s) { s.script().dropAfterBytes = 50000; }, kSize, "", {4}, -1},
        {"silent from the first request", [](S s) { s.script().silentAll = true; }, kSize, "", {1}, -1},
        {"silent after the probe", [](S s) { s.script().silentAfterProbe = true; }, kSize, "", {2}, -1},
        {"persistent 503", [](S s) { s.script().statusAfterProbe = 503; }, kSize, "", {2}, -1},
        {"416 for every range", [](S s) { s.script().statusAfterProbe = 416; }, kSize, "", {2}, -1},
        {"file grows after the probe", [](S s) { s.script().sizeAfterProbe = kSize + 5000; }, kSize, "", {2}, -1},
        {"file shrinks after the probe", [](S s) { s.script().sizeAfterProbe = kSize - 5000; }, kSize, "", {2}, -1},
        {"gzip-coded answers", [](S s) { s.script().gzipAll = true; }, kSize, "", {1}, -1},
        {"full disk", [](S) {}, kSize, "fulldisk", {1}, -1},
        {"no ranges (200 only)", [](S s) { s.script().noRanges = true; }, kSize, "", {4}, 1},
        {"no keep-alive", [](S s) { s.script().keepAlive = false; }, kSize, "", {4}, kRanges},
        {"healthy", [](S) {}, kSize, "", {4}, kRanges},
        // A redirect is followed only by the probe: ranged answers from
        // another file (of the same size) are never written.
        {"ranged requests redirected to another file",
         [](S s) {
             s.script().redirectRangesTo = "/other.bin";
             s.addFile("/other.bin", randomBytes(kSize, 4242));
         },
         kSize,
         "",
         {2},
         -1},
        {"probe redirected", [](S s) { s.script().redirectProbeTo = "/moved.bin"; }, kSize, "", {4}, kRanges + 1},
        // No size, no completeness: the whole body arrives, yet the run
        // cannot know that it did.
        {"no size (200 without a length)", [](S s) { s.script().noLength = true; }, kSize, "", {2}, 1},
        // A chunked body ends with its last chunk: that one is whole, and its
        // size is what arrived; cut before it, it stays incomplete.
        {"chunked without a length", [](S s) { s.script().chunked = true; }, kSize, "", {4}, 1},
        {"chunked without a length, closing",
         [](S s) {
             s.script().chunked = true;
             s.script().keepAlive = false;
         },
         kSize,
         "",
         {4},
         1},
        {"chunked, cut before the last chunk",
         [](S s) {
             s.script().chunked = true;
             s.script().cutBeforeLastChunk = true;
         },
         kSize,
         "",
         {2},
         1},
        // "bytes=0-" of an empty file is refused with "bytes */0": the file
        // is empty. The same answer for a file that has bytes is a failure.
        {"empty file, probe answered 416 bytes */0", [](S) {}, 0, "", {4}, 1},
        {"probe answered 416 bytes */size", [](S s) { s.script().refuseProbeWithSize = kSize; }, kSize, "", {1}, 1},
        // HTTP/1.1 keeps a connection unless an answer says "close": one
        // connection per connection slot (the probe's open-ended answer is
        // not reused, so its slot opens one more).
        {"kept alive without a Connection field",
         [](S s) { s.script().noConnectionField = true; },
         kBig,
         "",
         {4},
         kBigRanges,
         16 + 1},
        // A kept connection that the server closed without saying so is
        // opened again at once: no attempt counts as failed, so two slots
        // fetch many ranges each without ever being given up, and no range is
        // asked twice from the server.
        {"kept connections closed without saying so",
         [](S s) { s.script().closeSilently = true; },
         kBig,
         "longstall",
         {4},
         kBigRanges,
         -1,
         2},
        {"kept connections closed at the next request",
         [](S s) {
             s.script().closeSilently = true;
             s.script().closeOnNextRequest = true;
         },
         kBig,
         "longstall",
         {4},
         kBigRanges,
         -1,
         2},
        // A server that closes every ranged request before its answer. A new
        // connection closed so is a failed attempt (only a kept one is opened
        // again without counting), so every slot is given up after its
        // attempts and the run ends incomplete; also when a few ranges were
        // answered first on connections that were then kept.
        {"every ranged request closed unanswered",
         [](S s) { s.script().closeRequestsAfter = 1; },
         kSize,
         "",
         {2},
         -1,
         connectionBound(0)},
        {"ranged requests closed unanswered after 3 answers",
         [](S s) { s.script().closeRequestsAfter = 1 + 3; },
         kBig,
         "",
         {2},
         -1,
         connectionBound(3)},
        // Failures that data comes between are not failures in a row: one
        // slot, whose kept connection the server closes after each range and
        // whose every second new connection it drops, fetches the file whole
        // however many ranges it has.
        {"a dropped connection between any two ranges",
         [](S s) {
             s.script().closeSilently = true;
             s.script().closeOnNextRequest = true;
             s.script().dropEveryOtherConnection = true;
         },
         8 * kRequest - 5,
         "",
         {4},
         -1,
         -1,
         1},
        // One write stores half its bytes: they are not counted as written.
        {"storage that writes half of one write", [](S) {}, kSize, "halfwrite", {1}, -1},
        // A refused file is given up at once, connection by connection.
        {"404 for every range", [](S s) { s.script().statusAfterProbe = 404; }, kSize, "", {2}, kRanges},
        // Retries counted and paced: one slot, every attempt answered 503,
        // makes exactly its attempts in a row, each after its pause (1, 2, 4
        // and 8 ticks: 15 s at least).
        {"persistent 503 on one connection: attempts and back-off",
         [](S s) { s.script().statusAfterProbe = 503; },
         kSize,
         "longstall",
         {2},
         kOneSlotAttempts,
         -1,
         1,
         kOneSlotAttempts,
         12.0},
        // Stalls: a connection that stays silent is ended by the stall
        // time-out, each stall one failure, before its answer as after its
        // head (then its read under way ends too, in the stream let go, and
        // must not count again).
        {"silent after the probe, one connection: stalls counted",
         [](S s) { s.script().silentAfterProbe = true; },
         kSize,
         "stall3s",
         {2},
         kOneSlotAttempts,
         -1,
         1,
         kOneSlotAttempts},
        {"silent after the head, one connection: stalls counted",
         [](S s) { s.script().silentAfterHead = true; },
         kSize,
         "stall3s",
         {2},
         kOneSlotAttempts,
         -1,
         1,
         kOneSlotAttempts},
        // A slow body is no stall: bytes every 100 ms, each range for 8 s
        // (past the stall time-out), and no connection is restarted.
        {"slow but steady bodies, longer than the stall time-out",
         [](S s) { s.script().bytesPerSecond = 16 * 1024; },
         2 * kRequest - 5,
         "stall3s",
         {4},
         2,
         -1,
         2},
        // Data between failures: one slot, cut every 20000 bytes, fetches
        // its range in 7 attempts; the cuts are no failures in a row.
        {"one connection cut again and again",
         [](S s) { s.script().dropAfterBytes = 20000; },
         2 * kRequest - 5,
         "longstall",
         {4},
         1 + 7,
         -1,
         1},
        // The ranges of refused connections go to the ones that work.
        {"4 connections served, 503 beyond",
         [](S s) {
             s.script().maxServedConnections = 4;
             s.script().bytesPerSecond = 128 * 1024;
         },
         4 * 1024 * 1024 + 3,
         "",
         {4},
         -1},
        // A connection that was closed is restarted without waiting for the
        // stall time-out; a server that never delivers still ends the run.
        {"dropped mid-range, long stall time-out",
         [](S s) { s.script().dropAfterBytes = 50000; },
         kSize,
         "longstall",
         {4},
         -1},
        {"persistent 503, long stall time-out",
         [](S s) { s.script().statusAfterProbe = 503; },
         kSize,
         "longstall",
         {2},
         -1},
        // Ranged answers that end their connection: the next range goes on a
        // new one (the server counts requests that come after its "close").
        {"ranged answers say close",
         [](S s) {
             s.script().closeRangedAnswers = true;
             s.script().lingerAfterClose = true;
         },
         4 * 1024 * 1024 + 3,
         "longstall",
         {4},
         -1},
        // A probe answered with a part of the file: the size is the total.
        {"probe answered with 64 KiB of the file",
         [](S s) { s.script().probeAnswerBytes = 65536; },
         kSize,
         "",
         {4},
         kRanges + 1},
        // A probe answered from another byte than its first, without a
        // length: those bytes are not the file's first ones, so the run fails
        // at the probe instead of writing them at byte 0.
        {"probe's 206 starts at byte 100, ended by the close",
         [](S s) { s.script().shiftProbeTo = 100; },
         kSize,
         "",
         {1},
         1},
        {"probe's 206 starts at byte 100, chunked",
         [](S s) {
             s.script().shiftProbeTo = 100;
             s.script().shiftedProbeChunked = true;
         },
         kSize,
         "",
         {1},
         1},
        // A size that no disk holds (1 PiB) is refused at the probe: nothing
        // more is asked and nothing written, whether ranges are taken or not.
        {"probe's 206 claims 1 PiB", [](S s) { s.script().claimedSize = int64_t(1) << 50; }, kSize, "", {1}, 1},
        {"probe's 200 claims 1 PiB",
         [](S s) {
             s.script().noRanges = true;
             s.script().claimedSize = int64_t(1) << 50;
         },
         kSize,
         "",
         {1},
         1},
        // The limiter waits on a timer: no connection stalls for it, so none
        // is restarted (a blocking wait would stall them all).
        {"rate limit over 16 connections", [](S) {}, kSize, "ratelimit", {4}, kRanges},
        // The data file is shorter than the size at the end: the finish step
        // never fills it up with zeros.
        {"storage that writes nothing", [](S) {}, kSize, "lyingdisk", {1}, -1},
        // A "Location" on the probe's final answer is no redirect: the ranges
        // come from the URL that answered, never from the file it names.
        {"probe's 206 names another file",
         [](S s) {
             s.script().locationOnOpenEnded = "/elsewhere.bin";
             s.addFile("/elsewhere.bin", randomBytes(kSize, 4343));
         },
         kSize,
         "",
         {4},
         kRanges},
        {"probe's 200 names another file",
         [](S s) {
             s.script().noRanges = true;
             s.script().locationOnOpenEnded = "/elsewhere.bin";
             s.addFile("/elsewhere.bin", randomBytes(kSize, 4343));
         },
         kSize,
         "",
         {4},
         1},
        {"probe redirected, its 206 names another file",
         [](S s) {
             s.script().redirectProbeTo = "/moved.bin";
             s.script().locationOnOpenEnded = "/elsewhere.bin";
             s.addFile("/elsewhere.bin", randomBytes(kSize, 4343));
         },
         kSize,
         "",
         {4},
         kRanges + 1},
    };
}

TEST_P(FaultMatrix, EndsWithinTheBoundAndNeverFinishesWrong) {
    const Row row = rows()[static_cast<size_t>(GetParam())];
    const std::string content = randomBytes(row.size, static_cast<uint32_t>(GetParam() + 10));
    FaultServer server(content);
    row.script(server);
    ASSERT_TRUE(server.start());
    // A row that counts requests or connections gives the engine a long stall
    // time-out unless its tag picks the settings: on a loaded machine a
    // connection may rightly wait past the 1 s of the other rows and be
    // restarted, and each restart would count as one request more.
    const bool counts = row.maxRequests >= 0 || row.maxConnections >= 0 || row.minRequests >= 0;
    const std::string tag = *row.tag ? row.tag : (counts ? "longstall" : "");
    const std::string target = "/tmp/dl3-fault-" + std::to_string(::getpid()) + "-" + std::to_string(GetParam()) +
                               (tag.empty() ? "" : "-") + tag + ".bin";
    std::remove(target.c_str());
    std::remove((target + ".tmp").c_str());
    std::remove((target + ".cfg").c_str());

    // Every row has a URL of its own: a port that an earlier row used may come
    // again, and the same URL would be the same task.
    const std::string path = "/row" + std::to_string(GetParam()) + "/file.bin";
    const servicetest::RunResult run = servicetest::runDownload(server.url(path), target, 90, row.slots);
    const int requests = server.requests();
    const int connections = server.connections();
    server.stop();
    ASSERT_TRUE(run.started);
    const bool contentOk = run.state == 4 && readFile(target) == content;
    {
        std::lock_guard<std::mutex> lock(g_tableLock);
        g_table.push_back({row.name, run.state, run.seconds, requests, connections, contentOk});
    }
    ASSERT_NE(run.state, 0) << row.name << ": no end state within the bound";
    EXPECT_FALSE(run.sawBadState);
    EXPECT_NE(std::find(row.allowed.begin(), row.allowed.end(), run.state), row.allowed.end())
        << row.name << ": state " << run.state;
    if (run.state == 4) {
        EXPECT_TRUE(contentOk) << row.name << ": finished with wrong content";
        EXPECT_FALSE(fileExists(target + ".tmp"));
        EXPECT_FALSE(fileExists(target + ".cfg"));
    } else {
        EXPECT_FALSE(fileExists(target)) << row.name << ": a target although not finished";
    }
    EXPECT_LE(connections, 16 + 16 * 6) << row.name;  // 16, each replaced at most a bounded number of times
    if (row.maxRequests >= 0) {
        EXPECT_LE(requests, row.maxRequests) << row.name;
    }
    if (row.maxConnections >= 0) {
        EXPECT_LE(connections, row.maxConnections) << row.name;
    }
    if (row.minRequests >= 0) {
        EXPECT_GE(requests, row.minRequests) << row.name;
    }
    EXPECT_GE(run.seconds, row.minSeconds) << row.name << ": the attempts came without their pauses";
    EXPECT_EQ(server.requestsAfterClose(), 0) << row.name << ": a request on a connection its answer closed";
    std::remove(target.c_str());
    std::remove((target + ".tmp").c_str());
    std::remove((target + ".cfg").c_str());
}

// The rows of this program's part: every fourth, from the part's number on.
std::vector<int> rowsOfThisPart() {
    std::vector<int> indices;
    for (int i = DL_FAULT_PART - 1; i < static_cast<int>(rows().size()); i += kFaultParts) indices.push_back(i);
    return indices;
}

INSTANTIATE_TEST_SUITE_P(Rows, FaultMatrix, ::testing::ValuesIn(rowsOfThisPart()),
                         [](const ::testing::TestParamInfo<int>& info) { return "row" + std::to_string(info.param); });

// A run that failed in the middle of its transfer (the disk filled up) is
// started again once there is room: nothing of the failed run interferes, and
// the file ends complete and exact.
TEST_F(FaultMatrix, FailedRunThenAGoodOne) {
    SKIP_UNLESS_FIRST_PART();
    const std::string content = randomBytes(3 * 1024 * 1024 + 3, 77);
    FaultServer server(content);
    ASSERT_TRUE(server.start());
    const std::string target = "/tmp/dl3-switcheddisk-" + std::to_string(::getpid()) + ".bin";
    g_diskFull = true;
    const servicetest::RunResult first = servicetest::runDownload(server.url("/switched/file.bin"), target, 90);
    ASSERT_TRUE(first.started);
    EXPECT_EQ(first.state, DownloadTaskFailed);
    EXPECT_FALSE(fileExists(target));
    g_diskFull = false;
    const servicetest::RunResult second = servicetest::runDownload(server.url("/switched/file.bin"), target, 90);
    server.stop();
    EXPECT_EQ(second.id, first.id);
    EXPECT_EQ(second.state, DownloadTaskFinished);
    EXPECT_TRUE(readFile(target) == content);
    std::remove(target.c_str());
}

// Under a Turkish locale "IDENTITY" lowers to "ıdentıty" through the C
// library: the coding of the answer must still read as no coding, so the
// download goes over all its connections and ends with the exact file.
TEST(UnderATurkishLocale, UpperCaseIdentityCodingIsNoCoding) {
    SKIP_UNLESS_FIRST_PART();
    TurkishLocale turkish;
    REQUIRE_TURKISH_LOCALE(turkish);
    const std::string content = randomBytes(kSize, 31);
    FaultServer server(content);
    server.script().contentEncoding = "IDENTITY";
    ASSERT_TRUE(server.start());
    const std::string target = "/tmp/dl3-turkish-" + std::to_string(::getpid()) + ".bin";
    const servicetest::RunResult run = servicetest::runDownload(server.url("/turkish/file.bin"), target, 90);
    const int requests = server.requests();
    server.stop();
    EXPECT_EQ(run.state, DownloadTaskFinished);
    EXPECT_TRUE(readFile(target) == content);
    EXPECT_GT(requests, 1);
    std::remove(target.c_str());
}

// The last byte of a range: a server that drops every range answer one byte
// short. The missing byte must be fetched on the restart, not left for a
// later run.
TEST(FaultServerRanges, RestartFetchesTheLastByteOfARange) {
    SKIP_UNLESS_FIRST_PART();
    const std::string content = randomBytes(300000, 99);
    FaultServer server(content);
    server.script().dropAfterBytes = 131071;  // one byte short of 8 pieces of 16384
    ASSERT_TRUE(server.start());
    const std::string target = "/tmp/dl3-lastbyte-" + std::to_string(::getpid()) + ".bin";
    const servicetest::RunResult run = servicetest::runDownload(server.url("/lastbyte/file.bin"), target, 90);
    server.stop();
    EXPECT_EQ(run.state, 4);
    EXPECT_TRUE(readFile(target) == content);
    // Every one-byte remainder was asked for on its own.
    int single = 0;
    for (const std::string& range : server.ranges()) {
        long long first = 0, last = 0;
        if (std::sscanf(range.c_str(), "bytes=%lld-%lld", &first, &last) == 2 && first == last) ++single;
    }
    EXPECT_GE(single, 1);
    std::remove(target.c_str());
}

// Resume records planted beside the target, as a crash, a kill between the
// rename and the removal of the record, or another download leaves them. A
// record counts only for this file at this URL and only with its data; a run
// that drops it starts afresh and still ends with the exact file.
struct PlantedCase {
    const char* name;
    int64_t recordSize;  // the size the record names (0: the file's)
    // The record's URL ("": the task's); "%s" stands for the task's URL, "%u"
    // for its path, "%p" for the server's port and "%q" for another port.
    std::string recordUrl;
    int64_t markedEnd;   // pieces [0, markedEnd) are marked (a multiple of the piece size, or the size)
    int64_t dataLength;  // bytes of the data file (-1: none); the marked ones are the file's
    bool garbage;        // the data file holds other bytes instead
    bool resumed;        // the record must be used: no range asks for a marked byte
};

class PlantedRecords : public ::testing::TestWithParam<int> {
public:
    static void SetUpTestSuite() { DownloadTaskManager::instance()->settings_hook = settingsForTests; }
};

const int64_t kHalf = 32 * 16384;

std::vector<PlantedCase> plantedCases() {
    return {
        {"every piece marked, no data file", 0, "", kSize, -1, false, false},
        {"every piece marked, empty data file", 0, "", kSize, 0, false, false},
        {"half marked, data file shorter than the marked pieces", 0, "", kHalf, kHalf / 2, false, false},
        {"record for another file size", kSize + 5000, "", kSize + 5000, kSize + 5000, true, false},
        {"record for another path", 0, "http://127.0.0.1:%p/elsewhere.bin", kSize, kSize, true, false},
        {"record for another scheme", 0, "https://127.0.0.1:%p%u", kSize, kSize, true, false},
        {"record for another port", 0, "http://127.0.0.1:%q%u", kSize, kSize, true, false},
        {"signed link: only the query differs", 0, "%s?signature=old", kHalf, kHalf, false, true},
        {"sound record with its data", 0, "%s", kHalf, kHalf, false, true},
        {"sound record, data file longer than the file", 0, "%s", kHalf, kSize + 999, false, true},
    };
}

std::string replaceAll(std::string text, const std::string& from, const std::string& to) {
    for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
        text.replace(at, from.size(), to);
    return text;
}

TEST_P(PlantedRecords, FinishedMeansTheExactFile) {
    SKIP_UNLESS_FIRST_PART();
    const PlantedCase c = plantedCases()[static_cast<size_t>(GetParam())];
    const std::string content = randomBytes(kSize, static_cast<uint32_t>(GetParam() + 500));
    FaultServer server(content);
    ASSERT_TRUE(server.start());
    const std::string path = "/planted" + std::to_string(GetParam()) + "/file.bin";
    const std::string url = server.url(path);
    const std::string target = "/tmp/dl3-planted-" + std::to_string(::getpid()) + "-" + std::to_string(GetParam());
    std::remove(target.c_str());

    dlhttp::resume_record record;
    record.final_url = c.recordUrl.empty() ? url : c.recordUrl;
    const int otherPort = server.port() == 65535 ? 65534 : server.port() + 1;
    const std::pair<const char*, std::string> marks[] = {
        {"%s", url}, {"%p", std::to_string(server.port())}, {"%q", std::to_string(otherPort)}, {"%u", path}};
    for (const auto& mark : marks) record.final_url = replaceAll(record.final_url, mark.first, mark.second);
    record.file_size = c.recordSize ? c.recordSize : kSize;
    record.piece_size = 16384;
    record.piece_num = dlhttp::piece_count(record.file_size, record.piece_size);
    dlhttp::range_map marked;
    marked.reset(record.file_size);
    marked.add(0, c.markedEnd);
    record.bitfield = marked.to_bitfield(record.piece_size);
    {
        std::ofstream cfg(target + ".cfg", std::ios::binary);
        cfg << record.encode();
    }
    std::remove((target + ".tmp").c_str());
    if (c.dataLength >= 0) {
        std::string data = c.garbage ? randomBytes(c.dataLength, 999) : content.substr(0, size_t(c.dataLength));
        data.resize(size_t(c.dataLength), '\0');
        std::ofstream tmp(target + ".tmp", std::ios::binary);
        tmp << data;
    }

    const servicetest::RunResult run = servicetest::runDownload(url, target, 90);
    const std::vector<std::string> ranges = server.ranges();
    server.stop();
    ASSERT_TRUE(run.started);
    EXPECT_EQ(run.state, DownloadTaskFinished) << c.name;
    EXPECT_TRUE(readFile(target) == content) << c.name << ": finished with wrong bytes";
    EXPECT_FALSE(fileExists(target + ".tmp")) << c.name;
    EXPECT_FALSE(fileExists(target + ".cfg")) << c.name;
    // A used record fetches none of its marked bytes again; a dropped one
    // fetches the file from its first byte.
    bool askedMarked = false;
    for (const std::string& range : ranges) {
        long long first = 0, last = 0;
        if (std::sscanf(range.c_str(), "bytes=%lld-%lld", &first, &last) == 2 && first < c.markedEnd)
            askedMarked = true;
    }
    if (c.resumed) {
        EXPECT_FALSE(askedMarked) << c.name << ": the sound record was not used";
    } else {
        EXPECT_TRUE(askedMarked || ranges.size() == 1) << c.name << ": the record was trusted";
    }
    std::remove(target.c_str());
}

INSTANTIATE_TEST_SUITE_P(Cases, PlantedRecords, ::testing::Range(0, static_cast<int>(plantedCases().size())),
                         [](const ::testing::TestParamInfo<int>& info) { return "case" + std::to_string(info.param); });

// Target paths with characters beyond ASCII (accents, CJK, blanks, in
// folders and file names) and with bytes that are no UTF-8 at all (given as
// the walk codes such names): the run ends finished with the exact file at
// exactly that name, as with any other path.
TEST(TargetPaths, NonAsciiNamesFinish) {
    SKIP_UNLESS_FIRST_PART();
    DownloadTaskManager::instance()->settings_hook = settingsForTests;
    const std::string content = randomBytes(300000 + 17, 31);
    FaultServer server(content);
    ASSERT_TRUE(server.start());
    const std::string root = "/tmp/dl3-names-" + std::to_string(::getpid());
    const char* const names[] = {
        "T\xc3\xa9l\xc3\xa9"
        "chargements/setup.bin",                                                           // Téléchargements
        "\xe4\xb8\x8b\xe8\xbd\xbd/\xe5\xae\x89\xe8\xa3\x85 \xe7\xa8\x8b\xe5\xba\x8f.bin",  // CJK with a blank
        "with blanks/file \xd1\x84\xd0\xb0\xd0\xb9\xd0\xbb.bin",                           // Cyrillic
        "not UTF-8 \xff\xfe/setup \xe9\xc3.bin",  // bytes of an older code page
    };
    int index = 0;
    for (const char* name : names) {
        const std::string target = root + "/" + name;
        ASSERT_EQ(std::system(("mkdir -p \"" + target.substr(0, target.rfind('/')) + "\"").c_str()), 0);
        const servicetest::RunResult run =
            servicetest::runDownload(server.url("/names" + std::to_string(index++) + ".bin"), target, 90);
        ASSERT_TRUE(run.started) << name;
        EXPECT_EQ(run.state, DownloadTaskFinished) << name;
        EXPECT_TRUE(readFile(target) == content) << name;
        EXPECT_FALSE(fileExists(target + ".tmp")) << name;
        EXPECT_FALSE(fileExists(target + ".cfg")) << name;
    }
    server.stop();
    ASSERT_EQ(std::system(("rm -rf \"" + root + "\"").c_str()), 0);
}

// The finish step: a rename that fails leaves the run failed (the target is
// not there); a record that cannot be removed after a good rename does not
// change that the target is complete and exact.
TEST(FinishStep, FailedRenameIsFailed) {
    SKIP_UNLESS_FIRST_PART();
    DownloadTaskManager::instance()->settings_hook = settingsForTests;
    const std::string content = randomBytes(200000, 41);
    FaultServer server(content);
    ASSERT_TRUE(server.start());
    // The target is a folder that is not empty: no file can be renamed onto it.
    const std::string target = "/tmp/dl3-rename-" + std::to_string(::getpid());
    ASSERT_EQ(std::system(("mkdir -p " + target + "/inside").c_str()), 0);
    const servicetest::RunResult run = servicetest::runDownload(server.url("/rename/file.bin"), target, 90);
    server.stop();
    ASSERT_TRUE(run.started);
    EXPECT_EQ(run.state, DownloadTaskFailed);
    EXPECT_TRUE(readFile(target + ".tmp") == content);  // kept for the next start
    ASSERT_EQ(std::system(("rm -rf " + target + " " + target + ".tmp " + target + ".cfg").c_str()), 0);
}

TEST(FinishStep, RecordThatCannotBeRemovedStillFinishes) {
    SKIP_UNLESS_FIRST_PART();
    DownloadTaskManager::instance()->settings_hook = settingsForTests;
    const std::string content = randomBytes(200000, 43);
    FaultServer server(content);
    ASSERT_TRUE(server.start());
    // The record's path is a folder that is not empty: it cannot be written,
    // read or removed.
    const std::string target = "/tmp/dl3-keepcfg-" + std::to_string(::getpid()) + ".bin";
    ASSERT_EQ(std::system(("mkdir -p " + target + ".cfg/inside").c_str()), 0);
    const servicetest::RunResult run = servicetest::runDownload(server.url("/keepcfg/file.bin"), target, 90);
    server.stop();
    ASSERT_TRUE(run.started);
    EXPECT_EQ(run.state, DownloadTaskFinished);
    EXPECT_TRUE(readFile(target) == content);
    EXPECT_FALSE(fileExists(target + ".tmp"));
    ASSERT_EQ(std::system(("rm -rf " + target + " " + target + ".cfg").c_str()), 0);
}

// Descriptors: no socket of a run stays open after its end, and while it runs
// every socket of the process is close-on-exec (a program started meanwhile
// inherits none).
std::vector<int> socketDescriptors() {
    std::vector<int> out;
    DIR* dir = ::opendir("/proc/self/fd");
    if (!dir) return out;
    while (dirent* entry = ::readdir(dir)) {
        if (entry->d_name[0] < '0' || entry->d_name[0] > '9') continue;
        // By the link's text: the descriptors belong to other threads too.
        char link[64] = {0};
        const std::string path = std::string("/proc/self/fd/") + entry->d_name;
        if (::readlink(path.c_str(), link, sizeof link - 1) > 0 && std::strncmp(link, "socket:", 7) == 0)
            out.push_back(std::atoi(entry->d_name));
    }
    ::closedir(dir);
    return out;
}

TEST(Descriptors, NoSocketStaysOpenAfterTheEnd) {
    SKIP_UNLESS_FIRST_PART();
    DownloadTaskManager::instance()->settings_hook = settingsForTests;
    const size_t before = socketDescriptors().size();
    const std::string content = randomBytes(300000, 53);
    struct Case {
        const char* name;
        std::function<void(FaultServer&)> script;
        bool complete;  // a complete data file and record are there at the start
    } cases[] = {
        {"one connection", [](FaultServer& s) { s.script().noRanges = true; }, false},
        {"several connections", [](FaultServer&) {}, false},
        {"already complete at the start", [](FaultServer&) {}, true},
    };
    int index = 0;
    for (const Case& c : cases) {
        FaultServer server(content);
        c.script(server);
        ASSERT_TRUE(server.start());
        const std::string target = "/tmp/dl3-sockets-" + std::to_string(::getpid()) + "-" + std::to_string(index);
        const std::string url = server.url("/sockets" + std::to_string(index++) + "/file.bin");
        if (c.complete) {
            dlhttp::resume_record record;
            record.final_url = url;
            record.file_size = int64_t(content.size());
            record.piece_size = 16384;
            record.piece_num = dlhttp::piece_count(record.file_size, record.piece_size);
            dlhttp::range_map all;
            all.reset(record.file_size);
            all.add(0, record.file_size);
            record.bitfield = all.to_bitfield(record.piece_size);
            std::ofstream(target + ".cfg", std::ios::binary) << record.encode();
            std::ofstream(target + ".tmp", std::ios::binary) << content;
        }
        const servicetest::RunResult run = servicetest::runDownload(url, target, 90);
        if (c.complete) {
            EXPECT_EQ(server.requests(), 1) << c.name;
        }
        server.stop();
        EXPECT_EQ(run.state, DownloadTaskFinished) << c.name;
        EXPECT_TRUE(readFile(target) == content) << c.name;
        EXPECT_EQ(socketDescriptors().size(), before) << c.name << ": a socket of the run is still open";
        std::remove(target.c_str());
    }
}

TEST(Descriptors, SocketsAreCloseOnExec) {
    SKIP_UNLESS_FIRST_PART();
    DownloadTaskManager::instance()->settings_hook = settingsForTests;
    const std::string content = randomBytes(kSize, 59);
    FaultServer server(content);
    server.script().silentAfterProbe = true;  // the ranged connections stay open, waiting
    ASSERT_TRUE(server.start());
    const std::string target = "/tmp/dl3-cloexec-" + std::to_string(::getpid()) + ".bin";
    DownloadTaskRequest request{dlhttp::detail::widen(server.url("/cloexec/file.bin")), dlhttp::detail::widen(target)};
    const uint32_t id = AddDownloadTask(request, 16);
    ASSERT_TRUE(StartDownloadTask(id));
    DownloadTaskStatus status;
    for (int i = 0; i < 1000 && server.requests() < 5; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    // The connections wait for their answers: each socket was made
    // close-on-exec when it was opened, not at some later moment.
    int open = 0;
    for (int fd : socketDescriptors()) {
        ++open;
        EXPECT_TRUE(::fcntl(fd, F_GETFD) & FD_CLOEXEC) << "socket " << fd << " is inherited by a started program";
    }
    EXPECT_GE(open, 5);
    // Stop the run while the server still holds its connections (the run
    // then ends incomplete and keeps its files; see also
    // Stop.DuringTheProbeEndsFailed).
    DownloadTaskManager::stop_all_at_exit();
    ASSERT_TRUE(QueryDownloadTask(id, status));
    server.stop();
    EXPECT_EQ(status.state, DownloadTaskIncomplete);
    std::remove(target.c_str());
    std::remove((target + ".tmp").c_str());
    std::remove((target + ".cfg").c_str());
}

// A stop while the first request (the probe) still waits for its answer ends
// the run at once, failed, as a probe that fails does: it has opened no file
// yet. A stop once the connections run ends it incomplete
// (SocketsAreCloseOnExec).
TEST(Stop, DuringTheProbeEndsFailed) {
    SKIP_UNLESS_FIRST_PART();
    DownloadTaskManager::instance()->settings_hook = settingsForTests;
    FaultServer server(randomBytes(kSize, 61));
    server.script().silentAll = true;
    ASSERT_TRUE(server.start());
    const std::string target = "/tmp/dl3-stopped-" + std::to_string(::getpid()) + ".bin";
    DownloadTaskRequest request{dlhttp::detail::widen(server.url("/stopped/file.bin")), dlhttp::detail::widen(target)};
    const uint32_t id = AddDownloadTask(request, 16);
    ASSERT_TRUE(StartDownloadTask(id));
    for (int i = 0; i < 1000 && server.requests() < 1; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    ASSERT_EQ(server.requests(), 1);
    // The open time limit is 600 s here: only the stop ends the probe.
    DownloadTaskManager::stop_all_at_exit();
    DownloadTaskStatus status;
    ASSERT_TRUE(QueryDownloadTask(id, status));
    server.stop();
    EXPECT_EQ(status.state, DownloadTaskFailed);
    EXPECT_FALSE(fileExists(target + ".tmp"));
    EXPECT_FALSE(fileExists(target + ".cfg"));
}

// The engine's files at the target's names are its own: a link at the data
// file's or the record's name is never followed, whether it names a file
// elsewhere or nothing. At the data file's name it fails the run (nothing is
// written through it, and it stays); at the record's name it is dropped as a
// damaged record is, and the run finishes. Another user's data file and a
// data file with a second name fail the run as well, untouched.
TEST(EngineFiles, NoLinkIsFollowed) {
    SKIP_UNLESS_FIRST_PART();
    DownloadTaskManager::instance()->settings_hook = settingsForTests;
    const std::string content = randomBytes(300000, 73);
    FaultServer server(content);
    ASSERT_TRUE(server.start());
    const std::string root = "/tmp/dl3-links-" + std::to_string(::getpid());
    ASSERT_EQ(std::system(("rm -rf " + root + " && mkdir -p " + root).c_str()), 0);
    const std::string outside = root + "/outside.bin";
    const std::string kept = "the user's own file elsewhere";
    std::ofstream(outside, std::ios::binary) << kept;
    const std::string nothing = root + "/made-through-a-link";
    struct Case {
        const char* name;
        const char* suffix;
        std::function<bool(const std::string& at)> plant;
        int state;
    } cases[] = {
        {"link at the data file to a file", ".tmp",
         [&](const std::string& at) { return ::symlink(outside.c_str(), at.c_str()) == 0; }, 1},
        {"dangling link at the data file", ".tmp",
         [&](const std::string& at) { return ::symlink(nothing.c_str(), at.c_str()) == 0; }, 1},
        {"link at the record to a file", ".cfg",
         [&](const std::string& at) { return ::symlink(outside.c_str(), at.c_str()) == 0; }, 4},
        {"dangling link at the record", ".cfg",
         [&](const std::string& at) { return ::symlink(nothing.c_str(), at.c_str()) == 0; }, 4},
        {"another user's data file", ".tmp",
         [&](const std::string& at) {
             std::ofstream(at, std::ios::binary) << "his";
             return ::chown(at.c_str(), 65534, 65534) == 0;
         },
         1},
        {"data file with a second name", ".tmp",
         [&](const std::string& at) { return ::link(outside.c_str(), at.c_str()) == 0; }, 1},
    };
    int index = 0;
    for (const Case& c : cases) {
        const std::string target = root + "/target" + std::to_string(index) + ".bin";
        ASSERT_TRUE(c.plant(target + c.suffix)) << c.name;
        const servicetest::RunResult run =
            servicetest::runDownload(server.url("/links" + std::to_string(index++) + "/file.bin"), target, 90);
        ASSERT_TRUE(run.started) << c.name;
        EXPECT_EQ(run.state, c.state) << c.name;
        if (c.state == DownloadTaskFinished) {
            EXPECT_TRUE(readFile(target) == content) << c.name;
            EXPECT_FALSE(fileExists(target + c.suffix)) << c.name;
        } else {
            EXPECT_FALSE(fileExists(target)) << c.name;
        }
        EXPECT_EQ(readFile(outside), kept) << c.name << ": written through a link";
        EXPECT_FALSE(fileExists(nothing)) << c.name << ": made through a link";
    }
    EXPECT_EQ(readFile(root + "/target4.bin.tmp"), "his");
    server.stop();
    ASSERT_EQ(std::system(("rm -rf " + root).c_str()), 0);
}

// The exit handler joins every task thread, however long the step under way
// takes: here one write to a slow disk takes 5 s, and the exit returns once
// the run has ended (incomplete, its files kept), never leaving its thread
// running on.
TEST(Stop, TheExitWaitsForTheRunsEnd) {
    SKIP_UNLESS_FIRST_PART();
    DownloadTaskManager::instance()->settings_hook = settingsForTests;
    FaultServer server(randomBytes(kSize, 67));
    server.script().bytesPerSecond = 16 * 1024;  // the run lasts several seconds
    ASSERT_TRUE(server.start());
    const std::string target = "/tmp/dl3-slowdisk-" + std::to_string(::getpid()) + ".bin";
    DownloadTaskRequest request{dlhttp::detail::widen(server.url("/slowdisk/file.bin")), dlhttp::detail::widen(target)};
    const uint32_t id = AddDownloadTask(request, 16);
    ASSERT_TRUE(StartDownloadTask(id));
    DownloadTaskStatus status;
    for (int i = 0; i < 1000 && (!QueryDownloadTask(id, status) || status.bytes_done == 0); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    ASSERT_GT(status.bytes_done, 0);
    g_slowWrite = true;
    for (int i = 0; i < 1000 && !g_slowWriteStarted; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    ASSERT_TRUE(g_slowWriteStarted);
    DownloadTaskManager::stop_all_at_exit();
    ASSERT_TRUE(QueryDownloadTask(id, status));
    EXPECT_EQ(status.state, DownloadTaskIncomplete);
    server.stop();
    std::remove((target + ".tmp").c_str());
    std::remove((target + ".cfg").c_str());
}

// A stop that comes while the connections open (right after the probe)
// leaves none of them open: those let go with their open under way are
// closed as well, once their completion has come. Many rounds, so that stops
// meet every step of an open.
TEST(Descriptors, NoConnectionStaysOpenAfterAStopAmidTheOpens) {
    SKIP_UNLESS_FIRST_PART();
    DownloadTaskManager::instance()->settings_hook = settingsForTests;
    FaultServer server(randomBytes(kBig, 71));
    server.script().bytesPerSecond = 64 * 1024;  // no run ends by itself
    ASSERT_TRUE(server.start());
    const std::string target = "/tmp/dl3-opens-" + std::to_string(::getpid());
    for (int round = 0; round < 40; ++round) {
        DownloadTaskRequest request{dlhttp::detail::widen(server.url("/opens" + std::to_string(round) + "/f.bin")),
                                    dlhttp::detail::widen(target + "-" + std::to_string(round))};
        const uint32_t id = AddDownloadTask(request, 16);
        ASSERT_TRUE(StartDownloadTask(id));
        DownloadTaskStatus status;
        while (QueryDownloadTask(id, status) && status.state == DownloadTaskCreated) std::this_thread::yield();
        ASSERT_EQ(status.state, DownloadTaskDownloading) << "round " << round;
        DownloadTaskManager::stop_all_at_exit();
        ASSERT_TRUE(QueryDownloadTask(id, status));
        EXPECT_EQ(status.state, DownloadTaskIncomplete) << "round " << round;
        // The server sees each close when its worker wakes for it.
        for (int i = 0; i < 500 && server.openConnections() > 0; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        ASSERT_EQ(server.openConnections(), 0) << "round " << round << ": a connection stays open";
        std::remove((target + "-" + std::to_string(round) + ".tmp").c_str());
        std::remove((target + "-" + std::to_string(round) + ".cfg").c_str());
    }
    server.stop();
}

}  // namespace
