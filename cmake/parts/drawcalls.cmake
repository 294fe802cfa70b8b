# Extra link of the drawing-call benchmark: pixman, the outside reference it measures against.
if(TARGET bench_draw)
  find_package(PkgConfig REQUIRED)
  pkg_check_modules(DRAW_PIXMAN REQUIRED IMPORTED_TARGET pixman-1)
  target_link_libraries(bench_draw PRIVATE PkgConfig::DRAW_PIXMAN)
endif()
