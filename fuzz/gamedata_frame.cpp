// Fuzz target: the data-file frame of every file kind, then items read from the body.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "game/data/DataStream.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace Game;
    if (size < 1) return 0;
    const DataFileFrame* frames[] = {&GameDatFrame, &CommonEventFrame, &DatabaseFrame, &TileSetFrame, &MapFileFrame};
    const DataFileFrame& frame = *frames[data[0] % 5];
    DataStream::LoadBuffer(std::vector<std::uint8_t>(data + 1, data + size));
    if (OpenDataFileFrame(frame)) {
        DataStream::TextIsUtf8 = 0;  // exercise the code-page conversion of texts too
        while (!DataStream::DataOverflow) {
            DataStream::ReadInt();
            DataStream::ReadText();
            DataStream::ReadShortText();
            DataStream::ReadWord();
        }
    }
    DataStream::Release();
    return 0;
}
