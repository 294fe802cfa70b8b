# The image readers inflate PNG data with zlib; the image tests, fuzz targets and benchmark also use libpng
# (to make and to compare PNG files) and the benchmark stb_image as the outside reference.
find_package(ZLIB REQUIRED)
target_link_libraries(razod PUBLIC ZLIB::ZLIB)
find_package(PNG REQUIRED)
foreach(target test_library_imageload fuzz_image_png fuzz_image_loader bench_image_decode)
  if(TARGET ${target})
    target_link_libraries(${target} PRIVATE PNG::PNG)
  endif()
endforeach()
if(TARGET bench_image_decode)
  find_library(STB_LIBRARY stb REQUIRED)
  target_link_libraries(bench_image_decode PRIVATE ${STB_LIBRARY})
endif()
