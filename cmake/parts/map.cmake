# The map-state tests write a small map file with our writers for the live save read, which enters the map.
if(TARGET test_game_map)
  target_link_libraries(test_game_map PRIVATE gamedatawriter)
endif()
