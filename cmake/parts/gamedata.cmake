# The game-data tests read files made by our own writers.
if(TARGET test_game_data)
  target_link_libraries(test_game_data PRIVATE gamedatawriter)
endif()
