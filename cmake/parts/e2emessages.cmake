# The messages window test plays the built demo's opening in Game under xvfb-run.
if(TARGET test_e2e_messages)
  add_dependencies(test_e2e_messages Game)
  if(TARGET demo_game)
    add_dependencies(test_e2e_messages demo_game)
  endif()
endif()
