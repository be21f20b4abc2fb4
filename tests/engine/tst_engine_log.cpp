// The engine's operation log: an engine loaded from an application folder
// appends one line with the time per operation to "Log/Sorvel.log" there,
// makes the folder when it is missing, and moves an overgrown log aside.
#include <QLibrary>

#include <sys/stat.h>

#include <functional>
#include <regex>

#include "EngineFixture.h"

using namespace enginetest;

namespace {

// An application folder of its own with a copy of the engine library (a copy,
// not a link, so that it is loaded as an engine of its own), and the managers
// of that engine.
class EngineLog : public ::testing::Test {
protected:
    void SetUp() override {
        char pattern[] = "/tmp/sorvel-log-XXXXXX";
        dir = mkdtemp(pattern);
        app = dir / "app";
        fs::create_directories(app);
        fs::copy_file(fs::path(ZN_APP_DIR) / "libSorvel.so", app / "libSorvel.so");
        setenv("SORVEL_ROOT", (dir / "no-tree").c_str(), 1);
        setenv("SORVEL_SCRIPT", (dir / "script.json").c_str(), 1);
        writeFile(dir / "script.json", R"({"CheckiTunes": [{"result": false}, {"callbacks": [{"state": 6}]}],
                                           "GetiTunesVersion": {"result": "12.10.11.2"}})");
    }
    void TearDown() override {
        unsetenv("SORVEL_ROOT");
        unsetenv("SORVEL_SCRIPT");
        unsetenv("SORVEL_CALL_LOG");
        fs::remove_all(dir);
    }

    // The repair manager of the copy (loaded once per test).
    IFixItunesMgr* loadCopy() {
        QLibrary library(QString::fromStdString((app / "libSorvel.so").string()));
        EXPECT_TRUE(library.load()) << library.errorString().toStdString();
        auto create = reinterpret_cast<PFN_CreateFixItuensMgr>(library.resolve("CreateFixItuensMgr"));
        return create ? create() : nullptr;
    }

    // Runs a refused check, a started check and a version query.
    void runOperations() {
        IFixItunesMgr* fix = loadCopy();
        ASSERT_NE(fix, nullptr);
        using R = Recorder<ST_ITUNES_CHECK_RESULT>;
        R refused(kCheckItunesProductState_All_Check_Complete);
        EXPECT_FALSE(fix->CheckiTunes(&R::callback, &refused, 0));
        R started(kCheckItunesProductState_All_Check_Complete);
        ASSERT_TRUE(fix->CheckiTunes(&R::callback, &started, 0));
        ASSERT_TRUE(started.waitFinal());
        EXPECT_EQ(fix->GetiTunesVersion(), L"12.10.11.2");
    }

    // The lines of the log without their time stamps; every line must have one.
    std::vector<std::string> loggedOperations() {
        const std::regex stamped(R"(^\d{4}-\d\d-\d\d \d\d:\d\d:\d\d\.\d{3} [+-]\d{4} (.*)$)");
        std::vector<std::string> operations;
        for (const std::string& line : readLines(app / "Log" / "Sorvel.log")) {
            std::smatch match;
            if (!std::regex_match(line, match, stamped)) {
                operations.push_back("unstamped: " + line);
                continue;
            }
            operations.push_back(match[1]);
        }
        return operations;
    }

    fs::path dir;
    fs::path app;
};

const std::vector<std::string> kOperations = {"CheckiTunes refused", "CheckiTunes started",
                                              "GetiTunesVersion -> \"12.10.11.2\""};

TEST_F(EngineLog, EveryOperationWritesALineIntoTheApplicationFoldersLog) {
    ASSERT_FALSE(fs::exists(app / "Log"));
    runOperations();
    EXPECT_TRUE(fs::is_directory(app / "Log"));
    EXPECT_EQ(loggedOperations(), kOperations);
}

TEST_F(EngineLog, LinesAreAppended) {
    writeFile(app / "Log" / "Sorvel.log", "2026-01-01 00:00:00.000 +0000 earlier\n");
    runOperations();
    std::vector<std::string> expected = {"earlier"};
    expected.insert(expected.end(), kOperations.begin(), kOperations.end());
    EXPECT_EQ(loggedOperations(), expected);
}

TEST_F(EngineLog, AnOvergrownLogIsMovedAside) {
    const std::string old(1024 * 1024 + 1, 'o');
    writeFile(app / "Log" / "Sorvel.log", old);
    runOperations();
    EXPECT_EQ(readFile(app / "Log" / "Sorvel.log.1"), old);
    EXPECT_EQ(loggedOperations(), kOperations);
}

// A log that cannot be written (here "Log" is a file) costs the operations
// nothing.
TEST_F(EngineLog, AnUnwritableLogStopsNothing) {
    writeFile(app / "Log", "not a folder");
    runOperations();
    EXPECT_EQ(readFile(app / "Log"), "not a folder");
}

