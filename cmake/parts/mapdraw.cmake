# The map-frame benchmark measures against pixman compositing the same pieces.
if(TARGET bench_map)
  find_package(PkgConfig REQUIRED)
  pkg_check_modules(MAP_PIXMAN REQUIRED IMPORTED_TARGET pixman-1)
  target_link_libraries(bench_map PRIVATE PkgConfig::MAP_PIXMAN)
endif()
