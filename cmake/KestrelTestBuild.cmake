# How the tests' own code is compiled, set in one place for every target
# under tests/ (the fuzz targets excepted): called once from the top-level
# CMakeLists.txt after all folders are added, so a new test folder or target
# needs nothing of its own.
#
# Most of a test build's time goes into optimising test code (GoogleTest's
# assertion macros expand to a lot of it) and into parsing Qt's and
# GoogleTest's headers again for every file. Neither buys anything: the code
# under test (the libraries in mirage/, midi/, app/ ...) keeps the build's own
# optimisation and sanitizers, and the tests' code is checked by the same
# sanitizers unoptimised.
#
#   KESTREL_QUICK_TEST_CODE  test code compiled with -O0 (default ON)
#   KESTREL_TEST_PCH         test code takes Qt's and GoogleTest's headers
#                            precompiled, shared by the targets alike in
#                            compiler options (default ON)

option(KESTREL_QUICK_TEST_CODE "Compile the tests' own code unoptimised" ON)
option(KESTREL_TEST_PCH "Precompile Qt's and GoogleTest's headers for the tests" OFF)

# Every build-system target defined in <dir> and below it.
function(_kestrel_targets_below dir out)
    get_property(targets DIRECTORY "${dir}" PROPERTY BUILDSYSTEM_TARGETS)
    get_property(subdirs DIRECTORY "${dir}" PROPERTY SUBDIRECTORIES)
    foreach(sub IN LISTS subdirs)
        _kestrel_targets_below("${sub}" below)
        list(APPEND targets ${below})
    endforeach()
    set(${out} ${targets} PARENT_SCOPE)
endfunction()

# True in <out> when <target> links <lib>, directly or through what it links.
function(_kestrel_links target lib out)
    set(seen "")
    set(todo ${target})
    set(found FALSE)
    while(todo)
        list(POP_FRONT todo t)
        # Imported targets are seen only in the folder that found them (GTest
        # in tests/), so the name is compared before the target is looked at.
        if(t STREQUAL lib)
            set(found TRUE)
            break()
        endif()
        if(t IN_LIST seen OR NOT TARGET ${t})
            continue()
        endif()
        list(APPEND seen ${t})
        get_target_property(aliased ${t} ALIASED_TARGET)
        if(aliased)
            set(t ${aliased})
        endif()
        if(t STREQUAL lib)
            set(found TRUE)
            break()
        endif()
        foreach(property LINK_LIBRARIES INTERFACE_LINK_LIBRARIES)
            get_target_property(libs ${t} ${property})
            foreach(l IN LISTS libs)
                string(REGEX REPLACE "^\\$<LINK_ONLY:([^$<>]*)>$" "\\1" l "${l}")
                if(l AND NOT l MATCHES "[$]<" AND NOT l MATCHES "-NOTFOUND$")
                    list(APPEND todo ${l})
                endif()
            endforeach()
        endforeach()
    endwhile()
    set(${out} ${found} PARENT_SCOPE)
endfunction()

function(kestrel_configure_test_targets)
    find_package(GTest REQUIRED)
    _kestrel_targets_below("${PROJECT_SOURCE_DIR}/tests" targets)
    set(pch_dir "${PROJECT_BINARY_DIR}/tests/pch")
    foreach(t IN LISTS targets)
        get_target_property(type ${t} TYPE)
        get_target_property(source_dir ${t} SOURCE_DIR)
        if(NOT type MATCHES "^(EXECUTABLE|STATIC_LIBRARY|OBJECT_LIBRARY)$"
           OR source_dir MATCHES "/tests/fuzz$")
            continue()
        endif()
        if(KESTREL_QUICK_TEST_CODE)
            # After the build type's -O2, so it wins.
            target_compile_options(${t} PRIVATE -O0)
        endif()
        # Executables only: a static library is compiled position-independent
        # or not as Qt asks, and a header precompiled one way is refused the other.
        if(NOT KESTREL_TEST_PCH OR NOT type STREQUAL "EXECUTABLE")
            continue()
        endif()
        _kestrel_links(${t} Qt6::Core qt)
        _kestrel_links(${t} GTest::gtest gtest)
        # The kinds of test, each with a host target whose precompiled
        # headers the others reuse; gcc checks that they were made with the
        # same options and falls back to the headers themselves otherwise.
        if(qt AND gtest)
            set(kind qt_gtest)
            set(headers <QtCore> <QtGui> <QtWidgets> <gtest/gtest.h> <gmock/gmock.h>)
            set(libs Qt6::Widgets Qt6::PrintSupport Qt6::Multimedia GTest::gtest GTest::gmock)
        elseif(qt)
            set(kind qtest)
            set(headers <QtCore> <QtGui> <QtWidgets> <QtTest>)
            set(libs Qt6::Widgets Qt6::PrintSupport Qt6::Multimedia Qt6::Test)
        elseif(gtest)
            set(kind gtest)
            set(headers <gtest/gtest.h> <gmock/gmock.h>)
            set(libs GTest::gtest GTest::gmock)
        else()
            continue()
        endif()
        set(host kestrel_test_pch_${kind})
        if(NOT TARGET ${host})
            file(WRITE "${pch_dir}/${kind}.cpp" "// The precompiled headers' host.\n")
            add_library(${host} OBJECT EXCLUDE_FROM_ALL "${pch_dir}/${kind}.cpp")
            target_link_libraries(${host} PRIVATE ${libs})
            set_target_properties(${host} PROPERTIES AUTOMOC OFF)
            if(KESTREL_QUICK_TEST_CODE)
                target_compile_options(${host} PRIVATE -O0)
            endif()
            target_precompile_headers(${host} PRIVATE ${headers})
        endif()
        target_precompile_headers(${t} REUSE_FROM ${host})
    endforeach()
endfunction()
