# Extra link of the drawing-call benchmark: pixman, the outside reference it measures against.
if(TARGET bench_draw)
  target_link_libraries(bench_draw PRIVATE PkgConfig::PIXMAN)
endif()
