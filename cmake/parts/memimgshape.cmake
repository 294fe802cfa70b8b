# The line set-up computes its slopes and clipped end points in plain double operations: no contraction into
# fused multiply-adds, so every build draws the same pixels.
set_source_files_properties(${CMAKE_SOURCE_DIR}/Source/Library/Main/RoRizOdoZudeVerarara3.cpp
                            PROPERTIES COMPILE_OPTIONS -ffp-contract=off)
