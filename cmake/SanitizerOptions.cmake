# Every program of the AddressSanitizer builds (tests, Game, tools, fuzz targets) starts with the runtime settings
# of cmake/sanitizer/DefaultOptions.cpp (which says why). They must be in the program itself: the runtime's own
# empty settings come before any of the project's shared libraries in the lookup, the executable before them.
if(RAZOD_SANITIZE OR RAZOD_FUZZ)
  function(razod_add_sanitizer_defaults dir)
    get_property(targets DIRECTORY ${dir} PROPERTY BUILDSYSTEM_TARGETS)
    foreach(target ${targets})
      get_target_property(type ${target} TYPE)
      if(type STREQUAL "EXECUTABLE")
        target_sources(${target} PRIVATE ${CMAKE_SOURCE_DIR}/cmake/sanitizer/DefaultOptions.cpp)
      endif()
    endforeach()
    get_property(subdirs DIRECTORY ${dir} PROPERTY SUBDIRECTORIES)
    foreach(subdir ${subdirs})
      razod_add_sanitizer_defaults(${subdir})
    endforeach()
  endfunction()
  razod_add_sanitizer_defaults(${CMAKE_SOURCE_DIR})
endif()
