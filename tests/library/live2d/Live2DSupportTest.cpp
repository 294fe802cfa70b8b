// Tests of Live2D start-up and shutdown with a core library of our own registered under the outside one's name.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Library/Main/DxGraphics.h"
#include "Library/Main/DxHandle.h"
#include "Library/Main/DxLive2DCubism4.h"
#include "Library/Main/VaDAzavIdid.h"
#include "Library/Main/VeVovori.h"
#include "Library/Main/Windows/DxWinAPI.h"
#include "Platform/Win32/kernel/Kernel32.h"
#include "Platform/Win32/kernel/Modules.h"
#include "tests/common/LogCapture.h"

using namespace RaZod;

namespace {

// The test library is registered under this name, and the tests use it to hide the library and
// count its loads. LoadedLine and AbsentLine spell the same name out, so a change here must be
// made there as well.
constexpr const char* CoreName = "Live2DCubismCore.dll";

// The test core library: every entry point the support looks up; none is ever called.
int CoreEntry() { return 0; }
// Every export resolves to the one function CoreEntry. The tests only check whether an entry point
// is null or not, so one shared address is enough for every name.
#define CORE_EXPORT(name) ::Win32::ExportEntry{name, reinterpret_cast<void*>(&CoreEntry)}
// This is a namespace-scope object, so it is constructed before any test runs. The missing-entry
// test hides csmGetVersion, csmGetLatestMocVersion, csmInitializeModelInPlace, csmReadCanvasInfo
// and csmResetDrawableDynamicFlags, so those names must stay in this list.
const Win32::ModuleExports s_testCore(CoreName, {
    CORE_EXPORT("csmGetVersion"), CORE_EXPORT("csmGetLatestMocVersion"), CORE_EXPORT("csmGetMocVersion"),
    CORE_EXPORT("csmGetLogFunction"), CORE_EXPORT("csmSetLogFunction"), CORE_EXPORT("csmReviveMocInPlace"),
    CORE_EXPORT("csmGetSizeofModel"), CORE_EXPORT("csmInitializeModelInPlace"), CORE_EXPORT("csmUpdateModel"),
    CORE_EXPORT("csmReadCanvasInfo"), CORE_EXPORT("csmGetParameterCount"), CORE_EXPORT("csmGetParameterIds"),
    CORE_EXPORT("csmGetParameterMinimumValues"), CORE_EXPORT("csmGetParameterMaximumValues"),
    CORE_EXPORT("csmGetParameterDefaultValues"), CORE_EXPORT("csmGetParameterValues"),
    CORE_EXPORT("csmGetPartCount"), CORE_EXPORT("csmGetPartIds"), CORE_EXPORT("csmGetPartOpacities"),
    CORE_EXPORT("csmGetPartParentPartIndices"), CORE_EXPORT("csmGetDrawableCount"),
    CORE_EXPORT("csmGetDrawableIds"), CORE_EXPORT("csmGetDrawableConstantFlags"),
    CORE_EXPORT("csmGetDrawableDynamicFlags"), CORE_EXPORT("csmGetDrawableTextureIndices"),
    CORE_EXPORT("csmGetDrawableDrawOrders"), CORE_EXPORT("csmGetDrawableRenderOrders"),
    CORE_EXPORT("csmGetDrawableOpacities"), CORE_EXPORT("csmGetDrawableMaskCounts"),
    CORE_EXPORT("csmGetDrawableMasks"), CORE_EXPORT("csmGetDrawableVertexCounts"),
    CORE_EXPORT("csmGetDrawableVertexPositions"), CORE_EXPORT("csmGetDrawableVertexUvs"),
    CORE_EXPORT("csmGetDrawableIndexCounts"), CORE_EXPORT("csmGetDrawableIndices"),
    CORE_EXPORT("csmResetDrawableDynamicFlags"),
});

using TestSupport::CaptureLog;
using TestSupport::CountInLog;

// The log ends its lines with CR LF.
const std::u16string LoadedLine = u"Live2DCubismCore.dll の読み込みに成功しました\r\n";
// CountInLog matches the whole line, including the CR LF, so a count of 1 means exactly one
// complete line of this text was logged.
const std::u16string AbsentLine = u"Live2DCubismCore.dll の読み込みに失敗しました\r\n";

// A framework object that counts its destructions.
int g_destroyed = 0;
// The model test stores these objects in Framework and RendererObject. The number of destructions
// in g_destroyed then shows how many of them the support released.
class CountedObject : public D_csmFrameworkObject {
public:
    // This overrides the base destructor, so deleting through a D_csmFrameworkObject pointer
    // reaches it, and releases done by the support are counted too.
    ~CountedObject() override { ++g_destroyed; }
};

// This program's main thread is the library's main thread.
class MainThreadEnvironment : public ::testing::Environment {
public:
    // Runs once, before any test.
    void SetUp() override {
        // The log hook is set before ASyncLoad_Initialize runs, so anything logged from then on
        // reaches CaptureLog.
        WinAPI_EnsureLoaded();
        Win32::Stub_SetDebugOutputHook(CaptureLog);
        // Passing the id of the current thread makes the thread that runs the tests the library's
        // main thread. A non-zero result stops the set-up.
        ASSERT_EQ(ASyncLoad_Initialize(System_GetCurrentThreadId()), 0);
    }
    // Undoes SetUp in reverse order: asynchronous loading ends while the log hook is still set,
    // then the hook is removed.
    void TearDown() override {
        ASyncLoad_Terminate();
        Win32::Stub_SetDebugOutputHook(nullptr);
    }
};
// AddGlobalTestEnvironment takes ownership of the environment. Because the result initialises a
// namespace-scope constant, registration happens before the tests start.
const auto* const g_environment = ::testing::AddGlobalTestEnvironment(new MainThreadEnvironment);

class Live2DSupport : public ::testing::Test {
protected:
    // Before each test: module controls left by earlier tests are cleared, D3D9 becomes the
    // default back end, and the captured log is emptied so that CountInLog sees only this test's
    // lines.
    void SetUp() override {
        Win32::Stub_ResetModuleControls();
        GraphicsSys.GraphicsApiType = GraphicsApi_D3D9;
        TestSupport::ClearCapturedLog();
        // TearDown compares the allocation count against this starting value.
        allocations_ = Memory_GetAllocCount();
    }
    // Every test ends with a Live2D_Terminate, so a test may leave Live2D running. After it, the
    // core library must have no loads left and the allocation count must be back to its start, so
    // each test has to release everything its start-ups made.
    void TearDown() override {
        EXPECT_EQ(Live2D_Terminate(), 0);
        GraphicsSys.GraphicsApiType = GraphicsApi_Software;
        Win32::Stub_ResetModuleControls();
        EXPECT_EQ(Win32::Stub_GetModuleLoadCount(CoreName), 0);
        EXPECT_EQ(Memory_GetAllocCount(), allocations_) << "everything made is released again";
    }
    // After a failed start-up nothing is left of Live2D.
    static void ExpectAllReleased() {
        // One check for each thing a start-up sets up: the flag, the model handle type, the
        // library and its load count, every entry point, the shared JSON values, the id table, the
        // shader pack memory and the archive image. A failed start-up must undo whatever it had
        // already done.
        EXPECT_EQ(Live2DSys.InitializedFlag, 0);
        EXPECT_EQ(HandleManageArray[HandleType_Live2DModel].InitializeFlag, 0);
        EXPECT_EQ(Live2DSys.CoreLibrary, nullptr);
        EXPECT_EQ(Win32::Stub_GetModuleLoadCount(CoreName), 0);
        for (Win32::FARPROC entry : Live2DSys.EntryPoints) EXPECT_EQ(entry, nullptr);
        // Only TrueValue and ErrorValue are checked here. The start-up test checks NullValue,
        // which must be non-null while Live2D runs.
        EXPECT_EQ(D_JsonValue::TrueValue, nullptr);
        EXPECT_EQ(D_JsonValue::ErrorValue, nullptr);
        EXPECT_EQ(Live2DSys.IdTable, nullptr);
        EXPECT_EQ(Live2DSys.ShaderPackMemory, nullptr);
        EXPECT_EQ(Archive_GetMemoryImage(&Live2DSys.ShaderArchive), nullptr);
    }
    // The allocation count at SetUp.
    int allocations_ = 0;
};

// With the module hidden the load fails: start-up returns -1 and logs AbsentLine once and
// LoadedLine never.
TEST_F(Live2DSupport, WithoutTheCoreLibraryStartUpLogsItsAbsence) {
    Win32::Stub_HideModule(CoreName, true);
    EXPECT_EQ(Live2D_Initialize(), -1);
    EXPECT_EQ(CountInLog(AbsentLine), 1);
    EXPECT_EQ(CountInLog(LoadedLine), 0);
    ExpectAllReleased();
}

// Each back end gets a full start-up and shutdown. The two LoadedLine entries counted after the
// loop show that each round loaded the library once.
TEST_F(Live2DSupport, StartsOnEitherDirect3DBackEnd) {
    for (int api : {GraphicsApi_D3D9, GraphicsApi_D3D11}) {
        GraphicsSys.GraphicsApiType = api;
        // Adding api to the message names the back end that failed.
        ASSERT_EQ(Live2D_Initialize(), 0) << api;
        EXPECT_EQ(Live2DSys.InitializedFlag, 1);
        EXPECT_NE(Archive_GetMemoryImage(&Live2DSys.ShaderArchive), nullptr) << "the shader archive is open";
        EXPECT_EQ(HandleManageArray[HandleType_Live2DModel].InitializeFlag, 1);
        // The model handle type is registered with Live2DModelMaxCount as its limit.
        EXPECT_EQ(HandleManageArray[HandleType_Live2DModel].MaxCount, Live2DModelMaxCount);
        EXPECT_NE(D_JsonValue::NullValue, nullptr);
        ASSERT_NE(Live2DSys.IdTable, nullptr);
        EXPECT_EQ(Live2DSys.IdTable->Count, 0);
        for (Win32::FARPROC entry : Live2DSys.EntryPoints) EXPECT_NE(entry, nullptr);

        // A second start loads nothing again.
        EXPECT_EQ(Live2D_Initialize(), 0);
        // The load count stays at 1, so a second Live2D_Initialize while running returns 0 without
        // loading the library again.
        EXPECT_EQ(Win32::Stub_GetModuleLoadCount(CoreName), 1);
        // A single terminate after two start-ups releases everything, so start-ups are not counted
        // in pairs.
        EXPECT_EQ(Live2D_Terminate(), 0);
        ExpectAllReleased();
    }
    EXPECT_EQ(CountInLog(LoadedLine), 2);
    EXPECT_EQ(CountInLog(AbsentLine), 0);
    // Each back end has its own Base64 flag, and each is set by that back end's start-up.
    EXPECT_EQ(Live2DSys.Base64DoneD3D9, 1);
    EXPECT_EQ(Live2DSys.Base64DoneD3D11, 1);
}

TEST_F(Live2DSupport, ALaterStartUpUnpacksTheDecodedTextAgain) {
    // The text is Base64-decoded once; later start-ups read the decoded bytes (a second decoding would spoil
    // them and the archive would not open).
    for (int round = 0; round < 3; ++round) {
        // The archive has to open on all three rounds, which only works if the text is decoded
        // exactly once.
        ASSERT_EQ(Live2D_Initialize(), 0) << round;
        EXPECT_NE(Archive_GetMemoryImage(&Live2DSys.ShaderArchive), nullptr);
        Live2D_Terminate();
    }
    // A failed start-up in between (the core library gone) changes nothing of that.
    Win32::Stub_HideModule(CoreName, true);
    // The failed start-up in between must leave the decoded state alone; the start after it still
    // opens the archive.
    EXPECT_EQ(Live2D_Initialize(), -1);
    Win32::Stub_HideModule(CoreName, false);
    EXPECT_EQ(Live2D_Initialize(), 0);
    EXPECT_NE(Archive_GetMemoryImage(&Live2DSys.ShaderArchive), nullptr);
}

// LoadedLine is logged once, so the library loads before the back end is rejected. The -1 result
// must still unload it and release the rest.
TEST_F(Live2DSupport, OnTheSoftwareRendererTheCoreLoadsAndStartUpFails) {
    GraphicsSys.GraphicsApiType = GraphicsApi_Software;
    EXPECT_EQ(Live2D_Initialize(), -1);
    EXPECT_EQ(CountInLog(LoadedLine), 1);
    ExpectAllReleased();
}

// Each case hides entries and expects exactly one error line, compared whole. The name carries a
// leading underscore and an @ suffix, followed by a different number of tabs (1, 5, 2 or 4), so
// the tabs are part of what is checked.
TEST_F(Live2DSupport, AMissingEntryPointIsLoggedWithItsTabs) {
    struct Case {
        std::vector<const char*> hidden;
        std::u16string line;  // the one error line logged
        // Text that must not appear, or empty for no check. In the second case both csmGetVersion
        // and csmGetLatestMocVersion are hidden, but only csmGetVersion is reported: the look-up
        // stops at the first entry missing.
        std::u16string absent;
    };
    const Case cases[] = {
        {{"csmResetDrawableDynamicFlags"},
         u"Error : Live2D API _csmResetDrawableDynamicFlags@4\tを取得できませんでした\r\n", u""},
        {{"csmGetVersion", "csmGetLatestMocVersion"},
         u"Error : Live2D API _csmGetVersion@0\t\t\t\t\tを取得できませんでした\r\n", u"csmGetLatestMocVersion"},
        {{"csmInitializeModelInPlace"},
         u"Error : Live2D API _csmInitializeModelInPlace@12\t\tを取得できませんでした\r\n", u""},
        {{"csmReadCanvasInfo"}, u"Error : Live2D API _csmReadCanvasInfo@16\t\t\t\tを取得できませんでした\r\n", u""},
    };
    for (const Case& c : cases) {
        // The log is cleared per case, so the two counts refer to this case alone.
        TestSupport::ClearCapturedLog();
        for (const char* name : c.hidden) Win32::Stub_HideFunction(CoreName, name, true);
        EXPECT_EQ(Live2D_Initialize(), -1);
        EXPECT_EQ(CountInLog(c.line), 1) << c.hidden[0];
        EXPECT_EQ(CountInLog(u"Error : Live2D API"), 1) << c.hidden[0] << ": only the first missing one";
        if (!c.absent.empty()) {
            EXPECT_EQ(CountInLog(c.absent), 0);
        }
        ExpectAllReleased();
        // Without this reset the hidden entries would pile up, and a later case would report an
        // entry hidden by an earlier one.
        Win32::Stub_ResetModuleControls();
    }
}

// Terminating twice without a start-up returns 0 both times. Live2D_DeleteAllModels fails because
// only a start-up registers the model handle type.
TEST_F(Live2DSupport, TerminateInAnyState) {
    EXPECT_EQ(Live2D_Terminate(), 0);
    EXPECT_EQ(Live2D_Terminate(), 0);
    EXPECT_EQ(Live2D_DeleteAllModels(), -1) << "the type is not registered";
    ExpectAllReleased();
}

TEST_F(Live2DSupport, ModelHandlesAndRendererObjectsAreReleased) {
    ASSERT_EQ(Live2D_Initialize(), 0);
    g_destroyed = 0;
    const int first = Handle_Add(HandleType_Live2DModel, 0, -1);
    ASSERT_GE(first, 0);
    auto* model = reinterpret_cast<Live2DModelRecord*>(Handle_GetRecord(first));
    ASSERT_NE(model, nullptr);
    // A new model record starts with null pointers, both scales at 1.0, Value1 at 0 and Value2 at
    // -1.
    EXPECT_EQ(model->Pointer1, nullptr);
    EXPECT_EQ(model->Pointer2, nullptr);
    EXPECT_EQ(model->Scale1, 1.0f);
    EXPECT_EQ(model->Scale2, 1.0f);
    EXPECT_EQ(model->Value1, 0);
    EXPECT_EQ(model->Value2, -1);
    model->Framework = D_csmNew<CountedObject>(__LINE__);
    // Deleting the handle destroys its Framework object, so the count reaches 1.
    EXPECT_EQ(Handle_Delete(first, 0, 0), 0);
    EXPECT_EQ(g_destroyed, 1);

    // What is left at shutdown goes with it: models, the renderer's state store and its second object.
    const int second = Handle_Add(HandleType_Live2DModel, 0, -1);
    // This second model is left undeleted; Live2D_Terminate has to release it.
    reinterpret_cast<Live2DModelRecord*>(Handle_GetRecord(second))->Framework = D_csmNew<CountedObject>(__LINE__);
    Live2DSys.RendererObject = D_csmNew<CountedObject>(__LINE__);
    // A store with a four-slot array and one entry in use; terminate must free both the array and
    // the store.
    Live2DSys.RenderStateStore = D_csmNew<D_CubismRenderState_RaZod>(__LINE__);
    auto& states = Live2DSys.RenderStateStore->States;
    states.Array = static_cast<D_CubismRenderState_RaZod::Stored*>(
        D_csmAlloc(4 * sizeof(D_CubismRenderState_RaZod::Stored), __LINE__));
    states.Capacity = 4;
    states.Count = 1;
    // And identifiers in the table.
    Live2DSys.IdTable->Slots[0] = D_csmNew<D_csmString>(__LINE__, "ParamAngleX");
    Live2DSys.IdTable->Slots[1] = D_csmNew<D_csmString>(__LINE__, std::string(80, 'p').c_str());
    Live2DSys.IdTable->Count = 2;
    EXPECT_EQ(Live2D_Terminate(), 0);
    // The count of 3 is the first deletion plus this model's Framework and RendererObject. The
    // render state store is not a CountedObject, so it does not add to the count.
    EXPECT_EQ(g_destroyed, 3);
    EXPECT_EQ(Live2DSys.RendererObject, nullptr);
    EXPECT_EQ(Live2DSys.RenderStateStore, nullptr);
    ExpectAllReleased();
}

// This test needs no start-up, so it does not use the fixture. It checks its own allocation count
// instead.
TEST(Live2DIdTable, CreatedEmptyAndReleasedWithItsStrings) {
    const int before = Memory_GetAllocCount();
    Live2DIdTable* table = Live2D_CreateIdTable();
    ASSERT_NE(table, nullptr);
    EXPECT_EQ(table->Count, 0);
    EXPECT_EQ(table->Slots[0], nullptr);
    EXPECT_EQ(table->Slots[Live2DIdTableSize - 1], nullptr);
    table->Slots[0] = D_csmNew<D_csmString>(__LINE__, "PartArmA");
    table->Slots[2] = D_csmNew<D_csmString>(__LINE__, "PartArmB");  // slot 1 stays empty
    // Count is 3 while slot 1 stays null, so the release must skip null slots inside the counted
    // range.
    table->Count = 3;
    Live2D_ReleaseIdTable(table);
    // Releasing a null table does nothing, and the allocation count returns to its starting value.
    Live2D_ReleaseIdTable(nullptr);
    EXPECT_EQ(Memory_GetAllocCount(), before);
}

}  // namespace
