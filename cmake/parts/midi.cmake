# MIDI music: the MIDI tests (the MIDI player's and the platform music's) and fuzz target make their songs with
# our MIDI writer (tools/sound); the demo game's MIDI piece is written by sound_write into the demo folder.

foreach(target test_game_midi test_library_music fuzz_midi_smf)
  if(TARGET ${target})
    target_link_libraries(${target} PRIVATE soundwriter)
  endif()
endforeach()

if(TARGET demo_game)
  set(DEMO_MIDI_FILE ${CMAKE_BINARY_DIR}/../demo/Data/BGM/dungeon.mid)
  add_custom_command(
    OUTPUT ${DEMO_MIDI_FILE}
    COMMAND sound_write midi-tune ${DEMO_MIDI_FILE}
    DEPENDS sound_write
    COMMENT "Writing the demo MIDI piece BGM/dungeon.mid"
    VERBATIM)
  add_custom_target(demo_midi ALL DEPENDS ${DEMO_MIDI_FILE})
  add_dependencies(demo_game demo_midi)
  foreach(target test_game_midi test_library_music)
    if(TARGET ${target})
      add_dependencies(${target} demo_midi)
      target_compile_definitions(${target} PRIVATE DEMO_MIDI_FILE="${DEMO_MIDI_FILE}")
    endif()
  endforeach()
endif()
