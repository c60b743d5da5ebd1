# Compile options shared by every target of the project.
add_library(kfabro_options INTERFACE)
target_compile_options(kfabro_options INTERFACE -Wall -Wextra -Wpedantic)
# The host unloads the module with dlclose: GCC's unique symbols (statics of
# inline functions and templates) would pin it in memory for good.
if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
    target_compile_options(kfabro_options INTERFACE $<$<COMPILE_LANGUAGE:CXX>:-fno-gnu-unique>)
endif()
if(KFABRO_WERROR)
    target_compile_options(kfabro_options INTERFACE -Werror)
endif()
if(KFABRO_SANITIZE)
    target_compile_options(kfabro_options INTERFACE -fsanitize=address,undefined -fno-omit-frame-pointer
                           -fno-sanitize-recover=undefined)
    target_link_options(kfabro_options INTERFACE -fsanitize=address,undefined)
endif()
# Our shared libraries must not accept undefined symbols: every dependency is named.
# The fuzz build's coverage hooks are defined by the fuzz target that loads them.
if(NOT KFABRO_FUZZ)
    target_link_options(kfabro_options INTERFACE -Wl,--no-undefined)
endif()
