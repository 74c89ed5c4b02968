# One static library per area, made of every source under the given folders.
# Globbing keeps areas independent: adding a unit never touches a shared CMake file.
#   PUBLIC   what the area's headers include (users of the area compile against it)
#   PRIVATE  what only its sources use, third-party libraries above all
#   LIBS     older spelling of PUBLIC
function(jov_add_area name)
  cmake_parse_arguments(A "" "" "DIRS;LIBS;PUBLIC;PRIVATE" ${ARGN})
  set(sources "")
  foreach(dir IN LISTS A_DIRS)
    file(GLOB_RECURSE found CONFIGURE_DEPENDS
      ${CMAKE_CURRENT_SOURCE_DIR}/${dir}/*.cpp
      ${CMAKE_CURRENT_SOURCE_DIR}/${dir}/*.h)
    list(APPEND sources ${found})
  endforeach()
  list(FILTER sources EXCLUDE REGEX "/main\\.cpp$")
  # An area whose first unit is not written yet still gives its users what it links.
  if(NOT sources)
    add_library(${name} INTERFACE)
    target_include_directories(${name} INTERFACE ${PROJECT_SOURCE_DIR})
    target_link_libraries(${name} INTERFACE ${A_LIBS} ${A_PUBLIC} ${A_PRIVATE})
    return()
  endif()
  add_library(${name} STATIC ${sources})
  target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR})
  target_link_libraries(${name} PUBLIC ${A_LIBS} ${A_PUBLIC} PRIVATE ${A_PRIVATE})
endfunction()

# A test suite: one GoogleTest program per area, each test run as its own process
# with private XDG folders (see tests/support/TestMain.cpp).
#   GUI   the suite needs a QApplication (offscreen platform)
#   DBUS  the suite runs as a whole under a private session bus
#   XVFB  the suite runs as a whole under a virtual display
function(jov_add_test_suite name)
  cmake_parse_arguments(T "GUI;DBUS;XVFB" "TIMEOUT" "DIRS;LIBS" ${ARGN})
  set(sources "")
  foreach(dir IN LISTS T_DIRS)
    file(GLOB_RECURSE found CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/${dir}/*.cpp)
    list(APPEND sources ${found})
  endforeach()
  if(NOT sources)
    return()
  endif()
  add_executable(${name} ${sources} ${PROJECT_SOURCE_DIR}/tests/support/TestMain.cpp)
  target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR})
  # Every source sees the same printers for Qt types, so failures print text, not bytes.
  target_compile_options(${name} PRIVATE -include ${PROJECT_SOURCE_DIR}/tests/support/QtPrinters.h)
  target_link_libraries(${name} PRIVATE ${T_LIBS} Qt6::Widgets GTest::gtest GTest::gmock)
  if(T_GUI OR T_XVFB)
    target_compile_definitions(${name} PRIVATE JOV_TEST_GUI=1)
  endif()
  # gtest_discover_tests keeps only the first ENVIRONMENT entry (its properties are flattened into
  # one list), so the test program also knows these folders itself and sets what is missing.
  target_compile_definitions(${name} PRIVATE JOV_TEST_TMP_DEFAULT="${CMAKE_BINARY_DIR}/test-tmp"
    JOV_BIN_DIR_DEFAULT="${CMAKE_BINARY_DIR}/bin" JOV_SOURCE_DIR_DEFAULT="${PROJECT_SOURCE_DIR}")
  if(NOT T_TIMEOUT)
    set(T_TIMEOUT 120)
  endif()
  set(env "JOV_TEST_TMP=${CMAKE_BINARY_DIR}/test-tmp" "JOV_BIN_DIR=${CMAKE_BINARY_DIR}/bin"
          "JOV_SOURCE_DIR=${PROJECT_SOURCE_DIR}")
  if(T_DBUS OR T_XVFB)
    set(cmd $<TARGET_FILE:${name}>)
    if(T_DBUS)
      set(cmd dbus-run-session -- ${cmd})
    endif()
    if(T_XVFB)
      set(cmd xvfb-run -a -s "-screen 0 1280x1024x24" ${cmd})
      list(APPEND env "QT_QPA_PLATFORM=xcb" "QTWEBENGINE_DISABLE_SANDBOX=1")
    endif()
    add_test(NAME ${name} COMMAND ${PROJECT_SOURCE_DIR}/tests/support/isolated.sh ${cmd})
    set_tests_properties(${name} PROPERTIES ENVIRONMENT "${env}" TIMEOUT ${T_TIMEOUT})
  else()
    include(GoogleTest)
    gtest_discover_tests(${name} DISCOVERY_MODE PRE_TEST
      PROPERTIES ENVIRONMENT "${env}" TIMEOUT ${T_TIMEOUT})
  endif()
endfunction()
