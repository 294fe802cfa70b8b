// The file and internet command (260) against a loopback HTTP server this test starts.
#include <chrono>
#include <cstdio>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "game/data/Download.h"
#include "game/interpreter/TextFileCommands.h"
#include "game/shell/ShellSettings.h"
#include "tests/game/interpreter/InterpreterFixture.h"

namespace {

using namespace Game;

// A loopback server process; it ends when its standard input (our pipe) closes.
class Loopback {
public:
    Loopback() {
        std::remove("port.txt");
        std::string command = std::string("python3 '") + RAZOD_SOURCE_DIR +
                              "/tests/game/download/loopback_server.py' port.txt";
        pipe = popen(command.c_str(), "w");
        // Python's start can take many seconds on a loaded machine: wait generously for the port it writes.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(2);
        while (port == 0 && std::chrono::steady_clock::now() < deadline) {
            std::ifstream in("port.txt");
            if (!(in >> port)) std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
    }
    ~Loopback() {
        if (pipe) pclose(pipe);
    }
    std::string Url(const std::string& path) const { return "http://127.0.0.1:" + std::to_string(port) + path; }
    FILE* pipe = nullptr;
    int port = 0;
};

std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), {});
}

class FileNetTest : public InterpreterTest::World {
protected:
    void SetUp() override {
        World::SetUp();
        ProxyText = "NO";
        DownloadServices.WriteString = [](int id, const std::string& text) {
            LiveVariableStore().WriteString(id, text);
        };
    }
    void TearDown() override {
        CancelDownload();
        World::TearDown();
    }
    // Runs the command in `in`, then polls frames until the download is over.
    void Run(EventInterpreter& in, std::vector<int> ints, std::vector<std::string> texts) {
        EventCommand c;
        c.intArgs = std::move(ints);
        c.intArgs.insert(c.intArgs.begin(), 260);
        c.stringArgs = std::move(texts);
        list = {c, EventCommand()};
        StartInterpreter(in, &list, -1, -1);
        FrameCommandCounter = 0;
        RunInterpreter(in);
    }
    static bool WaitIdle() {
        for (int waited = 0; waited < 20000; waited += 10) {
            PollDownload();
            if (!DownloadState.Busy) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return false;
    }
    std::vector<EventCommand> list;
};

TEST_F(FileNetTest, GetIntoAFileAndFormPostIntoAVariable) {
    Loopback server;
    ASSERT_GT(server.port, 0);
    std::remove("net/file.txt");
    EventInterpreter in;
    Run(in, {0x2, 0, 0x2}, {server.Url("/file.txt"), "net/"});
    EXPECT_EQ(in.waitDownload, 1);
    ASSERT_TRUE(WaitIdle());
    EXPECT_EQ(in.waitDownload, 0);
    EXPECT_EQ(ReadFile("net/file.txt"), "hello download");

    // A form post, its body percent-encoded, the answer into S2.
    EventInterpreter post;
    Run(post, {0x3, 3000002, 0x2 | 0x10 | 0x20 | 0x40 | 0x100}, {server.Url("/form.txt"), "", "a=1 b"});
    ASSERT_TRUE(WaitIdle());
    std::string answer = LiveVariableStore().ReadString(3000002);
    EXPECT_NE(answer.find("a=1+b"), std::string::npos) << answer;
    EXPECT_NE(answer.find("type="), std::string::npos) << answer;
}

TEST_F(FileNetTest, RefusalsAndBusyRequests) {
    Loopback server;
    ASSERT_GT(server.port, 0);
    EventInterpreter in;
    // -4 does nothing, not even the path check.
    Run(in, {0, -4, 0x2}, {server.Url("/file.txt"), "/etc/"});
    EXPECT_FALSE(DownloadState.Busy);
    EXPECT_TRUE(StateTest::Reports().empty());
    for (const char* path : {"/etc/", "../up/", "C:/x/", "\\\\host/"}) {
        StateTest::ClearReports();
        Run(in, {0, 0, 0x2}, {server.Url("/file.txt"), path});
        EXPECT_FALSE(DownloadState.Busy) << path;
        EXPECT_EQ(StateTest::Reports().size(), 1u) << path;
    }
    // A second request while one runs is reported and does not wait.
    StateTest::ClearReports();
    EventInterpreter first, second;
    Run(first, {0x3, 3000003, 0x2}, {server.Url("/slow.bin"), ""});
    ASSERT_TRUE(DownloadState.Busy);
    Run(second, {0x3, 3000004, 0x2}, {server.Url("/file.txt"), ""});
    EXPECT_EQ(second.waitDownload, 0);
    EXPECT_EQ(StateTest::Reports().size(), 1u);
    CancelDownload();
}

TEST_F(FileNetTest, DestroyedInterpreterIsDetachedFromTheWorker) {
    Loopback server;
    ASSERT_GT(server.port, 0);
    {
        auto in = std::make_unique<EventInterpreter>();
        Run(*in, {0x3, 3000005, 0x2}, {server.Url("/file.txt"), ""});
        EXPECT_EQ(in->waitDownload, 1);
    }  // destroyed while the request runs: the worker's end must not write into it (ASan)
    EXPECT_TRUE(WaitIdle());
    EXPECT_EQ(LiveVariableStore().ReadString(3000005), "hello download");
}

}  // namespace
