# The frame benchmark plays the demo game.
if(TARGET bench_frame)
  target_compile_definitions(bench_frame PRIVATE RAZOD_DEMO_DIR="${CMAKE_BINARY_DIR}/../demo")
  if(TARGET demo_game)
    add_dependencies(bench_frame demo_game)
  endif()
endif()
