# The typing test plays the built demo in Game under xvfb-run and types into its text entry with xdotool.
if(TARGET test_e2e_typing)
  add_dependencies(test_e2e_typing Game)
  if(TARGET demo_game)
    add_dependencies(test_e2e_typing demo_game)
  endif()
endif()
