# The key, place, sound and save-data command tests build their game folder with our own writers.
if(TARGET test_game_playercommands)
  target_link_libraries(test_game_playercommands PRIVATE gamedatawriter)
endif()
