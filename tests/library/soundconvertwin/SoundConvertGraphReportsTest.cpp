// MP3 through a filter graph when something fails: each refusal says why in the log and leaves nothing behind,
// and a conversion that is still running when the program ends gives up.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <optional>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "Library/Main/DxSystem.h"
#include "Library/Main/VeVovori.h"
#include "Library/Main/Windows/DxSoundConvertWin.h"
#include "Library/Main/Windows/DxWinAPI.h"
#include "Library/Main/Windows/DxWindow.h"
#include "Platform/Win32/kernel/Kernel32.h"
#include "Platform/Win32/kernel/TextUtf.h"
#include "Platform/Win32/media/DirectShowBase.h"
#include "Platform/Win32/user/User32.h"
#include "tests/common/ExhaustedHeap.h"
#include "tests/common/LogCapture.h"
#include "tests/common/PrivateRuntimeFolder.h"
#include "tests/common/SystemFunctionOverride.h"
#include "tests/library/soundconvert/SoundConvertFixture.h"
#include "tools/sound/CompressedWriter.h"

using namespace SoundConvertTest;
using namespace RaZod;
using namespace Win32;

namespace {

// Every skip flag except the MP3 graph one is set, so each open goes through the filter graph
// alone.
constexpr int kOnlyGraph = ~SoundConvertSkip_Mp3Graph;

// One injected failure per case, each matching a step of building, running or waiting on the
// graph.
enum class Fault {
    None,
    NoNullRenderer,
    NoGraph,
    GrabberNotAdded,
    ReaderNotAdded,
    RenderFails,
    NullRendererNotAdded,
    NotReplaced,
    NoMediaFilter,
    NoMediaControl,
    NoMediaEvent,
    Aborts,
    NeverEnds,
    ImageCannotGrow,
};

using TestSupport::ExhaustedHeap;

// The waits and stops are atomic because another thread polls the wait count while the conversion
// runs.
struct FakeState {
    Fault Active = Fault::None;
    std::atomic<int> Waits{0};
    std::atomic<int> Stops{0};
    ExhaustedHeap* Exhausted = nullptr;  // made when the graph runs (ImageCannotGrow)
};
// The proxies read the active fault from this global; FakeCoCreateInstance and
// GraphProxy::QueryInterface create them without any context from the test.
FakeState g_fake;

// Wraps the real IMediaEvent and owns one reference to it; its QueryInterface hands out nothing.
class EventProxy final : public IMediaEvent {
public:
    explicit EventProxy(IMediaEvent* real) : m_real(real) {}
    HRESULT QueryInterface(REFIID, void** out) override {
        *out = nullptr;
        return E_NOINTERFACE;
    }
    ULONG AddRef() override { return ++m_count; }
    // The count starts at 1 for the caller who received the proxy; at zero the proxy releases the
    // real interface and deletes itself.
    ULONG Release() override {
        const ULONG left = --m_count;
        if (left == 0) {
            m_real->Release();
            delete this;
        }
        return left;
    }
    // Under Aborts the wait succeeds but reports EC_ERRORABORT as the completion code. Under
    // NeverEnds each call counts a wait, sleeps 10 ms and returns E_ABORT, the value
    // WaitForCompletion returns when its timeout runs out.
    HRESULT WaitForCompletion(LONG timeout, LONG* code) override {
        if (g_fake.Active == Fault::Aborts) {
            *code = EC_ERRORABORT;
            return S_OK;
        }
        if (g_fake.Active == Fault::NeverEnds) {
            // A conversion far longer than any test waits for.
            ++g_fake.Waits;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
            return E_ABORT;
        }
        return m_real->WaitForCompletion(timeout, code);
    }

private:
    IMediaEvent* m_real;
    std::atomic<ULONG> m_count{1};
};

// Wraps the real IMediaControl: it counts Stop calls, and under ImageCannotGrow it exhausts the
// heap once Run is called.
class ControlProxy final : public IMediaControl {
public:
    explicit ControlProxy(IMediaControl* real) : m_real(real) {}
    HRESULT QueryInterface(REFIID, void** out) override {
        *out = nullptr;
        return E_NOINTERFACE;
    }
    ULONG AddRef() override { return ++m_count; }
    ULONG Release() override {
        const ULONG left = --m_count;
        if (left == 0) {
            m_real->Release();
            delete this;
        }
        return left;
    }
    HRESULT Run() override {
        // The PCM image exists by now; whatever it grows into cannot be had.
        if (g_fake.Active == Fault::ImageCannotGrow) g_fake.Exhausted = new ExhaustedHeap(1024 * 1024);
        return m_real->Run();
    }
    HRESULT Pause() override { return m_real->Pause(); }
    // The tests use this count to check that a graph which ran was stopped.
    HRESULT Stop() override {
        ++g_fake.Stops;
        return m_real->Stop();
    }
    HRESULT GetState(LONG timeout, FILTER_STATE* state) override { return m_real->GetState(timeout, state); }

private:
    IMediaControl* m_real;
    std::atomic<ULONG> m_count{1};
};

// The system's graph, failing where the fault says.
class GraphProxy final : public IGraphBuilder {
public:
    explicit GraphProxy(IGraphBuilder* real) : m_real(real) {}
    // IMediaControl and IMediaEvent come back wrapped in proxies that take over the real
    // reference; IMediaFilter is refused under its fault; every other interface goes to the real
    // graph.
    HRESULT QueryInterface(REFIID id, void** out) override {
        *out = nullptr;
        if (IsEqualGUID(id, IID_IMediaFilter) && g_fake.Active == Fault::NoMediaFilter) return E_NOINTERFACE;
        if (IsEqualGUID(id, IID_IMediaControl)) {
            if (g_fake.Active == Fault::NoMediaControl) return E_NOINTERFACE;
            IMediaControl* real = nullptr;
            const HRESULT hr = m_real->QueryInterface(id, reinterpret_cast<void**>(&real));
            if (hr >= 0) *out = static_cast<IMediaControl*>(new ControlProxy(real));
            return hr;
        }
        if (IsEqualGUID(id, IID_IMediaEvent)) {
            if (g_fake.Active == Fault::NoMediaEvent) return E_NOINTERFACE;
            IMediaEvent* real = nullptr;
            const HRESULT hr = m_real->QueryInterface(id, reinterpret_cast<void**>(&real));
            if (hr >= 0) *out = static_cast<IMediaEvent*>(new EventProxy(real));
            return hr;
        }
        return m_real->QueryInterface(id, out);
    }
    ULONG AddRef() override { return ++m_count; }
    ULONG Release() override {
        const ULONG left = --m_count;
        if (left == 0) {
            m_real->Release();
            delete this;
        }
        return left;
    }
    // The fault picks the filter by the name the code under test gives it when adding it to the
    // graph.
    HRESULT AddFilter(IBaseFilter* filter, LPCWSTR name) override {
        const std::u16string n = name;
        if ((n == u"SampleGrabber" && g_fake.Active == Fault::GrabberNotAdded) ||
            (n == u"MemFile" && g_fake.Active == Fault::ReaderNotAdded) ||
            (n == u"File Renderer" && g_fake.Active == Fault::NullRendererNotAdded))
            return E_FAIL;
        return m_real->AddFilter(filter, name);
    }
    HRESULT EnumFilters(IEnumFilters** filters) override { return m_real->EnumFilters(filters); }
    HRESULT Disconnect(IPin* pin) override { return m_real->Disconnect(pin); }
    // Under NotReplaced every Connect fails.
    HRESULT Connect(IPin* out, IPin* in) override {
        return g_fake.Active == Fault::NotReplaced ? E_FAIL : m_real->Connect(out, in);
    }
    HRESULT Render(IPin* pin) override { return g_fake.Active == Fault::RenderFails ? E_FAIL : m_real->Render(pin); }
    // The proxy does not support RenderFile and returns E_NOTIMPL.
    HRESULT RenderFile(LPCWSTR, LPCWSTR) override { return E_NOTIMPL; }

private:
    IGraphBuilder* m_real;
    std::atomic<ULONG> m_count{1};
};

// Stands in for CoCreateInstance. Under NoNullRenderer or NoGraph it refuses that class as not
// registered; otherwise it creates the real object and wraps a filter graph in a GraphProxy, which
// takes over the real reference.
HRESULT FakeCoCreateInstance(REFCLSID classId, void* outer, DWORD context, REFIID id, void** out) {
    if ((IsEqualGUID(classId, CLSID_NullRenderer) && g_fake.Active == Fault::NoNullRenderer) ||
        (IsEqualGUID(classId, CLSID_FilterGraph) && g_fake.Active == Fault::NoGraph)) {
        *out = nullptr;
        return REGDB_E_CLASSNOTREG;
    }
    const HRESULT hr = CoCreateInstance(classId, outer, context, id, out);
    // hr >= 0 is the COM success test.
    if (hr >= 0 && IsEqualGUID(classId, CLSID_FilterGraph))
        *out = static_cast<IGraphBuilder*>(new GraphProxy(static_cast<IGraphBuilder*>(*out)));
    return hr;
}

// The captured log in UTF-8, for failure messages.
std::string LogText() {
    TestSupport::CapturedLog& log = TestSupport::TheCapturedLog();
    // The log text is copied out under the log's own lock.
    std::lock_guard<std::mutex> guard(log.Lock);
    return Win32::Utf16ToUtf8(log.Text.data(), log.Text.size());
}

class GraphReports : public ::testing::Test {
protected:
    // Starts the system, clears the log, sends debug output into the capture, puts the fake
    // CoCreateInstance in place and clears the fault state.
    void SetUp() override {
        ASSERT_EQ(StartSoundConversionSystem(), 0);
        TestSupport::ClearCapturedLog();
        Stub_SetDebugOutputHook(TestSupport::CaptureLog);
        // One entry of the system function table, for this test only.
        m_fakeCom.emplace(SYSTEM_STAND_IN(CoCreateInstance, &FakeCoCreateInstance));
        g_fake.Active = Fault::None;
        g_fake.Waits = 0;
        g_fake.Stops = 0;
    }
    void TearDown() override {
        // The override goes first, before the conversion system ends.
        m_fakeCom.reset();
        Stub_SetDebugOutputHook(nullptr);
        g_fake.Active = Fault::None;
        EndSoundConversionSystem();
    }

