# Extra links of the string-drawing benchmark: FreeType (the outside reference, and the renderer of its font data),
# fontconfig (to find the face) and the FNTF writer.
if(TARGET bench_font)
  find_package(Freetype REQUIRED)
  find_package(Fontconfig REQUIRED)
  target_link_libraries(bench_font PRIVATE fontwriter Freetype::Freetype Fontconfig::Fontconfig)
endif()
