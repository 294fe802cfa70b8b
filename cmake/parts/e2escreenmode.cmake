# The screen-mode window test builds its own 800 x 600 copy of the demo with build_demo, plays it in Game under
# xvfb-run and renders its references headless.
if(TARGET test_e2e_screenmode)
  add_dependencies(test_e2e_screenmode Game build_demo)
  target_compile_definitions(test_e2e_screenmode PRIVATE BUILD_DEMO_PATH="$<TARGET_FILE:build_demo>")
endif()
