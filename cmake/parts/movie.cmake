# Movies: the library decodes Ogg Theora through libtheora's decoder over libogg; movie_write (tools/movie)
# writes the clips that the movie tests, fuzz target, benchmark and the demo game use.

# The back ends' tests show a clip's frame through their devices.
foreach(target test_library_movie test_library_d3d11 test_library_d3d9 fuzz_movie_theora fuzz_movie_platform
               bench_movie)
  if(TARGET ${target})
    target_link_libraries(${target} PRIVATE moviewriter)
  endif()
endforeach()
# The benchmark's reference decodes MPEG-4 with libavcodec and converts with libswscale itself.
if(TARGET bench_movie)
  target_link_libraries(bench_movie PRIVATE PkgConfig::FFMPEGAUDIO PkgConfig::FFMPEGVIDEO)
endif()
if(TARGET test_library_movie)
  add_dependencies(test_library_movie movie_write movie_play)
  target_compile_definitions(test_library_movie PRIVATE MOVIE_PLAY_PATH="$<TARGET_FILE:movie_play>")
endif()

# The demo game's movie pictures: looping clips with their sound, one in Ogg Theora and one in MP4 (the media
# reader's).
if(TARGET demo_game)
  set(DEMO_MOVIE ${CMAKE_BINARY_DIR}/../demo/Data/Picture/lantern_loop.ogv)
  set(DEMO_MP4_MOVIE ${CMAKE_BINARY_DIR}/../demo/Data/Picture/beacon_loop.mp4)
  add_custom_command(
    OUTPUT ${DEMO_MOVIE}
    COMMAND movie_write ${DEMO_MOVIE} --width 128 --height 96 --frames 45 --fps 15
    DEPENDS movie_write
    COMMENT "Writing the demo movie lantern_loop.ogv"
    VERBATIM)
  add_custom_command(
    OUTPUT ${DEMO_MP4_MOVIE}
    COMMAND movie_write ${DEMO_MP4_MOVIE} --width 64 --height 48 --frames 50 --fps 25
    DEPENDS movie_write
    COMMENT "Writing the demo movie beacon_loop.mp4"
    VERBATIM)
  add_custom_target(demo_movie ALL DEPENDS ${DEMO_MOVIE} ${DEMO_MP4_MOVIE})
  add_dependencies(demo_game demo_movie)
endif()
