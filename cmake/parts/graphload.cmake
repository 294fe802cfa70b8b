# Graph loading: its tests make PNG files with libpng; the benchmark compares with libpng decoding into SDL
# surfaces.
foreach(target test_library_graphload bench_graph_load fuzz_graph_load)
  if(TARGET ${target})
    target_link_libraries(${target} PRIVATE PNG::PNG)
  endif()
endforeach()
