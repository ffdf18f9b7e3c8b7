# Run by ctest (see kestrel_check_links in CMakeLists.txt): fails when a
# library links a target it must not. TARGET, LINKED (everything it links,
# directly or through other libraries, separated by |) and FORBIDDEN (|) are
# given on the command line.
cmake_minimum_required(VERSION 3.25)
string(REPLACE "|" ";" linked "${LINKED}")
string(REPLACE "|" ";" forbidden "${FORBIDDEN}")
set(found "")
foreach(f ${forbidden})
    if(f IN_LIST linked)
        list(APPEND found ${f})
    endif()
endforeach()
if(found)
    message(FATAL_ERROR "${TARGET} links ${found} (it links: ${linked})")
endif()
message(STATUS "${TARGET} links none of ${forbidden}; it links: ${linked}")
