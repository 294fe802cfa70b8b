# Extra link of the memory-image blit benchmark: pixman, the outside reference it measures against.
if(TARGET bench_memimg)
  find_package(PkgConfig REQUIRED)
  pkg_check_modules(MEMIMG_PIXMAN REQUIRED IMPORTED_TARGET pixman-1)
  target_link_libraries(bench_memimg PRIVATE PkgConfig::MEMIMG_PIXMAN)
endif()
