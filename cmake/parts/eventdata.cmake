# The event-data tests read files made by our own writers, and the demo game's files.
if(TARGET test_game_eventdata)
  target_link_libraries(test_game_eventdata PRIVATE gamedatawriter)
  if(TARGET demo_game)
    add_dependencies(test_game_eventdata demo_game)
  endif()
endif()

# The dump prints the demo game's common events, tile sets and maps, each ending with its count line.
if(TARGET test_game_eventdata AND TARGET gamedata_dump AND TARGET demo_game)
  set(DEMO_DATA ${CMAKE_BINARY_DIR}/../demo/Data)
  add_test(NAME gamedata_dump_commonevents COMMAND gamedata_dump commonevents ${DEMO_DATA}/BasicData/CommonEvent.dat)
  add_test(NAME gamedata_dump_tilesets COMMAND gamedata_dump tilesets ${DEMO_DATA}/BasicData/TileSetData.dat)
  add_test(NAME gamedata_dump_map COMMAND gamedata_dump map ${DEMO_DATA}/MapData/Forest.mps)
  set_tests_properties(gamedata_dump_commonevents PROPERTIES PASS_REGULAR_EXPRESSION "\ncommon events: 16\n")
  set_tests_properties(gamedata_dump_tilesets PROPERTIES PASS_REGULAR_EXPRESSION "\ntile sets: 2\n")
  set_tests_properties(gamedata_dump_map PROPERTIES PASS_REGULAR_EXPRESSION "map \"Forest\" tile set 1 size 25 x 19\n.*\nevents: 8\n")
  set_tests_properties(gamedata_dump_commonevents gamedata_dump_tilesets gamedata_dump_map PROPERTIES
    ENVIRONMENT "SDL_VIDEODRIVER=dummy;SDL_AUDIODRIVER=dummy")
endif()
