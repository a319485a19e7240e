# Quality rails. Warnings are set per target (zeriru_rails_apply walks the targets once all are
# defined); BALANCOS_WERROR makes them errors. BALANCOS_ASAN builds everything with AddressSanitizer and
# UndefinedBehaviorSanitizer, BALANCOS_TSAN with ThreadSanitizer (one or the other: they cannot share
# a process).
option(BALANCOS_WERROR "Treat compiler warnings as errors" OFF)
option(BALANCOS_ASAN "Build with AddressSanitizer and UndefinedBehaviorSanitizer" OFF)
option(BALANCOS_TSAN "Build with ThreadSanitizer" OFF)

if(BALANCOS_ASAN AND BALANCOS_TSAN)
  message(FATAL_ERROR "BALANCOS_ASAN and BALANCOS_TSAN cannot be combined")
endif()
if(BALANCOS_ASAN)
  # A finding ends the test that made it. Division by zero is left to the hardware: the reporter turns
  # SIGFPE into an exception, and the fault program divides by zero on purpose.
  set(_sanitize -fsanitize=address,undefined -fno-sanitize=integer-divide-by-zero -fno-sanitize-recover=undefined
                -fno-omit-frame-pointer)
  add_compile_options(${_sanitize})
  add_link_options(${_sanitize})
endif()
if(BALANCOS_TSAN)
  add_compile_options(-fsanitize=thread -fno-omit-frame-pointer)
  add_link_options(-fsanitize=thread)
endif()

set(BALANCOS_WARNINGS -Wall -Wextra)

# Gives every target defined in dir and below (not imported, not interface) the project's warnings.
function(zeriru_rails_apply dir)
  get_property(_targets DIRECTORY ${dir} PROPERTY BUILDSYSTEM_TARGETS)
  foreach(_t ${_targets})
    get_target_property(_type ${_t} TYPE)
    if(_type MATCHES "^(STATIC_LIBRARY|SHARED_LIBRARY|MODULE_LIBRARY|OBJECT_LIBRARY|EXECUTABLE)$")
      target_compile_options(${_t} PRIVATE ${BALANCOS_WARNINGS} $<$<BOOL:${BALANCOS_WERROR}>:-Werror>)
    endif()
  endforeach()
  get_property(_subdirs DIRECTORY ${dir} PROPERTY SUBDIRECTORIES)
  foreach(_d ${_subdirs})
    zeriru_rails_apply(${_d})
  endforeach()
endfunction()
