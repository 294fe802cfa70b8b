# The inspection-screen run plays the built demo in Game under xvfb-run.
if(TARGET test_e2e_debugscreens)
  add_dependencies(test_e2e_debugscreens Game)
  if(TARGET demo_game)
    add_dependencies(test_e2e_debugscreens demo_game)
  endif()
endif()
