# The font stand-ins rasterise with FreeType (fontconfig is linked by the shell part).
pkg_check_modules(FREETYPE REQUIRED IMPORTED_TARGET freetype2)
target_link_libraries(platform PUBLIC PkgConfig::FREETYPE)
# The system-font tests make their faces with our TrueType and BDF writers; the visible check runs font_probe.
foreach(target test_platform_fonts test_library_fontwin test_library_font fuzz_font_file bench_font)
  if(TARGET ${target})
    target_link_libraries(${target} PRIVATE fontgenwriter)
  endif()
endforeach()
if(TARGET test_library_fontwin)
  target_link_libraries(test_library_fontwin PRIVATE fontwriter)
  add_dependencies(test_library_fontwin font_probe)
endif()
