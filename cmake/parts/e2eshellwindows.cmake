# The shell window runs: message boxes in this test program and in Game, and the debug window's focus, with the
# built demo under xvfb-run.
if(TARGET test_e2e_shellwindows)
  add_dependencies(test_e2e_shellwindows Game)
  if(TARGET demo_game)
    add_dependencies(test_e2e_shellwindows demo_game)
  endif()
endif()
