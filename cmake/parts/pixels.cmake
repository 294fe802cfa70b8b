# Extra links of the pixel benchmark: pixman and squish, the outside references it measures against.
if(TARGET bench_pixels)
  target_include_directories(bench_pixels PRIVATE ${SQUISH_INCLUDE_DIR})
  target_link_libraries(bench_pixels PRIVATE PkgConfig::PIXMAN ${SQUISH_LIBRARY})
endif()
