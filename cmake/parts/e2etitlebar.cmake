# The title-bar run plays the built demo in Game under xvfb-run.
if(TARGET test_e2e_titlebar)
  add_dependencies(test_e2e_titlebar Game)
  if(TARGET demo_game)
    add_dependencies(test_e2e_titlebar demo_game)
  endif()
endif()
