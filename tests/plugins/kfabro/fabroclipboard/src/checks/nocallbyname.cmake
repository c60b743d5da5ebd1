# Fails when a source of the clipboard add-on calls or connects by name: a
# string method in QMetaObject::invokeMethod, SIGNAL()/SLOT() connections, or
# a method looked up in the meta-object. Such a call still compiles after a
# rename and then fails silently; call by type instead (a lambda in
# invokeMethod, a typed connect, a public requestX()).
#
#   cmake -DSOURCE_DIR=<the add-on's src> -P nocallbyname.cmake
#
# The one place allowed: the relay of the host's login notice, whose
# interface takes a slot's name (base/kxloginstatus.cpp).
cmake_policy(SET CMP0057 NEW)
if(NOT SOURCE_DIR)
    message(FATAL_ERROR "SOURCE_DIR is not set")
endif()
set(allowed "base/kxloginstatus.cpp")
set(patterns
    "invokeMethod[ \t\r\n]*\\([^,;)]*,[ \t\r\n]*\""
    "SIGNAL[ \t]*\\("
    "SLOT[ \t]*\\("
    "indexOf(Method|Slot|Signal)[ \t]*\\(")

file(GLOB_RECURSE sources RELATIVE "${SOURCE_DIR}" "${SOURCE_DIR}/*.cpp" "${SOURCE_DIR}/*.h")
set(found "")
foreach(source IN LISTS sources)
    if(source IN_LIST allowed)
        continue()
    endif()
    file(READ "${SOURCE_DIR}/${source}" text)
    foreach(pattern IN LISTS patterns)
        string(REGEX MATCH "${pattern}" hit "${text}")
        if(hit)
            string(APPEND found "  ${source}: ${hit}\n")
        endif()
    endforeach()
endforeach()
list(LENGTH sources count)
if(count EQUAL 0)
    message(FATAL_ERROR "no sources under ${SOURCE_DIR}")
endif()
if(found)
    message(FATAL_ERROR "calls by name in the clipboard add-on:\n${found}")
endif()
message(STATUS "${count} sources, no call by name")
