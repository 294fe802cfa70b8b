# The rotated blit sets up its corners and steps in single precision, each step rounded to float: no contraction
# into fused multiply-adds, so every build draws the same pixels.
set_source_files_properties(${CMAKE_SOURCE_DIR}/Source/Library/Main/MemImgBlitRotated.cpp
                            PROPERTIES COMPILE_OPTIONS -ffp-contract=off)
