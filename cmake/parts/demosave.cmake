# The demo's save test plays the built demo headless until its picture show saves the game.
if(TARGET test_game_demosave)
  if(TARGET demo_game)
    add_dependencies(test_game_demosave demo_game)
  endif()
endif()
