# The map-frame benchmark measures against pixman compositing the same pieces.
if(TARGET bench_map)
  target_link_libraries(bench_map PRIVATE PkgConfig::PIXMAN)
endif()
# The map drawing tests write their tile and character images as PNG files with libpng.
if(TARGET test_game_mapdraw)
  target_link_libraries(test_game_mapdraw PRIVATE PNG::PNG)
endif()
