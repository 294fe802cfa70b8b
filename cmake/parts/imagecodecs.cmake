# Image codecs: the library reads and writes JPEG, PNG and TIFF through libjpeg, libpng and libtiff; the
# imaging-component stand-in decodes other formats through GdkPixbuf; the codec benchmark compares our JPEG
# reader with TurboJPEG.
find_package(JPEG REQUIRED)
find_package(PNG REQUIRED)
find_package(TIFF REQUIRED)
pkg_check_modules(GDKPIXBUF REQUIRED IMPORTED_TARGET gdk-pixbuf-2.0)
target_link_libraries(razod PUBLIC JPEG::JPEG PNG::PNG TIFF::TIFF)
target_link_libraries(platform PUBLIC PkgConfig::GDKPIXBUF)
foreach(target test_library_imagecodec fuzz_image_jpeg bench_image_codecs)
  if(TARGET ${target})
    target_link_libraries(${target} PRIVATE JPEG::JPEG)
  endif()
endforeach()
if(TARGET bench_image_codecs)
  pkg_check_modules(TURBOJPEG REQUIRED IMPORTED_TARGET libturbojpeg)
  target_link_libraries(bench_image_codecs PRIVATE PkgConfig::TURBOJPEG)
endif()
