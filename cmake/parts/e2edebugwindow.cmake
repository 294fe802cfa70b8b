# The debug window run plays the built demo in Game under xvfb-run.
if(TARGET test_e2e_debugwindow)
  add_dependencies(test_e2e_debugwindow Game)
  if(TARGET demo_game)
    add_dependencies(test_e2e_debugwindow demo_game)
  endif()
endif()
