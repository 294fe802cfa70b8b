# Extra links of the variable benchmark: Lua 5.4, the outside reference it measures against.
if(TARGET bench_variables)
  target_link_libraries(bench_variables PRIVATE PkgConfig::LUA54)
endif()
