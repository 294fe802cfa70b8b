# Extra links of the font tests and fuzz target: the FNTF writer makes their fixtures.
foreach(target test_library_font fuzz_font_data fuzz_font_layout)
  if(TARGET ${target})
    target_link_libraries(${target} PRIVATE fontwriter)
  endif()
endforeach()
