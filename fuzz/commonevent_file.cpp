// Fuzz target: CommonEvent.dat images and ".common" images; the first byte chooses the kind (bit 0) and the
// insertion index of a ".common" file (the other bits).
#include <cstddef>
#include <cstdint>
#include <vector>

#include "game/data/CommonEvent.h"
#include "game/data/DataStream.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace Game;
    if (size < 1) return 0;
    DataStream::LoadBuffer(std::vector<std::uint8_t>(data + 1, data + size));
    CommonEventList.clear();
    if (data[0] & 1) {
        SetCommonEventCount(2);
        ParseCommonImage(data[0] >> 1);
    } else {
        ParseCommonEventImage("fuzz");
    }
    DataStream::Release();
    for (const CommonEvent& e : CommonEventList)
        if (e.commands.empty() || e.commands.back().Code() != EndOfListCode) {
            if (e.commands.size() != 1 || e.commands[0].Code() != 0) __builtin_trap();
        }
    return 0;
}
