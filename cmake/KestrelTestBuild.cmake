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
option(KESTREL_TEST_PCH "Precompile Qt's and GoogleTest's headers for the tests" ON)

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

# In <out>: every target whose usage requirements (macros, options) reach
# <target>: those it links and, through them, those they link PUBLIC or
# INTERFACE; not those linked only for the linker ($<LINK_ONLY:...>).
function(_kestrel_usage_closure target out)
    set(seen "")
    get_target_property(todo ${target} LINK_LIBRARIES)
    while(todo)
        list(POP_FRONT todo t)
        if(t IN_LIST seen OR NOT t OR t MATCHES "[$]<" OR t MATCHES "-NOTFOUND$")
            continue()
        endif()
        list(APPEND seen ${t})
        # Imported targets are seen only in the folder that found them (GTest
        # in tests/): such a name is kept without looking further.
        if(NOT TARGET ${t})
            continue()
        endif()
        get_target_property(aliased ${t} ALIASED_TARGET)
        if(aliased)
            list(APPEND todo ${aliased})
            continue()
        endif()
        get_target_property(libs ${t} INTERFACE_LINK_LIBRARIES)
        if(libs)
            list(APPEND todo ${libs})
        endif()
    endwhile()
    set(${out} ${seen} PARENT_SCOPE)
endfunction()

set(_kestrel_pch_headers_Core <QObject> <QString> <QStringList> <QByteArray> <QVariant>
    <QCoreApplication> <QTimer> <QElapsedTimer> <QSettings> <QDir> <QFile> <QPointer>)
set(_kestrel_pch_headers_Gui <QImage> <QColor> <QPainter>)
set(_kestrel_pch_headers_Widgets <QApplication> <QWidget> <QMainWindow> <QDialog> <QAction>
    <QMenu> <QMenuBar> <QLineEdit> <QLabel> <QAbstractButton> <QCheckBox> <QPushButton>
    <QRadioButton> <QSpinBox> <QComboBox>)

function(_kestrel_share_test_pch targets)
    set(keys "")
    foreach(t IN LISTS targets)
        _kestrel_usage_closure(${t} closure)
        set(qt "")
        foreach(l IN LISTS closure)
            if(l MATCHES "^Qt6::(Core|Gui|Widgets|PrintSupport|Multimedia|Network|Test)$")
                list(APPEND qt ${CMAKE_MATCH_1})
            endif()
        endforeach()
        list(REMOVE_DUPLICATES qt)
        list(SORT qt)
        set(gtest FALSE)
        if("GTest::gtest" IN_LIST closure OR "GTest::gmock" IN_LIST closure)
            set(gtest TRUE)
        endif()
        if(gtest)
            set(key gtest)
        elseif(qt)
            set(key qtest)
        else()
            continue()
        endif()
        if(qt)
            string(REPLACE ";" "_" modules "${qt}")
            string(APPEND key "_${modules}")
        endif()
        # -pthread (through a library's flags) defines _REENTRANT.
        set(pthread FALSE)
        foreach(l IN LISTS closure)
            if(TARGET ${l})
                get_target_property(options ${l} INTERFACE_COMPILE_OPTIONS)
                if("-pthread" IN_LIST options)
                    set(pthread TRUE)
                endif()
            endif()
        endforeach()
        if(pthread)
            string(APPEND key "_pthread")
        endif()
        if("Test" IN_LIST qt)
            get_target_property(dir ${t} SOURCE_DIR)
            file(RELATIVE_PATH dir "${PROJECT_SOURCE_DIR}" "${dir}")
            string(MAKE_C_IDENTIFIER "${dir}" dir)
            string(APPEND key "_${dir}")
        endif()
        get_target_property(sources ${t} SOURCES)
        list(FILTER sources INCLUDE REGEX "\\.(cpp|cc|cxx)$")
        list(LENGTH sources n)
        if(NOT key IN_LIST keys)
            list(APPEND keys ${key})
            set(count_${key} 0)
            set(qt_${key} ${qt})
            set(gtest_${key} ${gtest})
            set(pthread_${key} ${pthread})
            set(users_${key} "")
        endif()
        math(EXPR count_${key} "${count_${key}} + ${n}")
        list(APPEND users_${key} ${t})
    endforeach()

    foreach(key IN LISTS keys)
        if(count_${key} LESS 8)
            continue()
        endif()
        set(host kestrel_test_pch_${key})
        set(host_source "${PROJECT_BINARY_DIR}/tests/pch/${key}.cpp")
        # Written only when it changes, so a new configuration builds nothing again.
        file(CONFIGURE OUTPUT "${host_source}"
             CONTENT "// Only the host of the precompiled headers of ${key}.\n")
        add_library(${host} OBJECT EXCLUDE_FROM_ALL "${host_source}")
        set_target_properties(${host} PROPERTIES AUTOMOC OFF)
        if(KESTREL_QUICK_TEST_CODE)
            target_compile_options(${host} PRIVATE -O0)
        endif()
        set(headers "")
        foreach(module IN LISTS qt_${key})
            if(module STREQUAL "Test")
                # Qt Test's folder macros name the folder of the target that
                # links it; here they must name the tests' folder instead.
                list(GET users_${key} 0 user)
                get_target_property(source_dir ${user} SOURCE_DIR)
                get_target_property(binary_dir ${user} BINARY_DIR)
                target_include_directories(${host} SYSTEM PRIVATE
                    $<TARGET_PROPERTY:Qt6::Test,INTERFACE_INCLUDE_DIRECTORIES>)
                target_link_libraries(${host} PRIVATE Qt6::Core)
                target_compile_options(${host} PRIVATE -fPIC)
                target_compile_definitions(${host} PRIVATE QT_TESTLIB_LIB
                    QT_TESTCASE_BUILDDIR="${binary_dir}" QT_TESTCASE_SOURCEDIR="${source_dir}")
                list(APPEND headers <QtTest>)
            else()
                # Every module for its macro; the headers that the tests and
                # the classes they test include throughout (whole modules
                # would cost more to precompile than most kinds save).
                target_link_libraries(${host} PRIVATE Qt6::${module})
                list(APPEND headers ${_kestrel_pch_headers_${module}})
            endif()
        endforeach()
        if(gtest_${key})
            target_link_libraries(${host} PRIVATE GTest::gtest GTest::gmock)
            list(APPEND headers <gtest/gtest.h> <gmock/gmock.h>)
        endif()
        if(pthread_${key})
            target_compile_options(${host} PRIVATE -pthread)
        endif()
        target_precompile_headers(${host} PRIVATE ${headers})
        foreach(t IN LISTS users_${key})
            target_precompile_headers(${t} REUSE_FROM ${host})
        endforeach()
    endforeach()
