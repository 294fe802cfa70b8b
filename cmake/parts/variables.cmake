# Extra links of the variable benchmark: Lua 5.4, the outside reference it measures against.
if(TARGET bench_variables)
  find_package(PkgConfig REQUIRED)
  pkg_check_modules(LUA54 REQUIRED IMPORTED_TARGET lua5.4)
  target_link_libraries(bench_variables PRIVATE PkgConfig::LUA54)
endif()
