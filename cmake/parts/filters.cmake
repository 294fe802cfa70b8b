# Extra link of the graph-filter benchmark: pixman, the outside reference it measures against.
if(TARGET bench_filters)
  target_link_libraries(bench_filters PRIVATE PkgConfig::PIXMAN)
endif()
