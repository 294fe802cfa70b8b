// Model vertex-buffer tests on the Direct3D 11 and Direct3D 9 stand-ins (offscreen GL): a device, the model system
// started on it, and reads of what a buffer holds.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <vector>

#include "Library/Main/Windows/D3D11/DxGraphicsD3D11.h"
#include "Library/Main/Windows/ReVazozD3D11/ReVazozD3D11.h"
#include "Library/Main/Windows/ReVazozD3D9/ReVazozD3D9.h"
#include "tests/library/d3d9/D3D9StateFixture.h"
#include "tests/library/model/ModelFixture.h"

namespace ModelTesting {

using namespace Win32;

// Reads the float at any byte offset of a copied buffer; memcpy avoids the alignment and aliasing
// trouble of casting the byte pointer to float*.
inline float FloatAt(const std::uint8_t* at) {
    float value;
    std::memcpy(&value, at, 4);
    return value;
}

// Each Direct3D 11 test gets a fresh device and context with the model system started on them;
// teardown stops the system and then checks that no buffer is left alive.
class ModelBuffersD3D11 : public ::testing::Test {
protected:
    void SetUp() override {
        // Device state and live counts are reset before the device is made, so counts from an
        // earlier test can't reach this one's teardown check.
        D3D11DeviceInfo = D3D11DeviceState{};
        D3D11ObjectCounts = D3D11LiveCounts{};
        ASSERT_EQ(D3D11CreateDevice(nullptr, D3D_DRIVER_TYPE_HARDWARE, nullptr, 0, nullptr, 0, D3D11_SDK_VERSION,
                                    &D3D11DeviceInfo.Device, nullptr, &D3D11DeviceInfo.Context),
                  0)
            << "the tests run with RAZOD_GL=offscreen";
        // Started only once the device exists, so the model system has a device to make its
        // buffers on.
        m_run.Start(GraphicsApi_D3D11);
    }
    void TearDown() override {
        // Stop comes first: the buffer count is expected to be 0 only after termination has
        // released the model buffers, and the context and device go last.
        m_run.Stop();
        EXPECT_EQ(D3D11ObjectCounts.Buffer, 0) << "termination released every model buffer";
        MV1_D3D11_ReleaseScratchBuffer();
        D3D11DeviceInfo.Context->Release();
        D3D11DeviceInfo.Device->Release();
        // Cleared so that nothing later reaches the released device or context through stale
        // pointers.
        D3D11DeviceInfo = D3D11DeviceState{};
    }

    // The casts assume the handle holds a record of that kind: Base takes a base handle, Model
    // takes an instance handle.
    static ModelBaseRecord* Base(int handle) { return reinterpret_cast<ModelBaseRecord*>(Handle_GetRecord(handle)); }
    static ModelRecord* Model(int handle) { return reinterpret_cast<ModelRecord*>(Handle_GetRecord(handle)); }

    // The bytes of a group's vertex or index buffer.
    static std::vector<std::uint8_t> Read(ID3D11Buffer* buffer) {
        std::vector<BYTE> bytes;
        // A failed read is recorded as a test failure instead of aborting, so callers still get a
        // vector back.
        EXPECT_TRUE(D3D11Test_ReadBufferStore(buffer, &bytes));
        return bytes;
    }
    static ModelVertexBufferD3D11* Tail(ModelVertexBuffer* group) {
        return static_cast<ModelVertexBufferD3D11*>(group->Platform);
    }
    static std::vector<std::uint8_t> Vertices(ModelVertexBuffer* group) { return Read(Tail(group)->VertexBuffer); }
    // Each index is 16 bits, so an odd trailing byte is dropped: 7 bytes give 3 indices.
    static std::vector<std::uint16_t> Indices(ModelVertexBuffer* group) {
        const std::vector<std::uint8_t> bytes = Read(Tail(group)->IndexBuffer);
        std::vector<std::uint16_t> indices(bytes.size() / 2);
        std::memcpy(indices.data(), bytes.data(), indices.size() * 2);
        return indices;
    }

    ModelBuilder Builder;

private:
    ModelSystemRun m_run;
};

// Device set-up and teardown come from D3D9StateDevice; the model system starts after that set-up
// and stops before that teardown.
class ModelBuffersD3D9 : public D3D9StateTesting::D3D9StateDevice {
protected:
    void SetUp() override {
        D3D9StateDevice::SetUp();
        m_run.Start(GraphicsApi_D3D9);
    }
    void TearDown() override {
        // Termination releases every buffer: the device's own release then finds no object left holding it.
        m_run.Stop();
        D3D9StateDevice::TearDown();
    }

    static ModelBaseRecord* Base(int handle) { return reinterpret_cast<ModelBaseRecord*>(Handle_GetRecord(handle)); }
    static ModelVertexBufferD3D9* Tail(ModelVertexBuffer* group) {
        return static_cast<ModelVertexBufferD3D9*>(group->Platform);
    }
    static std::vector<std::uint8_t> Vertices(ModelVertexBuffer* group) {
        IDirect3DVertexBuffer9* buffer = Tail(group)->VertexBuffer;
        void* data = nullptr;
        // Offset 0 and size 0 lock the whole buffer; VertexCount times VertexStride bytes are
        // copied out before Unlock, e.g. 3 vertices at stride 64 copy 192 bytes.
        EXPECT_EQ(buffer->Lock(0, 0, &data, 0), D3D_OK);
        const auto* bytes = static_cast<const std::uint8_t*>(data);
        std::vector<std::uint8_t> copy(bytes, bytes + static_cast<std::size_t>(group->VertexCount * group->VertexStride));
        buffer->Unlock();
        return copy;
    }

    ModelBuilder Builder;

private:
    ModelSystemRun m_run;
};

}  // namespace ModelTesting
