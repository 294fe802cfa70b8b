# The image tests, fuzz targets and benchmark use libpng (to make and to compare PNG files) and the benchmark
# stb_image as the outside reference.
foreach(target test_library_imageload fuzz_image_png fuzz_image_loader bench_image_decode)
  if(TARGET ${target})
    target_link_libraries(${target} PRIVATE PNG::PNG)
  endif()
endforeach()
if(TARGET bench_image_decode)
  target_link_libraries(bench_image_decode PRIVATE ${STB_LIBRARY})
endif()
