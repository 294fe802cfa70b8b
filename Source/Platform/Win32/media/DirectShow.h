// The DirectShow interfaces that the MP3 conversion's helpers call: media samples, filters, their pin
// enumerators and pins.
//
// Only declarations: no filter graph exists here, so objects of these interfaces come from whoever builds the
// graph (the tests build their own). Every object is reference counted; Release what a call handed out.
#pragma once

#include "Platform/Win32/WinTypes.h"

namespace Win32 {

using REFERENCE_TIME = LONGLONG;  // 100 ns units

enum PIN_DIRECTION : int {
    PINDIR_INPUT = 0,
    PINDIR_OUTPUT = 1,
};

class IMediaSample {
public:
    virtual ULONG AddRef() = 0;
    virtual ULONG Release() = 0;
    // The sample's data; S_OK.
    virtual HRESULT GetPointer(BYTE** data) = 0;
    // Bytes of valid data.
    virtual LONG GetActualDataLength() = 0;

protected:
    virtual ~IMediaSample() = default;
};

class IPin {
public:
    virtual ULONG AddRef() = 0;
    virtual ULONG Release() = 0;
    virtual HRESULT QueryDirection(PIN_DIRECTION* direction) = 0;

protected:
    virtual ~IPin() = default;
};

class IEnumPins {
public:
    virtual ULONG AddRef() = 0;
    virtual ULONG Release() = 0;
    // Up to `count` pins, each with one reference; S_OK when all were given, S_FALSE when fewer.
    virtual HRESULT Next(ULONG count, IPin** pins, ULONG* fetched) = 0;

protected:
    virtual ~IEnumPins() = default;
};

class IBaseFilter {
public:
    virtual ULONG AddRef() = 0;
    virtual ULONG Release() = 0;
    // A new enumerator over the filter's pins, with one reference.
    virtual HRESULT EnumPins(IEnumPins** pins) = 0;

protected:
    virtual ~IBaseFilter() = default;
};

}  // namespace Win32
