# Each source folder is one static library made of the .cpp files it holds, so adding a unit is adding
# a file. CONFIGURE_DEPENDS re-globs at build time.
function(folder_library name)
  cmake_parse_arguments(ARG "" "" "LIBS" ${ARGN})
  file(GLOB _src CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp ${CMAKE_CURRENT_SOURCE_DIR}/*.h)
  list(FILTER _src INCLUDE REGEX "\\.cpp$")
  if(_src)
    file(GLOB _src CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp ${CMAKE_CURRENT_SOURCE_DIR}/*.h)
    add_library(${name} STATIC ${_src})
    set(_scope PUBLIC)
  else()
    add_library(${name} INTERFACE)  # a folder not written yet
    set(_scope INTERFACE)
  endif()
  target_include_directories(${name} ${_scope} ${CMAKE_SOURCE_DIR})
  target_link_libraries(${name} ${_scope} ${ARG_LIBS})
endfunction()

# One GoogleTest binary per test folder, from its *_test.cpp files.
function(folder_tests name)
  cmake_parse_arguments(ARG "" "" "LIBS;LOCALES" ${ARGN})
  file(GLOB _src CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp ${CMAKE_CURRENT_SOURCE_DIR}/*.h)
  if(NOT _src)
    return()
  endif()
  add_executable(${name} ${_src})
  target_link_libraries(${name} PRIVATE ${ARG_LIBS} GTest::gtest GTest::gmock)
  if(NOT _src MATCHES "main\\.cpp")
    target_link_libraries(${name} PRIVATE GTest::gtest_main)
  endif()
  target_compile_definitions(${name} PRIVATE TEST_SOURCE_DIR="${CMAKE_CURRENT_SOURCE_DIR}"
                                             PROJECT_SOURCE_DIR="${CMAKE_SOURCE_DIR}"
                                             PROJECT_BINARY_DIR="${CMAKE_BINARY_DIR}")
  include(GoogleTest)
  if(ARG_LOCALES)
    # Every test once per locale, named TEST@LOCALE.
    foreach(_locale ${ARG_LOCALES})
      gtest_discover_tests(${name} DISCOVERY_TIMEOUT 60 TEST_SUFFIX "@${_locale}"
        PROPERTIES ENVIRONMENT "QT_QPA_PLATFORM=offscreen;LC_ALL=${_locale};LANG=${_locale};LANGUAGE=")
    endforeach()
  else()
    gtest_discover_tests(${name} DISCOVERY_TIMEOUT 60
      PROPERTIES ENVIRONMENT "QT_QPA_PLATFORM=offscreen")
  endif()
endfunction()
