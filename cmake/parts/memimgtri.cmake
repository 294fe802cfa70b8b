# The triangle set-up computes its gradients and slopes in plain double operations: no contraction into fused
# multiply-adds, so every build and SIMD path draws the same pixels.
set_source_files_properties(${CMAKE_SOURCE_DIR}/Source/Library/Main/RoDizOduTriangle.cpp
                            PROPERTIES COMPILE_OPTIONS -ffp-contract=off)