    // A stereo tone at half amplitude, encoded at 128 kbit/s.
    static Bytes Mp3(double seconds) { return SoundTools::EncodeMp3Frames(SoundTools::Tone(440, seconds, 44100, 2, 0.5), 128); }

    // Opens `image` on the graph path alone: refused, with `message` once in the log and every allocation given
    // back.
    static void ExpectRefusal(const Bytes& image, const char16_t* message) {
        TestSupport::ClearCapturedLog();
        // Allocations held by an exhausted heap do not count, because that heap is deleted before
        // the final comparison.
        const int allocations = Memory_GetAllocCount() - (g_fake.Exhausted != nullptr ? g_fake.Exhausted->Held() : 0);
        {
            OpenSound s(image, kOnlyGraph);
            EXPECT_FALSE(s.Ok());
            // The handle must not be left initialised after the refusal.
            EXPECT_EQ(s->InitializeFlag, 0);
        }
        delete g_fake.Exhausted;
        g_fake.Exhausted = nullptr;
        EXPECT_EQ(TestSupport::CountInLog(message), 1) << LogText();
        EXPECT_EQ(Memory_GetAllocCount(), allocations);
    }

private:
    // Optional, so that SetUp can emplace the override and TearDown can drop it.
    std::optional<TestSupport::SystemFunctionOverride> m_fakeCom;
};

TEST_F(GraphReports, EachFailureOfTheGraphIsLoggedAndRefused) {
    const Bytes image = Mp3(2.0);
    const struct {
        Fault Which;
        const char16_t* Message;
    } cases[] = {
        {Fault::NoNullRenderer, u"MP3変換用 NullRender の作成に失敗しました"},
        {Fault::NoGraph, u"MP3変換用 IGraphBuilder の作成に失敗しました"},
        {Fault::GrabberNotAdded, u"サンプルグラバフィルタのグラフへの追加に失敗しました"},
        {Fault::ReaderNotAdded, u"メモリファイルフィルタのグラフへの追加に失敗しました"},
        {Fault::RenderFails, u"グラフの構築に失敗しました"},
        {Fault::NullRendererNotAdded, u"ヌルレンダラーフィルタのグラフへの追加に失敗しました"},
        {Fault::NotReplaced, u"既存レンダラーをNullレンダラーと交換する処理が失敗しました"},
        {Fault::NoMediaFilter, u"IMediaFilter の取得に失敗しました"},
        {Fault::NoMediaControl, u"IMediaControl の取得に失敗しました"},
        {Fault::NoMediaEvent, u"IMediaEvent の取得に失敗しました"},
        {Fault::Aborts, u"MP3変換の途中でエラーが発生しました"},
        {Fault::ImageCannotGrow, u"PCMデータを格納するメモリ領域の再確保に失敗しました"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.Which));
        g_fake.Active = c.Which;
        // Stops are reset for each case, so the check below sees only that case's graph.
        g_fake.Stops = 0;
        ExpectRefusal(image, c.Message);
        // A graph that ran is stopped before its image goes.
        if (c.Which == Fault::Aborts || c.Which == Fault::ImageCannotGrow) {
            EXPECT_GE(g_fake.Stops.load(), 1);
        }
    }
    // And after all of them the same file converts.
    g_fake.Active = Fault::None;
    OpenSound s(image, kOnlyGraph);
    EXPECT_TRUE(s.Ok());
}

