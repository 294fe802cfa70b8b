# The picture save tests build picture parts and whole saves with our own writers.
if(TARGET test_game_picturesave)
  target_link_libraries(test_game_picturesave PRIVATE gamedatawriter)
endif()
