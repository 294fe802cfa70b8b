# The script-values run builds its own copy of the demo with build_demo and plays it in Game headless.
if(TARGET test_e2e_scriptvalues)
  add_dependencies(test_e2e_scriptvalues Game build_demo)
  if(TARGET demo_game)
    add_dependencies(test_e2e_scriptvalues demo_game)
  endif()
  target_compile_definitions(test_e2e_scriptvalues PRIVATE BUILD_DEMO_PATH="$<TARGET_FILE:build_demo>")
endif()
