// The "dxgi.dll" stand-in's pieces shared by its factory and swap-chain files (internal to d3d11/).
#pragma once

#include <vector>

#include "Platform/Win32/d3d11/DXGI.h"

namespace Win32::Dxgi {

// An output with the description given; its vertical-blank wait sleeps to the display's next refresh tick.
IDXGIOutput* MakeOutput(const DXGI_OUTPUT_DESC& desc);
// The displays as outputs of the GL adapter (or the test's replacements): their descriptions.
std::vector<DXGI_OUTPUT_DESC> GlAdapterOutputs();
// A swap chain on the Direct3D 11 device for desc.OutputWindow (a size of 0 takes the window's client size).
HRESULT MakeSwapChain(IUnknown* device, DXGI_SWAP_CHAIN_DESC desc, IDXGISwapChain** out);
// Clears what DXGITest_Counts reports.
void ResetCounts();

}  // namespace Win32::Dxgi
