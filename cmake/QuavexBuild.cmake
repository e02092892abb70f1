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

# A ThreadSanitizer build for the concurrency tests: cmake -DQUAVEX_TSAN=ON.
option(QUAVEX_TSAN "Build with ThreadSanitizer" OFF)
if(QUAVEX_TSAN)
  add_compile_options(-fsanitize=thread -fno-omit-frame-pointer)
  add_link_options(-fsanitize=thread)
endif()

# The Qt headers nearly every file includes; compiled once per target.
set(QUAVEX_QT_PCH <QtCore/QObject> <QtCore/QString> <QtCore/QVariant>
    <QtCore/QVector> <QtCore/QList> <QtCore/QMap> <QtCore/QHash>
    <QtCore/QByteArray> <QtCore/QMetaType>)

# quavex_library(name [NO_QT] [DIR dir] LIBS ...): a static library from every
# source file of one folder (not its sub-folders, which are libraries of their own).
function(quavex_library name)
  cmake_parse_arguments(Q "NO_QT" "DIR" "LIBS" ${ARGN})
  if(NOT Q_DIR)
    set(Q_DIR ${CMAKE_CURRENT_SOURCE_DIR})
  endif()
  file(GLOB _src CONFIGURE_DEPENDS ${Q_DIR}/*.cpp ${Q_DIR}/*.h ${Q_DIR}/*.qrc)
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
    target_precompile_headers(${name} PRIVATE ${QUAVEX_QT_PCH})
  endif()
endfunction()
