# The map-frame benchmark measures against pixman compositing the same pieces, on a made-up map and on the
# demo game's village.
if(TARGET bench_map)
  target_link_libraries(bench_map PRIVATE PkgConfig::PIXMAN)
  target_compile_definitions(bench_map PRIVATE RAZOD_DEMO_DIR="${CMAKE_BINARY_DIR}/../demo")
  if(TARGET demo_game)
    add_dependencies(bench_map demo_game)
  endif()
endif()
# The map drawing tests write their tile and character images as PNG files with libpng.
if(TARGET test_game_mapdraw)
  target_link_libraries(test_game_mapdraw PRIVATE PNG::PNG)
endif()
