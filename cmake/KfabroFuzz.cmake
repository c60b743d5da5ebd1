# The fuzz build: every library of ours is instrumented for libFuzzer's
# coverage and runs under AddressSanitizer and UndefinedBehaviorSanitizer, so
# that a fault deep in the parsing code stops the target where it happens.
if(NOT CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
    message(FATAL_ERROR "KFABRO_FUZZ needs clang (CC=clang CXX=clang++)")
endif()
if(KFABRO_SANITIZE)
    message(FATAL_ERROR "KFABRO_FUZZ brings its own sanitizers; leave KFABRO_SANITIZE off")
endif()
add_compile_options(-fsanitize=fuzzer-no-link,address,undefined -fno-sanitize-recover=undefined
                    -fno-omit-frame-pointer)
add_link_options(-fsanitize=address,undefined)
