// Map files: settings, tile layers and events of one map.
#include "game/data/MapData.h"

#include <cstdio>

#include "game/catalogue/MessageCatalog.h"
#include "game/data/DataStream.h"
#include "game/data/GameFiles.h"
#include "game/data/SystemMessage.h"
#include "game/shell/ShellGlobals.h"

namespace Game {

namespace {
// The fewest bytes of a stored event without pages: lead byte, head (seven ints), end byte.
constexpr long long kMinEventBytes = 1 + 7 * 4 + 1;
}  // namespace

MapSettings::MapSettings() : name(LocalizeTextUtf8(u"なし")) {}

MapData::MapData() { ResizeLayers(); }

void MapData::ResizeLayers() {
    std::size_t width = settings.width > 0 ? static_cast<std::size_t>(settings.width) : 0;
    std::size_t height = settings.height > 0 ? static_cast<std::size_t>(settings.height) : 0;
    layers.assign(3, std::vector<std::vector<std::int32_t>>(width, std::vector<std::int32_t>(height, EmptyTileValue)));
}

bool MapData::ParseMapImage() {
    reserved.fill(0);
    settings = MapSettings();
    layers.clear();
    events.clear();
    if (!OpenDataFileFrame(MapFileFrame)) return false;
    DataStream::ReadInt();
    int version = DataStream::ReadByte();
    if (DataStream::DataOverflow || (version != 101 && version != 102)) return false;
    settings.name = DataStream::ReadText();
    settings.tileSet = DataStream::ReadInt();
    settings.width = DataStream::ReadInt();
    settings.height = DataStream::ReadInt();
    settings.eventCount = DataStream::ReadInt();
    if (DataStream::DataOverflow) return false;
    // A negative size, or one too large to hold, is damage; so is an event count the data cannot hold.
    long long cells = static_cast<long long>(settings.width) * settings.height;
    if (settings.width < 0 || settings.height < 0 || settings.width > MaxMapSide || settings.height > MaxMapSide ||
        cells > MaxMapLayerCells || settings.eventCount < 0 ||
        settings.eventCount * kMinEventBytes > DataStream::Remaining()) {
        DataStream::DataOverflow = true;
        return false;
    }
    bool sentinel = DataStream::Size() - DataStream::Position >= 4 && DataStream::ByteAt(DataStream::Position) == 0xFF &&
                    DataStream::ByteAt(DataStream::Position + 1) == 0xFF && DataStream::ByteAt(DataStream::Position + 2) == 0xFF &&
                    DataStream::ByteAt(DataStream::Position + 3) == 0xFF;
    if (!sentinel && cells * 3 * 4 > DataStream::Remaining()) {
        DataStream::DataOverflow = true;
        return false;
    }
    ResizeLayers();
    if (sentinel) {
        DataStream::Skip(4);
    } else {
        for (auto& layer : layers)
            for (auto& column : layer)
                for (std::int32_t& cell : column) cell = DataStream::ReadInt();
    }
    for (std::int32_t i = 0; i < settings.eventCount; ++i) {
        events.emplace_back();
        MapEvent& event = events.back();
        DataStream::Skip(1);
        if (!ReadMapEvent(event)) return false;
        for (std::int32_t p = 0; p < event.pageCount; ++p) {
            if (p > 0) event.pages.emplace_back();
            if (!ReadEventPage(event.pages.back())) return false;
        }
        DataStream::Skip(1);
        if (DataStream::DataOverflow) return false;
        // Insertion into id order; equal ids keep the order they were stored in.
        for (std::size_t k = events.size() - 1; k > 0 && events[k].id < events[k - 1].id; --k) std::swap(events[k], events[k - 1]);
    }
    DataStream::Skip(1);
    return !DataStream::DataOverflow;
}

bool MapData::LoadMapFile(const std::string& fileName, int unused) {
    (void)unused;
    std::string path = DataFolder + fileName;
    // The map list may name a map in another folder of the game, never one outside it.
    if (!DataStream::LoadFile(GameFilePath(path))) {
        std::string text;
        if (fileName.empty()) {
            text = LocalizeTextUtf8(u"マップファイル名が設定されていないマップに移動しようとしました。");
        } else {
            char buffer[2048];
            std::snprintf(buffer, sizeof buffer, LocalizeTextUtf8(u"マップファイル %s がありません"), path.c_str());
            text = buffer;
        }
        ShowSystemMessageBox(text, LocalizeTextUtf8(u"読み込みエラー"), SystemMessageOkCancel);
        reserved.fill(0);
        settings = MapSettings();
        events.clear();
        return false;
    }
    bool ok = ParseMapImage();
    if (ok) {
        CheckDataFileFrame(MapFileFrame, path);
    } else {
        // Wrong version and damaged data alike: the file is not a map this program can read.
        char buffer[2048];
        std::snprintf(buffer, sizeof buffer,
                      LocalizeTextUtf8(u"エラー：マップデータ %s が破損しているか、\r\nマップファイル形式ではありません。"),
                      fileName.c_str());
        ShowSystemMessageBox(buffer, LocalizeTextUtf8(u"マップ移動エラー"), SystemMessageOk);
        settings = MapSettings();
        events.clear();
    }
    DataStream::Release();
    return ok;
}

int MapData::FindMapEventIndex(int id) const {
    for (std::size_t i = 0; i < events.size(); ++i)
        if (events[i].id == id) return static_cast<int>(i);
    return -1;
}

}  // namespace Game
