# The interpreter tests read the variable-store fixture and build scripts with the event-script builder.
if(TARGET test_game_interpreter)
  target_link_libraries(test_game_interpreter PRIVATE gamedatawriter)
endif()
# The dump runs the demo game's common events for 300 frames: the start-up's, which write no save and no notes.
if(TARGET gamedata_dump AND TARGET demo_game)
  add_test(NAME gamedata_dump_run COMMAND gamedata_dump run ${CMAKE_BINARY_DIR}/../demo 300)
  set_tests_properties(gamedata_dump_run PROPERTIES
    PASS_REGULAR_EXPRESSION "^V0 = 55\nV2 = 2\nV3 = 30\n(V[0-9]+ = [^\n]*\n)*V9 = 2\nV10 = 3\nV11 = 5\nV12 = [1-6]\nV13 = 7\n(V[0-9]+ = [^\n]*\n)*S1 = Lamp oil\n"
    ENVIRONMENT "SDL_VIDEODRIVER=dummy;SDL_AUDIODRIVER=dummy" TIMEOUT 120)
endif()

# The interpreter benchmark measures against Lua 5.4.
if(TARGET bench_interpreter)
  target_link_libraries(bench_interpreter PRIVATE PkgConfig::LUA54)
endif()
# The interpreter fuzz target writes the databases a load reads with our own writer.
if(TARGET fuzz_interpreter_script)
  target_link_libraries(fuzz_interpreter_script PRIVATE gamedatawriter)
endif()
