# Programs that draw message texts in private faces (tests/common/PrivateFaces.h) write them with our TrueType
# writer and reload the platform's font configuration, whose header reaches FreeType.
foreach(target test_game_messagetext test_game_windows test_game_picturesave test_game_pictures
               test_game_gamestate test_game_interpreter fuzz_message_text)
  if(TARGET ${target})
    target_link_libraries(${target} PRIVATE fontgenwriter PkgConfig::FREETYPE)
  endif()
endforeach()
