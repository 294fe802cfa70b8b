// Fuzz target: composition text from the system's IME, candidate-list blocks and reconversion requests.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "Library/Main/DiVivizIdedod.h"
#include "Library/Main/DxChar.h"
#include "Library/Main/Windows/DxIME.h"
#include "Platform/Win32/input/InputImm.h"

namespace {

// Holds the candidate-list bytes of the current input; Fetch hands them out when a candidate page
// is built.
std::vector<std::uint8_t> g_block;
// Works as a two-call query: a null block returns the size, a buffer at least that large receives
// every byte, and a smaller buffer gets 0 with nothing copied.
Win32::DWORD Fetch(Win32::HIMC, void* block, Win32::DWORD size) {
    if (block == nullptr) return static_cast<Win32::DWORD>(g_block.size());
    if (size < g_block.size()) return 0;
    std::memcpy(block, g_block.data(), g_block.size());
    return static_cast<Win32::DWORD>(g_block.size());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // One-time setup with no joypads, UTF-8 narrow text and the IME on; the source is static so
    // its address stays valid for all later inputs.
    static bool once = [] {
        setenv("RAZOD_JOYPADS", "none", 1);
        RaZod::Char_SetNarrowCodeFormat(RaZod::DX_CHARCODEFORMAT_UTF8);
        RaZod::InputString_Initialize();
        RaZod::SetImeUseFlag(1);
        static RaZod::ImeCandidateSource source{Fetch};
        RaZod::Ime_SetCandidateSource(&source);
        return true;
    }();
    (void)once;
    // The first four bytes steer the run: data[0] sets the split, data[1] and data[2] go to the
    // editing messages as signed values, and data[3] sizes the candidate page and reconversion
    // block.
    if (size < 4) return 0;
    // For example, size 104 with data[0] = 128 gives split 4 + 100 * 128 / 256 = 54, so 50 text
    // bytes and 50 block bytes; split never passes size.
    std::size_t split = 4 + (size - 4) * data[0] / 256;
    std::string text(reinterpret_cast<const char*>(data + 4), split - 4);
    text = text.c_str();  // SDL hands over a terminated text
    Win32::ImeWindowMessage m[4];
    int n = Win32::Imm_MessagesForTextEditing(text.c_str(), static_cast<std::int8_t>(data[1]),
                                              static_cast<std::int8_t>(data[2]), m);
    for (int i = 0; i < n; ++i) RaZod::Ime_HandleWindowMessage(nullptr, m[i].Message, m[i].WParam, m[i].LParam);

    g_block.assign(data + split, data + size);
    // The block is read while the candidate list is open, and the list is closed again before the
    // key-input part.
    RaZod::Ime_HandleWindowMessage(nullptr, Win32::WM_IME_NOTIFY, Win32::IMN_OPENCANDIDATE, 0);
    RaZod::ImeCandidatePage page;
    RaZod::Ime_BuildCandidatePage(1 + data[3] % 9, 16, 480, &page);
    RaZod::Ime_HandleWindowMessage(nullptr, Win32::WM_IME_NOTIFY, Win32::IMN_CLOSECANDIDATE, 0);

    int h = RaZod::KeyInput_Create(32, 0, 0, 0, 0, 0);
    RaZod::KeyInput_SetActive(h);
    RaZod::KeyInput_SetText(text.c_str(), h);
    // The block is 64 to 127 zeroed bytes with only dwSize set, so the request sees an empty
    // string area of that size.
    std::vector<std::uint8_t> block(64 + data[3] % 64, 0);
    auto* r = reinterpret_cast<Win32::RECONVERTSTRING*>(block.data());
    r->dwSize = static_cast<Win32::DWORD>(block.size());
    RaZod::Ime_HandleWindowMessage(nullptr, Win32::WM_IME_REQUEST, Win32::IMR_RECONVERTSTRING,
                                   reinterpret_cast<Win32::LPARAM>(r));
    RaZod::KeyInput_Delete(h);
    n = Win32::Imm_MessagesForTextInput(m);
    for (int i = 0; i < n; ++i) RaZod::Ime_HandleWindowMessage(nullptr, m[i].Message, m[i].WParam, m[i].LParam);
    return 0;
}
