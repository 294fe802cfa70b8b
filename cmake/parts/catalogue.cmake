# The message catalogue's row table: generated from game/catalogue/CatalogueRows.txt and built into gamecore.
set(CATALOGUE_ROWS ${CMAKE_SOURCE_DIR}/game/catalogue/CatalogueRows.txt)
set(CATALOGUE_TABLE ${CMAKE_BINARY_DIR}/generated/catalogue/CatalogueTable.cpp)
# The catalogue holds exactly this many rows; a missing or extra row fails the build.
set(CATALOGUE_ROW_COUNT 736)
add_custom_command(
  OUTPUT ${CATALOGUE_TABLE}
  COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_BINARY_DIR}/generated/catalogue
  COMMAND catalogue_gen ${CATALOGUE_ROWS} ${CATALOGUE_TABLE} ${CATALOGUE_ROW_COUNT}
  DEPENDS catalogue_gen ${CATALOGUE_ROWS}
  COMMENT "Checking the message catalogue and generating its table"
  VERBATIM)
target_sources(gamecore PRIVATE ${CATALOGUE_TABLE})
if(TARGET test_game_catalogue)
  add_dependencies(test_game_catalogue catalogue_gen)
  target_compile_definitions(test_game_catalogue PRIVATE
    CATALOGUE_GEN_PATH="$<TARGET_FILE:catalogue_gen>" CATALOGUE_ROW_COUNT=${CATALOGUE_ROW_COUNT})
endif()
