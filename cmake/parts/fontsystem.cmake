# The font stand-ins rasterise with FreeType (fontconfig is linked by the shell part).
pkg_check_modules(FREETYPE REQUIRED IMPORTED_TARGET freetype2)
target_link_libraries(platform PUBLIC PkgConfig::FREETYPE)
