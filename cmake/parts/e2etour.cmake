# The tour test walks the built demo in Game under xvfb-run with xdotool, its sound captured by SDL's disk driver.
if(TARGET test_e2e_tour)
  add_dependencies(test_e2e_tour Game)
  if(TARGET demo_game)
    add_dependencies(test_e2e_tour demo_game)
  endif()
endif()
