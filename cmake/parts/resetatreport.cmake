# The reset-at-report test plays a broken copy of the built demo.
if(TARGET test_game_resetatreport AND TARGET demo_game)
  add_dependencies(test_game_resetatreport demo_game)
endif()
