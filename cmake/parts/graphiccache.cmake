# The graphic cache tests pack images into a data archive with our archive writer.
if(TARGET test_game_graphiccache)
  target_link_libraries(test_game_graphiccache PRIVATE archivewriter)
endif()
