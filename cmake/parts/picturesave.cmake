# The picture save tests and fuzz target build picture parts with our own writer; the tests draw their PNG
# images with libpng.
if(TARGET test_game_picturesave)
  find_package(PNG REQUIRED)
  target_link_libraries(test_game_picturesave PRIVATE gamedatawriter PNG::PNG)
endif()
if(TARGET fuzz_picture_save)
  target_link_libraries(fuzz_picture_save PRIVATE gamedatawriter)
endif()
