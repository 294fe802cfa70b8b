# The built-in images of model drawing: written at build time by model_images and built into the library.
set(MODEL_IMAGES ${CMAKE_BINARY_DIR}/generated/model/ModelImages.cpp)
add_custom_command(
  OUTPUT ${MODEL_IMAGES}
  COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_BINARY_DIR}/generated/model
  COMMAND ${CMAKE_COMMAND} -E env ASAN_OPTIONS=detect_leaks=0 $<TARGET_FILE:model_images> ${MODEL_IMAGES}
  DEPENDS model_images
  COMMENT "Writing the built-in model images")
target_sources(razod PRIVATE ${MODEL_IMAGES})

# The model tests make Direct3D devices on the offscreen GL context.
foreach(program test_library_model test_library_modelgolden)
  if(TARGET ${program})
    set_property(TEST ${program} APPEND PROPERTY ENVIRONMENT "RAZOD_GL=offscreen"
                 "LSAN_OPTIONS=suppressions=${CMAKE_SOURCE_DIR}/tests/lsan_gl.supp")
  endif()
endforeach()
# The golden starts the whole library, whose window must not meet the window of another run on the machine: it
# keeps its instance lock in a folder of its own.
if(TARGET test_library_modelgolden)
  file(MAKE_DIRECTORY ${CMAKE_BINARY_DIR}/modelgolden-run)
  set_property(TEST test_library_modelgolden APPEND PROPERTY ENVIRONMENT
               "XDG_RUNTIME_DIR=${CMAKE_BINARY_DIR}/modelgolden-run")
endif()
