# The map-frame benchmark measures against pixman compositing the same pieces.
if(TARGET bench_map)
  target_link_libraries(bench_map PRIVATE PkgConfig::PIXMAN)
endif()
