# Image codecs: the codec tests, fuzz target and benchmark call libjpeg themselves; the benchmark compares our
# JPEG reader with TurboJPEG.
foreach(target test_library_imagecodec fuzz_image_jpeg bench_image_codecs)
  if(TARGET ${target})
    target_link_libraries(${target} PRIVATE JPEG::JPEG)
  endif()
endforeach()
if(TARGET bench_image_codecs)
  target_link_libraries(bench_image_codecs PRIVATE PkgConfig::TURBOJPEG)
endif()
