# Extra links of the archive tests, fuzz targets and benchmark: our archive writer, and zlib for comparison.
foreach(target test_library_archive fuzz_archive_lz fuzz_archive_huffman fuzz_archive_open bench_archive)
  if(TARGET ${target})
    target_link_libraries(${target} PRIVATE archivewriter)
  endif()
endforeach()
# The reader's tests run the command-line writer.
if(TARGET test_library_archive AND TARGET pack_archive)
  add_dependencies(test_library_archive pack_archive)
endif()
