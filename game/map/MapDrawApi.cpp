// The map layers' catalogue texts.
#include "game/map/MapDrawApi.h"

#include "game/catalogue/MessageCatalog.h"
#include "game/screen/GraphicCache.h"

namespace Game {

std::string MapText(const char16_t* key, std::initializer_list<std::string> values) {
    return FillPlaceholders(LocalizeTextUtf8(key), values);
}

}  // namespace Game
