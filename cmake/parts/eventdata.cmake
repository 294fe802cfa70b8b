# The event-data tests read files made by our own writers, and the demo game's files.
if(TARGET test_game_eventdata)
  target_link_libraries(test_game_eventdata PRIVATE gamedatawriter)
  if(TARGET demo_game)
    add_dependencies(test_game_eventdata demo_game)
  endif()
endif()
