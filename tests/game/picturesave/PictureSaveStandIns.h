// Message fonts of the picture save tests: the library's fonts in a private half-width face, so that every
// character of a string picture is half its font size wide.
#pragma once

#include <memory>

#include "Library/Main/DoDada.h"
#include "game/screen/FormattedText.h"
#include "game/screen/GameFontTable.h"
#include "tests/common/PrivateFaces.h"

namespace PictureSaveTest {

// Registers the face (kept by the caller until the test ends) and makes it the game's message face.
inline void InstallFontStandIns(std::unique_ptr<TestSupport::PrivateFaces>& faces) {
    using namespace Game;
    if (!faces) faces = std::make_unique<TestSupport::PrivateFaces>();
    ASSERT_TRUE(faces->Add("Face"));
    MessageFontSettings = MessageFontSettingsRecord();
    MessageFontSettings.FontNames = {"Face", "", "", ""};
    GameFonts = GameFontTable();
    ChooseFallbackFont();
}

}  // namespace PictureSaveTest
