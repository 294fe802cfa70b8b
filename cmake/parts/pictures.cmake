# Pictures: the tests and fuzz targets draw their PNG images with libpng and write their movie clips with the
# movie writer; the demo builder draws the demo's picture images with libpng as well.
foreach(target test_game_pictures test_game_picturesave fuzz_picture_images fuzz_picture_names fuzz_picture_save)
  if(TARGET ${target})
    target_link_libraries(${target} PRIVATE PNG::PNG moviewriter)
  endif()
endforeach()
if(TARGET build_demo)
  target_sources(build_demo PRIVATE ${CMAKE_SOURCE_DIR}/tools/demo/DemoPictures.cpp)
  target_include_directories(build_demo PRIVATE ${CMAKE_SOURCE_DIR})
  target_link_libraries(build_demo PRIVATE PNG::PNG)
endif()
