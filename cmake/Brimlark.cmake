# Adds every direct sub-folder of the current source folder that has a CMakeLists.txt.
function(brimlark_add_subdirectories)
  file(GLOB children LIST_DIRECTORIES true RELATIVE ${CMAKE_CURRENT_SOURCE_DIR} ${CMAKE_CURRENT_SOURCE_DIR}/*)
  foreach(child IN LISTS children)
    if(IS_DIRECTORY ${CMAKE_CURRENT_SOURCE_DIR}/${child} AND EXISTS ${CMAKE_CURRENT_SOURCE_DIR}/${child}/CMakeLists.txt)
      add_subdirectory(${child})
    endif()
  endforeach()
endfunction()

# brimlark_folder_library(<target> [PKG <pkg-config module>...] [LIBS <lib>...] [QT])
# One static library from every .cpp of the current folder (none yet: no target).
# PKG modules are found with pkg-config and linked publicly.
function(brimlark_folder_library target)
  cmake_parse_arguments(L "QT" "" "PKG;LIBS" ${ARGN})
  file(GLOB sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  if(NOT sources)
    return()
  endif()
  add_library(${target} STATIC ${sources})
  target_include_directories(${target} PUBLIC ${PROJECT_SOURCE_DIR})
  target_link_libraries(${target} PUBLIC brimlark_foundation ${L_LIBS} PRIVATE brimlark_warnings)
  if(L_PKG)
    pkg_check_modules(${target}_deps REQUIRED IMPORTED_TARGET ${L_PKG})
    target_link_libraries(${target} PUBLIC PkgConfig::${target}_deps)
  endif()
  if(L_QT)
    set_target_properties(${target} PROPERTIES AUTOMOC ON)
  endif()
  brimlark_precompile_headers(${target})
endfunction()

# brimlark_precompile_headers(<target>)
# The Qt Widgets headers compiled once per target instead of parsed in every file.
# Measured with GCC 12 at -O2 -g: a file of app/controls took 7.9 s of CPU without and
# 5.4 s with the header, whose own build costs 19.6 s; a header of nlohmann/json and the
# standard library, or of GoogleTest, made most files slower (the compiler spends its time
# generating code there, and loading a 120-220 MB header costs seconds of system time).
# So only Qt Widgets targets with enough files to repay the header get one.
set(BRIMLARK_PCH_MIN_SOURCES 8 CACHE STRING "Fewest sources of a Qt Widgets target that gets a precompiled header")
option(BRIMLARK_PCH "Precompiled Qt headers for large Qt Widgets targets" ON)
function(brimlark_precompile_headers target)
  get_target_property(links ${target} LINK_LIBRARIES)
  get_target_property(sources ${target} SOURCES)
  list(FILTER sources INCLUDE REGEX "\\.cpp$")
  list(LENGTH sources count)
  if(NOT BRIMLARK_PCH OR NOT links OR NOT "Qt6::Widgets" IN_LIST links OR count LESS BRIMLARK_PCH_MIN_SOURCES)
    return()
  endif()
  target_precompile_headers(${target} PRIVATE <QApplication> <QColor> <QCoreApplication> <QImage> <QObject>
                                              <QPainter> <QPixmap> <QPointer> <QString> <QTimer> <QWidget>)
  # ccache caches files built with a precompiled header only when it sees the header's
  # use in the preprocessed text (with the sloppiness set in the top CMakeLists.txt).
  if(CCACHE_PROGRAM AND CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
    target_compile_options(${target} PRIVATE -fpch-preprocess)
  endif()
endfunction()
