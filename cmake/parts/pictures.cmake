# Pictures: the tests draw their PNG images with libpng; the demo builder draws the demo's picture images
# with it as well.
if(TARGET test_game_pictures)
  target_link_libraries(test_game_pictures PRIVATE PNG::PNG)
endif()
if(TARGET build_demo)
  target_sources(build_demo PRIVATE ${CMAKE_SOURCE_DIR}/tools/demo/DemoPictures.cpp)
  target_include_directories(build_demo PRIVATE ${CMAKE_SOURCE_DIR})
  target_link_libraries(build_demo PRIVATE PNG::PNG)
endif()
