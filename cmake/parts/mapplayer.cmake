# The player and map-entry tests write map files with our writers and enter the demo game's first map.
if(TARGET test_game_mapplayer)
  target_link_libraries(test_game_mapplayer PRIVATE gamedatawriter)
  target_compile_definitions(test_game_mapplayer PRIVATE RAZOD_DEMO_DIR="${CMAKE_BINARY_DIR}/../demo")
  if(TARGET demo_game)
    add_dependencies(test_game_mapplayer demo_game)
  endif()
endif()
