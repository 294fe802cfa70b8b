# Extra link of the graph-filter benchmark: pixman, the outside reference it measures against.
if(TARGET bench_filters)
  find_package(PkgConfig REQUIRED)
  pkg_check_modules(FILTERS_PIXMAN REQUIRED IMPORTED_TARGET pixman-1)
  target_link_libraries(bench_filters PRIVATE PkgConfig::FILTERS_PIXMAN)
endif()
