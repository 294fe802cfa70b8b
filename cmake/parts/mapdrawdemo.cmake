# The map drawing test on the demo game: it needs the built demo, and writes its frames as PNG files with libpng.
if(TARGET test_game_mapdrawdemo)
  target_link_libraries(test_game_mapdrawdemo PRIVATE PNG::PNG)
  if(TARGET demo_game)
    add_dependencies(test_game_mapdrawdemo demo_game)
  endif()
endif()
