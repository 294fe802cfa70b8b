# The map window test plays the built demo in Game under xvfb-run and renders its references headless.
if(TARGET test_e2e_map)
  add_dependencies(test_e2e_map Game)
  if(TARGET demo_game)
    add_dependencies(test_e2e_map demo_game)
  endif()
endif()
