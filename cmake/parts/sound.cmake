# Sound conversion: the sound tests, fuzz target and benchmark make their files with our writers (tools/sound);
# the demo game's sounds are written by sound_write into the demo folder.

foreach(target test_library_soundconvert fuzz_sound_convert bench_sound)
  if(TARGET ${target})
    target_link_libraries(${target} PRIVATE soundwriter)
  endif()
endforeach()
if(TARGET test_library_soundconvert)
  add_dependencies(test_library_soundconvert sound_write)
  target_compile_definitions(test_library_soundconvert PRIVATE SOUND_WRITE_PATH="$<TARGET_FILE:sound_write>")
endif()

# The sounds that demo/demo.txt's sound rows name, under the demo folder's Data/.
if(TARGET demo_game)
  set(DEMO_SOUND_DATA ${CMAKE_BINARY_DIR}/../demo/Data)
  # Each entry: the file, then sound_write's arguments with @ for the output path.
  set(DEMO_SOUNDS
    "BGM/title.ogg tune ogg @ 0"
    "BGM/field.ogg tune ogg @ 1"
    "BGM/forest.ogg tune ogg @ 2"
    "BGS/wind.ogg noise ogg @ 8 0 352800"
    "SE/cursor.ogg tone ogg @ 880 0.06"
    "SE/confirm.ogg chord ogg @ 0.25 523.25 659.25 783.99"
    "SE/cancel.ogg sweep ogg @ 660 330 0.15"
    "SE/cancel.mp3 sweep mp3 @ 660 330 0.15")
  set(DEMO_SOUND_FILES)
  foreach(entry ${DEMO_SOUNDS})
    string(REPLACE " " ";" parts "${entry}")
    list(GET parts 0 name)
    list(SUBLIST parts 1 -1 arguments)
    set(file ${DEMO_SOUND_DATA}/${name})
    list(TRANSFORM arguments REPLACE "^@$" "${file}")
    add_custom_command(
      OUTPUT ${file}
      COMMAND sound_write ${arguments}
      DEPENDS sound_write
      COMMENT "Writing the demo sound ${name}"
      VERBATIM)
    list(APPEND DEMO_SOUND_FILES ${file})
  endforeach()
  add_custom_target(demo_sounds ALL DEPENDS ${DEMO_SOUND_FILES})
  add_dependencies(demo_game demo_sounds)
  if(TARGET test_library_soundconvert)
    add_dependencies(test_library_soundconvert demo_sounds)
    target_compile_definitions(test_library_soundconvert PRIVATE DEMO_SOUND_DATA="${DEMO_SOUND_DATA}")
  endif()
endif()
