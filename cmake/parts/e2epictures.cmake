# The pictures window test plays the built demo in Game under xvfb-run.
if(TARGET test_e2e_pictures)
  add_dependencies(test_e2e_pictures Game)
  if(TARGET demo_game)
    add_dependencies(test_e2e_pictures demo_game)
  endif()
endif()
