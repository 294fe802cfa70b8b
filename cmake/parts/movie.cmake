# Movies: the library decodes Ogg Theora through libtheora's decoder over libogg; movie_write (tools/movie)
# writes the clips that the movie tests, fuzz target, benchmark and the demo game use.
pkg_check_modules(THEORADECODER REQUIRED IMPORTED_TARGET theoradec theora ogg)
target_link_libraries(razod PUBLIC PkgConfig::THEORADECODER)

foreach(target test_library_movie fuzz_movie_theora bench_movie)
  if(TARGET ${target})
    target_link_libraries(${target} PRIVATE moviewriter)
  endif()
endforeach()
if(TARGET test_library_movie)
  add_dependencies(test_library_movie movie_write movie_play)
  target_compile_definitions(test_library_movie PRIVATE MOVIE_PLAY_PATH="$<TARGET_FILE:movie_play>")
endif()

# The demo game's movie picture: a looping clip with its sound.
if(TARGET demo_game)
  set(DEMO_MOVIE ${CMAKE_BINARY_DIR}/../demo/Data/Picture/lantern_loop.ogv)
  add_custom_command(
    OUTPUT ${DEMO_MOVIE}
    COMMAND movie_write ${DEMO_MOVIE} --width 128 --height 96 --frames 45 --fps 15
    DEPENDS movie_write
    COMMENT "Writing the demo movie lantern_loop.ogv"
    VERBATIM)
  add_custom_target(demo_movie ALL DEPENDS ${DEMO_MOVIE})
  add_dependencies(demo_game demo_movie)
endif()
