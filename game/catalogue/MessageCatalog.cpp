// The message catalogue's two look-ups over the constant row table, and the ring of UTF-8 results.
#include "game/catalogue/MessageCatalog.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <mutex>

#include "game/catalogue/CatalogueTable.h"
#include "game/shell/ShellSettings.h"

namespace Game {

namespace {

constexpr char ErrorText[] = "<ERROR STRING>";
constexpr char16_t ErrorTextWide[] = u"<ERROR STRING>";

// The table is constant and sorted, so there is nothing to build per language: the language picks the column
// at each look-up. Texts handed out by LocalizeText therefore stay valid for the whole run.
const CatalogueRow* FindRow(std::u16string_view key) {
    auto it = std::lower_bound(CatalogueTable.begin(), CatalogueTable.end(), key,
                               [](const CatalogueRow& row, std::u16string_view k) { return row.key < k; });
    if (it == CatalogueTable.end() || it->key != key) return nullptr;
    return &*it;
}

// One read of the language per look-up, atomic so that a look-up on the download worker does not race with
// the main thread.
int CurrentLanguage() {
    return std::atomic_ref<int>(UiLanguage).load(std::memory_order_relaxed);
}

// Thirty UTF-8 results handed out in turn. The index advances before use, so the first result goes to slot 1.
struct LocalizedTextRing {
    std::mutex lock;
    int index = 0;
    std::array<std::string, 30> slots;
};

LocalizedTextRing& Ring() {
    // Created on first use (thread-safe) and never destroyed, so a look-up made while other static objects are
    // being destroyed at exit still finds it.
    static LocalizedTextRing* ring = new LocalizedTextRing;
    return *ring;
}

}  // namespace

const char* LocalizeTextUtf8(std::u16string key) {
    int language = CurrentLanguage();
    if (language != 0 && language != 1) return ErrorText;
    const CatalogueRow* row = FindRow(key);
    if (row == nullptr) return ErrorText;
    std::string_view text = language == 0 ? row->japaneseUtf8 : row->englishUtf8;
    LocalizedTextRing& ring = Ring();
    std::lock_guard<std::mutex> guard(ring.lock);
    ring.index = (ring.index + 1) % static_cast<int>(ring.slots.size());
    std::string& slot = ring.slots[ring.index];
    slot.assign(text);
    return slot.c_str();
}

const char16_t* LocalizeText(std::u16string key) {
    int language = CurrentLanguage();
    if (language != 0 && language != 1) return ErrorTextWide;
    const CatalogueRow* row = FindRow(key);
    if (row == nullptr) return ErrorTextWide;
    return language == 0 ? row->japanese.data() : row->english.data();
}

}  // namespace Game
