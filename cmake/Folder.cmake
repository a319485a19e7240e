# Walls between libraries: a library's headers are reachable only from the targets that link it. Each
# library gets an include folder of its own in the build tree, <build>/walls/<library>, that holds a
# link to each source folder it publishes under the folder's path (walls/zeriru_capture/crash/capture
# -> <source>/crash/capture), so "crash/capture/X.h" is found where the library is linked and nowhere
# else. The repository root is an include path of tests only.
function(wall_publish name)
  set(_root ${CMAKE_BINARY_DIR}/walls/${name})
  foreach(_path ${ARGN})  # folders or single headers, relative to the repository root
    get_filename_component(_parent ${_root}/${_path} DIRECTORY)
    file(MAKE_DIRECTORY ${_parent})
    file(CREATE_LINK ${CMAKE_SOURCE_DIR}/${_path} ${_root}/${_path} SYMBOLIC)
  endforeach()
  target_include_directories(${name} PUBLIC ${_root})
endfunction()

# Each source folder is one static library made of the .cpp files it holds, so adding a unit is adding
# a file; its headers are published behind a wall. CONFIGURE_DEPENDS re-globs at build time.
function(folder_library name)
  cmake_parse_arguments(ARG "" "" "LIBS" ${ARGN})
  file(GLOB _src CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp ${CMAKE_CURRENT_SOURCE_DIR}/*.h)
  add_library(${name} STATIC ${_src})
  file(RELATIVE_PATH _folder ${CMAKE_SOURCE_DIR} ${CMAKE_CURRENT_SOURCE_DIR})
  wall_publish(${name} ${_folder})
  target_link_libraries(${name} PUBLIC ${ARG_LIBS})
endfunction()

# One GoogleTest binary per test folder, from its *_test.cpp files.
function(folder_tests name)
  cmake_parse_arguments(ARG "" "" "LIBS;LOCALES" ${ARGN})
  file(GLOB _src CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp ${CMAKE_CURRENT_SOURCE_DIR}/*.h)
  if(NOT _src)
    return()
  endif()
  add_executable(${name} ${_src})
  target_include_directories(${name} PRIVATE ${CMAKE_SOURCE_DIR})
  target_link_libraries(${name} PRIVATE ${ARG_LIBS} GTest::gtest GTest::gmock)
  if(NOT _src MATCHES "main\\.cpp")
    target_link_libraries(${name} PRIVATE GTest::gtest_main)
  endif()
  target_compile_definitions(${name} PRIVATE TEST_SOURCE_DIR="${CMAKE_CURRENT_SOURCE_DIR}"
                                             PROJECT_SOURCE_DIR="${CMAKE_SOURCE_DIR}"
                                             PROJECT_BINARY_DIR="${CMAKE_BINARY_DIR}")
  include(GoogleTest)
  # Labelled with the test program's name, so that a run can take one program's cases (ctest -L).
  if(ARG_LOCALES)
    # Every test once per locale, named TEST@LOCALE.
    foreach(_locale ${ARG_LOCALES})
      # One variable only: the discovery flattens a list of them into separate properties. LC_ALL
      # overrides LANG and every LC_*; such binaries default to the offscreen platform themselves.
      gtest_discover_tests(${name} DISCOVERY_TIMEOUT 60 TEST_SUFFIX "@${_locale}"
        PROPERTIES ENVIRONMENT "LC_ALL=${_locale}" LABELS ${name})
    endforeach()
  else()
    gtest_discover_tests(${name} DISCOVERY_TIMEOUT 60
      PROPERTIES ENVIRONMENT "QT_QPA_PLATFORM=offscreen" LABELS ${name})
  endif()
endfunction()