TEST_F(GraphReports, InputThatIsNoMp3AndAnImageThatCannotBeHadAreLogged) {
    Bytes text(4000);
    // 4000 bytes that repeat a 19-character text.
    for (std::size_t i = 0; i < text.size(); ++i) text[i] = static_cast<std::uint8_t>("not a sound at all "[i % 19]);
    ExpectRefusal(text, u"グラフの構築に失敗しました");
    // A 32 kB file needs a 320 kB image at once: none can be had.
    const Bytes image = Mp3(2.0);
    ASSERT_LT(image.size(), 64u * 1024);
    void* small = DXALLOC(16);  // the copy of the file comes from the small blocks' heap, which must exist
    // Its held allocations are subtracted in ExpectRefusal and given back there.
    g_fake.Exhausted = new ExhaustedHeap(256 * 1024);
    ExpectRefusal(image, u"PCMデータを格納するメモリ領域の確保に失敗しました");
    DXFREE(small);
}

// A conversion on a thread other than the window's: an end asked for meanwhile ends its wait.
TEST_F(GraphReports, AnEndAskedForDuringALongConversionEndsIt) {
    g_fake.Active = Fault::NeverEnds;
    // Once three waits have passed, or after 60 s at most, this thread asks the program to end
    // while the conversion is still waiting.
    std::thread asker([] {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (g_fake.Waits.load() < 3 && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        System_RequestEnd();
    });
    // The refusal must carry the message for an end during the conversion, and carry it exactly
    // once.
    ExpectRefusal(Mp3(2.0), u"MP3変換の途中でソフトが終了しました");
    asker.join();
    EXPECT_GE(g_fake.Waits.load(), 3);
    EXPECT_GE(g_fake.Stops.load(), 1);
    // The end request is cleared so that later tests start without it.
    System_ClearEndRequest();
}

// On the window's thread the wait keeps the window answering: its close is handled meanwhile and ends the
// conversion.
TEST_F(GraphReports, ClosingTheWindowDuringALongConversionEndsIt) {
    TestSupport::UsePrivateRuntimeFolder();
    setenv("RAZOD_JOYPADS", "virtual", 1);
    SetRunWhileInactiveFlag(1);
    // The library is initialised so that a main window exists, whose thread is this one.
    ASSERT_EQ(InitializeLibrary(), 0);
    const HWND window = GetMainWindowHandle();
    ASSERT_NE(window, nullptr);
    g_fake.Active = Fault::NeverEnds;
    // Once three waits have passed, or after 60 s at most, this thread posts a close to the
    // window.
    std::thread closer([window] {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (g_fake.Waits.load() < 3 && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        PostMessageW(window, WM_CLOSE, 0, 0);
    });
    // The open runs on the window's thread, so the WM_CLOSE can only be handled inside the graph
    // wait.
    OpenSound s(Mp3(2.0), kOnlyGraph);
    closer.join();
    EXPECT_FALSE(s.Ok());
    EXPECT_EQ(TestSupport::CountInLog(u"MP3変換の途中でソフトが終了しました"), 1);
    EXPECT_EQ(TestSupport::CountInLog(u"ウインドウを閉じようとしています"), 1);
    // Handling the close set the library's quit flag.
    EXPECT_EQ(WindowData.QuitFlag, 1);
    EXPECT_EQ(TerminateLibrary(), 0);
    System_ClearEndRequest();
}

}  // namespace
