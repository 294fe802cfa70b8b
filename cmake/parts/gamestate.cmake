# The game-state tests build save parts with our own save-part writer.
if(TARGET test_game_gamestate)
  target_link_libraries(test_game_gamestate PRIVATE gamedatawriter)
endif()
