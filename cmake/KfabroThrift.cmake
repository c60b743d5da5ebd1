# kfabro_thrift_sources(<out-var> <idl> [INCLUDE_DIRS <dirs...>])
# Generates the C++ of a Thrift IDL at build time into the current binary
# folder and returns the generated sources in <out-var>.
find_program(THRIFT_EXECUTABLE thrift REQUIRED)

function(kfabro_thrift_sources out idl)
    cmake_parse_arguments(ARG "" "" "INCLUDE_DIRS" ${ARGN})
    get_filename_component(base "${idl}" NAME_WE)
    set(gen_dir "${CMAKE_CURRENT_BINARY_DIR}/gen-cpp")
    set(header "${gen_dir}/${base}_types.h")
    set(source "${gen_dir}/${base}_types.cpp")
    set(includes "")
    foreach(dir IN LISTS ARG_INCLUDE_DIRS)
        list(APPEND includes -I "${dir}")
    endforeach()
    add_custom_command(
        OUTPUT "${header}" "${source}"
        COMMAND ${CMAKE_COMMAND} -E make_directory "${gen_dir}"
        COMMAND ${THRIFT_EXECUTABLE} --gen cpp:moveable_types ${includes} -out "${gen_dir}" "${idl}"
        COMMAND ${CMAKE_COMMAND} -DHEADER=${header} -P "${PROJECT_SOURCE_DIR}/cmake/ThriftFixedEnums.cmake"
        DEPENDS "${idl}" "${PROJECT_SOURCE_DIR}/cmake/ThriftFixedEnums.cmake"
        COMMENT "Generating C++ from ${base}.thrift"
        VERBATIM)
    set(${out} "${header}" "${source}" PARENT_SCOPE)
endfunction()
