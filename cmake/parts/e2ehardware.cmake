# The hardware window test plays the built demo in Game under xvfb-run on the Direct3D 9 renderer and on software.
if(TARGET test_e2e_hardware)
  add_dependencies(test_e2e_hardware Game)
  if(TARGET demo_game)
    add_dependencies(test_e2e_hardware demo_game)
  endif()
endif()
