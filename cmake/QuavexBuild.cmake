# Shared build settings: compiler cache, warnings and the library helper.

find_program(QUAVEX_CCACHE ccache)
if(QUAVEX_CCACHE)
  # Precompiled headers change the preprocessed text ccache hashes; these
  # sloppiness flags let it still hit.
  set(_launcher ${CMAKE_COMMAND} -E env
      CCACHE_SLOPPINESS=pch_defines,time_macros,include_file_mtime,include_file_ctime
      CCACHE_BASEDIR=${PROJECT_SOURCE_DIR} CCACHE_NOHASHDIR=1
      ${QUAVEX_CCACHE})
  set(CMAKE_CXX_COMPILER_LAUNCHER ${_launcher})
endif()

add_compile_options(-Wall -Wextra -Wno-unused-parameter)
# Every target compiles for threads (some packages' flags add -pthread): the
# precompiled headers are only reused between targets with the same options.
add_compile_options(-pthread)

# A ThreadSanitizer build for the concurrency tests: cmake -DQUAVEX_TSAN=ON.
option(QUAVEX_TSAN "Build with ThreadSanitizer" OFF)
if(QUAVEX_TSAN)
  add_compile_options(-fsanitize=thread -fno-omit-frame-pointer)
  add_link_options(-fsanitize=thread)
endif()

# An AddressSanitizer + UndefinedBehaviorSanitizer build: cmake -DQUAVEX_ASAN=ON.
# The tests run with the options below; the leak checker skips the system
# libraries' own leaks named in tests/support/lsan.supp. The leak checker reads
# no thread-local ranges through __tls_get_addr: a JACK client thread's ranges
# read that way are bogus and crash the checker's tracer at exit.
option(QUAVEX_ASAN "Build with AddressSanitizer and UndefinedBehaviorSanitizer" OFF)
if(QUAVEX_ASAN)
  add_compile_options(-fsanitize=address,undefined -fno-omit-frame-pointer)
  add_link_options(-fsanitize=address,undefined)
  set(QUAVEX_SANITIZER_ENVIRONMENT
    "ASAN_OPTIONS=detect_leaks=1:print_stacktrace=1:strict_init_order=1:intercept_tls_get_addr=0"
    "UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1"
    "LSAN_OPTIONS=suppressions=${PROJECT_SOURCE_DIR}/tests/support/lsan.supp:print_suppressions=0")
endif()

# Precompiled headers, each compiled once by a holder target and reused by every
# target of its kind (reuse needs the same compiler options, which all targets
# here share): the Qt core set for the libraries, with the widget headers for the
# libraries that draw, with GoogleTest for the test programs.
set(QUAVEX_QT_PCH <QtCore/QObject> <QtCore/QString> <QtCore/QVariant>
    <QtCore/QVector> <QtCore/QList> <QtCore/QMap> <QtCore/QHash>
    <QtCore/QByteArray> <QtCore/QMetaType>)
set(QUAVEX_WIDGET_LIBRARIES quavex_settings quavex_view quavex_debug quavex_main)

function(quavex_pch_holder name)
  cmake_parse_arguments(Q "" "" "HEADERS;LIBS" ${ARGN})
  set(_source ${CMAKE_BINARY_DIR}/pch/${name}.cpp)
  if(NOT EXISTS ${_source})
    file(WRITE ${_source} "// Compiles the precompiled header that other targets reuse.\n")
  endif()
  add_library(${name} OBJECT ${_source})
  set_target_properties(${name} PROPERTIES AUTOMOC OFF AUTORCC OFF)
  target_link_libraries(${name} PRIVATE ${Q_LIBS})
  target_precompile_headers(${name} PRIVATE ${Q_HEADERS})
endfunction()


# quavex_use_pch(target): the shared precompiled header that fits the target
# (the holders are made with the bottom layer, platform/).
function(quavex_use_pch target)
  if(target IN_LIST QUAVEX_WIDGET_LIBRARIES)
    target_precompile_headers(${target} REUSE_FROM quavex_pch_widgets)
  else()
    target_precompile_headers(${target} REUSE_FROM quavex_pch_core)
  endif()
endfunction()

# quavex_sources(var dir): the source files of a folder and of its rooms, the
# sub-folders without a CMakeLists.txt of their own (those are libraries or
# test programs of their own), with the rooms' own sub-folders of that kind.
function(quavex_sources var dir)
  set(_patterns ${dir}/*.cpp ${dir}/*.h ${dir}/*.qrc ${dir}/*.ui)
  file(GLOB _children LIST_DIRECTORIES true ${dir}/*)
  foreach(_child IN LISTS _children)
    if(IS_DIRECTORY ${_child} AND NOT EXISTS ${_child}/CMakeLists.txt)
      quavex_sources(_room ${_child})
      list(APPEND _src ${_room})
    endif()
  endforeach()
  file(GLOB _own CONFIGURE_DEPENDS ${_patterns})
  set(${var} ${_own} ${_src} PARENT_SCOPE)
endfunction()

# quavex_library(name [NO_QT] [DIR dir] LIBS ...): a static library from every
# source file of one folder and its rooms.
function(quavex_library name)
  cmake_parse_arguments(Q "NO_QT" "DIR" "LIBS" ${ARGN})
  if(NOT Q_DIR)
    set(Q_DIR ${CMAKE_CURRENT_SOURCE_DIR})
  endif()
  quavex_sources(_src ${Q_DIR})
  if(NOT _src)
    # A folder without code yet: its dependents link it already.
    add_library(${name} INTERFACE)
    target_link_libraries(${name} INTERFACE ${Q_LIBS})
    return()
  endif()
  add_library(${name} STATIC ${_src})
  target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR})
  target_link_libraries(${name} PUBLIC ${Q_LIBS})
  if(NOT Q_NO_QT)
    quavex_use_pch(${name})
  endif()
endfunction()

# quavex_write_link_graph(file): one line per target of the build for the
# layers test: its name, its folder (from the top) and what it links, objects
# taken from other targets included, generator expressions as written.
function(quavex_write_link_graph file)
  set(_text "")
  set(_dirs ${PROJECT_SOURCE_DIR})
  while(_dirs)
    list(POP_FRONT _dirs _dir)
    get_property(_subdirs DIRECTORY ${_dir} PROPERTY SUBDIRECTORIES)
    list(APPEND _dirs ${_subdirs})
    get_property(_targets DIRECTORY ${_dir} PROPERTY BUILDSYSTEM_TARGETS)
    file(RELATIVE_PATH _folder ${PROJECT_SOURCE_DIR} ${_dir})
    foreach(_target IN LISTS _targets)
      get_target_property(_type ${_target} TYPE)
      if(_type STREQUAL "UTILITY")
        continue()
      endif()
      set(_links)
      foreach(_property LINK_LIBRARIES INTERFACE_LINK_LIBRARIES SOURCES)
        get_target_property(_value ${_target} ${_property})
        if(_value)
          if(_property STREQUAL "SOURCES")
            list(FILTER _value INCLUDE REGEX "^\\$<TARGET_OBJECTS:")
          endif()
          list(APPEND _links ${_value})
        endif()
      endforeach()
      list(REMOVE_DUPLICATES _links)
      string(APPEND _text "${_target}\t${_folder}\t${_links}\n")
    endforeach()
  endwhile()
  file(WRITE ${file} "${_text}")
endfunction()