endfunction()

function(kestrel_configure_test_targets)
    find_package(GTest REQUIRED)
    _kestrel_targets_below("${PROJECT_SOURCE_DIR}/tests" targets)
    set(executables "")
    foreach(t IN LISTS targets)
        get_target_property(type ${t} TYPE)
        get_target_property(source_dir ${t} SOURCE_DIR)
        if(NOT type MATCHES "^(EXECUTABLE|STATIC_LIBRARY|OBJECT_LIBRARY)$"
           OR source_dir MATCHES "/tests/fuzz$")
            continue()
        endif()
        # Code that benchmarks time as well (a target marked
        # KESTREL_KEEP_OPTIMISED) keeps the build type's optimisation: an
        # unoptimised loopback device would be what a benchmark measures.
        get_target_property(keep ${t} KESTREL_KEEP_OPTIMISED)
        if(KESTREL_QUICK_TEST_CODE AND NOT keep)
            # After the build type's -O2, so it wins.
            target_compile_options(${t} PRIVATE -O0)
        endif()
        # Precompiled headers for executables only: a static library is
        # compiled position-independent or not as Qt asks, and a header
        # precompiled one way is refused the other.
        if(type STREQUAL "EXECUTABLE")
            list(APPEND executables ${t})
        endif()
    endforeach()
    if(KESTREL_TEST_PCH)
        _kestrel_share_test_pch("${executables}")
        # In a sanitizer build the program's window library is built only for
        # the tests: it takes the same headers precompiled. (The programs'
        # own build compiles it without, so a missing include still shows.)
        if(KESTREL_SANITIZE AND TARGET kestrel_app)
            target_precompile_headers(kestrel_app PRIVATE
                ${_kestrel_pch_headers_Core} ${_kestrel_pch_headers_Gui} ${_kestrel_pch_headers_Widgets}
                <QVBoxLayout> <QHBoxLayout> <QDialogButtonBox> <QMessageBox> <QFileInfo>)
        endif()
    endif()
endfunction()
