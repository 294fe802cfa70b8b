# Extra links of the pixel benchmark: pixman and squish, the outside references it measures against.
if(TARGET bench_pixels)
  find_package(PkgConfig REQUIRED)
  pkg_check_modules(PIXMAN REQUIRED IMPORTED_TARGET pixman-1)
  # squish's pkg-config file names an empty prefix, so the library and header are looked up directly.
  find_library(SQUISH_LIBRARY squish REQUIRED)
  find_path(SQUISH_INCLUDE_DIR squish.h REQUIRED)
  target_include_directories(bench_pixels PRIVATE ${SQUISH_INCLUDE_DIR})
  target_link_libraries(bench_pixels PRIVATE PkgConfig::PIXMAN ${SQUISH_LIBRARY})
endif()
