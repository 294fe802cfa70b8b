// An ASIO driver over SDL2 audio: registered in the registry under "software\asio" and created by its class id.
//
// The driver's key (HKEY_LOCAL_MACHINE "software\asio\SDL Audio") names its class id and description; the class
// id's "InprocServer32" key names the running program itself as the driver's file, since the driver lives in
// it. CoCreateInstance of the class id, asked for the class id as interface, gives an IASIO. It offers two
// output channels, buffer sizes 64..2048 (preferred 512) and rates 8000..192000 Hz (44100 until set).
// createBuffers gives each channel two halves; start opens an SDL output device at the rate, and SDL's
// callback asks the host for each next half through bufferSwitch (on SDL's thread) and interleaves the two
// channels into the device. stop closes the device: no callback runs after it returns.
//
// The "no sound card" form: with RAZOD_AUDIO=null, or when SDL opens no device, start answers ASE_NotPresent.
#pragma once

#include <cstdint>

#include "Platform/Win32/shell/Com.h"
#include "Platform/Win32/WinTypes.h"

namespace Win32 {

using ASIOBool = std::int32_t;
using ASIOError = std::int32_t;
using ASIOSampleRate = double;
using ASIOSampleType = std::int32_t;

constexpr ASIOBool ASIOFalse = 0;
constexpr ASIOBool ASIOTrue = 1;
constexpr ASIOError ASE_OK = 0;
constexpr ASIOError ASE_NotPresent = -1000;
constexpr ASIOError ASE_HWMalfunction = -999;
constexpr ASIOError ASE_InvalidParameter = -998;
constexpr ASIOError ASE_InvalidMode = -997;
constexpr ASIOError ASE_NoClock = -995;
constexpr ASIOError ASE_NoMemory = -994;

constexpr ASIOSampleType ASIOSTInt16LSB = 16;
constexpr ASIOSampleType ASIOSTInt32LSB = 18;
constexpr ASIOSampleType ASIOSTFloat32LSB = 19;

struct ASIOBufferInfo {
    ASIOBool isInput;
    std::int32_t channelNum;
    void* buffers[2];
};

struct ASIOChannelInfo {
    std::int32_t channel;
    ASIOBool isInput;
    ASIOBool isActive;
    std::int32_t channelGroup;
    ASIOSampleType type;
    char name[32];
};

struct ASIOTime;

struct ASIOCallbacks {
    void (*bufferSwitch)(std::int32_t doubleBufferIndex, ASIOBool directProcess);
    void (*sampleRateDidChange)(ASIOSampleRate rate);
    std::int32_t (*asioMessage)(std::int32_t selector, std::int32_t value, void* message, double* opt);
    ASIOTime* (*bufferSwitchTimeInfo)(ASIOTime* params, std::int32_t doubleBufferIndex, ASIOBool directProcess);
};

class IASIO : public IUnknown {
public:
    virtual ASIOBool init(void* systemHandle) = 0;
    virtual ASIOError start() = 0;
    virtual ASIOError stop() = 0;
    virtual ASIOError getBufferSize(std::int32_t* minimum, std::int32_t* maximum, std::int32_t* preferred,
                                    std::int32_t* granularity) = 0;
    virtual ASIOError getSampleRate(ASIOSampleRate* rate) = 0;
    virtual ASIOError setSampleRate(ASIOSampleRate rate) = 0;
    virtual ASIOError getChannelInfo(ASIOChannelInfo* info) = 0;
    virtual ASIOError createBuffers(ASIOBufferInfo* infos, std::int32_t channels, std::int32_t bufferSize,
                                    const ASIOCallbacks* callbacks) = 0;
    virtual ASIOError disposeBuffers() = 0;
    virtual ASIOError outputReady() = 0;

protected:
    ~IASIO() = default;
};

constexpr CLSID CLSID_SdlAsioDriver = {0x6F3A9C12, 0x58B4, 0x4D2E, {0x9A, 0x61, 0x2C, 0x7E, 0x0B, 0x93, 0xD4, 0x15}};

// Test controls: the sample type the driver reports (ASIOSTFloat32LSB unless set; any value, even one outside
// the ASIO range, is reported as it stands), and a refusal of setSampleRate.
void Stub_SetAsioSampleType(ASIOSampleType type);
void Stub_SetAsioRateRefused(bool refused);

}  // namespace Win32