// A text from the disk or from a caller goes into both logs with every hidden
// character escaped - controls (C0, DEL, C1 such as NEL), format characters,
// line and paragraph separators, stray surrogates, and each byte of a name
// that is not valid UTF-8 - so that no text ends a line, forges the next one
// or hides itself; the call log's short forms (\" \\ \n \r \t) stay. Each row
// goes through the call log as an installer folder and, where its bytes can
// stand in a COMPONENT file, through both logs as the installed version.
TEST_F(EngineLog, HiddenCharactersAreEscapedInBothLogs) {
    struct Row {
        std::wstring text;
        std::string logged;
        bool viaTree;
    };
    const Row rows[] = {
        {L"a\x1b[31mred", "a\\x1b[31mred", true},
        {L"bell\x07", "bell\\x07", true},
        {L"next\x85line", "next\\x85line", true},
        {L"del\x7f", "del\\x7f", true},
        {L"line\x2028sep", "line\\u2028sep", true},
        {L"para\x2029sep", "para\\u2029sep", true},
        {L"\x202e"
         L"3pm.exe",
         "\\u202e3pm.exe", true},
        {L"zero\x200bwidth\xfeff", "zero\\u200bwidth\\ufeff", true},
        {L"beam\U0001d173", "beam\\U0001d173", true},
        {L"byte\xdcff\xdc80", "byte\\xff\\x80", true},
        {L"lone\xd800", "lone\\ud800", false},
        {L"q\"b\\s\rt\tu", "q\\\"b\\\\s\\rt\\tu", true},
        {L"new\nline", "new\\nline", false},
        {L"\x00e9\x65e5", "\xc3\xa9\xe6\x97\xa5", true},
    };
    const fs::path calls = dir / "calls.log";
    setenv("SORVEL_CALL_LOG", calls.c_str(), 1);
    setenv("SORVEL_ROOT", (dir / "tree").c_str(), 1);
    writeFile(dir / "script.json", R"({"RepairiTunes": {"result": false}})");
    IFixItunesMgr* fix = loadCopy();
    ASSERT_NE(fix, nullptr);
    using R = Recorder<ST_REPAIR_ITUNES_RESULT>;
    for (const Row& row : rows) {
        SCOPED_TRACE(row.logged);
        fs::remove(calls);
        R recorder(kRepairItunesState_Finished);
        EXPECT_FALSE(fix->RepairiTunes(row.text, &R::callback, &recorder));
        const auto lines = readLines(calls);
        ASSERT_EQ(lines.size(), 1u);
        EXPECT_EQ(lines[0].rfind("RepairiTunes installerDir=\"" + row.logged + "\" callback=", 0), 0u) << lines[0];
        if (!row.viaTree) continue;

        writeFile(dir / "tree" / "Program Files" / "iTunes" / "COMPONENT",
                  "product=1\nversion=" + tessiva::wideToNative(row.text) + "\n");
        fs::remove(calls);
        EXPECT_EQ(fix->GetiTunesVersion(), row.text);
        EXPECT_EQ(readLines(calls), std::vector<std::string>{"GetiTunesVersion -> \"" + row.logged + "\""});
        EXPECT_EQ(loggedOperations().back(), "GetiTunesVersion -> \"" + row.logged + "\"");
    }
}

// The log is written only into a regular "Sorvel.log" in a real "Log" folder
// of the application folder, never through a link (here to a folder or a file
// outside) and never into a FIFO (which would hold every operation); the
// operations go on without it.
TEST_F(EngineLog, ALogThatIsALinkOrAFifoIsNotWritten) {
    const fs::path outside = dir / "outside";
    fs::create_directories(outside);
    writeFile(outside / "file.log", "outside\n");
    struct Row {
        const char* name;
        std::function<void()> make;
    };
    const Row rows[] = {
        {"Log a link to a folder", [&] { fs::create_directory_symlink(outside, app / "Log"); }},
        {"Sorvel.log a link to a file",
         [&] {
             fs::create_directories(app / "Log");
             fs::create_symlink(outside / "file.log", app / "Log" / "Sorvel.log");
         }},
        {"Sorvel.log a FIFO",
         [&] {
             fs::create_directories(app / "Log");
             ASSERT_EQ(mkfifo((app / "Log" / "Sorvel.log").c_str(), 0644), 0);
         }},
    };
    IFixItunesMgr* fix = loadCopy();
    ASSERT_NE(fix, nullptr);
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        fs::remove_all(app / "Log");
        fs::remove(outside / "Sorvel.log");
        row.make();
        EXPECT_EQ(fix->GetiTunesVersion(), L"12.10.11.2");
        EXPECT_EQ(fix->GetiTunesVersionBit(), 0);  // no tree
        EXPECT_EQ(readFile(outside / "file.log"), "outside\n");
        EXPECT_FALSE(fs::exists(outside / "Sorvel.log"));
    }
}

}  // namespace
