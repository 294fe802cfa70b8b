// What the Direct3D 11 stand-in's tests share: a device on the offscreen GL context that must be given back whole,
// the release of an object, and our shader code for a stage.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "Platform/Win32/d3d11/D3D11.h"
#include "Platform/Win32/d3d9/D3D9ShaderCode.h"
#include "Platform/Win32/gl/GlCore.h"

namespace D3D11Tests {

template <class T>
void Drop(T*& object) {
    if (object != nullptr) object->Release();
    object = nullptr;
}

// The code bytes of a shader of the stage with the inputs and GLSL body given.
inline std::vector<std::uint8_t> ShaderBytes(Win32::DWORD stage, const std::vector<Win32::D3D9::ShaderInput>& inputs,
                                             const std::string& body) {
    const std::vector<Win32::DWORD> words = Win32::D3D9::WriteShaderCode(stage, inputs, body);
    std::vector<std::uint8_t> bytes(words.size() * 4);
    std::memcpy(bytes.data(), words.data(), bytes.size());
    return bytes;
}

// A device and its context for each test; at the end every object made on it must have been released.
class DeviceTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_EQ(Win32::Gl::RequestedMode(), Win32::Gl::Mode::Offscreen) << "the tests run with RAZOD_GL=offscreen";
        ASSERT_EQ(Win32::D3D11CreateDevice(nullptr, Win32::D3D_DRIVER_TYPE_HARDWARE, nullptr, 0, nullptr, 0,
                                           Win32::D3D11_SDK_VERSION, &device, nullptr, &context),
                  Win32::S_OK);
    }
    void TearDown() override {
        if (context != nullptr) context->ClearState();
        Drop(context);
        if (device != nullptr) {
            EXPECT_EQ(device->Release(), 0u) << "every object was given back";
        }
    }

    Win32::ID3D11Device* device = nullptr;
    Win32::ID3D11DeviceContext* context = nullptr;
};

}  // namespace D3D11Tests
