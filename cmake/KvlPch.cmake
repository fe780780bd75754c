# Precompiled headers. The Qt and GoogleTest headers are most of what a
# window or test file compiles: each set is parsed once per build, in a small
# host library, and every target whose flags match uses the host's result
# (REUSE_FROM). A target takes the set that fits what it links: Qt's GUI
# module, Qt's widgets, GoogleTest alone, or GoogleTest with Qt. The Qt-free
# libraries take none, so a missing include in them still fails the build.
# Configure with -DKVL_PCH=OFF to check every file's own includes.
option(KVL_PCH "Precompile the Qt and GoogleTest headers" ON)
if(KVL_SYNTAX_ONLY)
  set(KVL_PCH OFF)
endif()

set(_kvl_pch_std <algorithm> <array> <cstdint> <cstring> <filesystem> <functional> <memory> <string>
  <string_view> <vector>)
set(_kvl_pch_gui <QByteArray> <QColor> <QFont> <QFontMetrics> <QImage> <QPainter> <QPainterPath> <QRect>
  <QString>)
set(_kvl_pch_widgets <QAction> <QApplication> <QCheckBox> <QComboBox> <QDialog> <QFileDialog> <QFileInfo>
  <QKeyEvent> <QLabel> <QLineEdit> <QMenu> <QMouseEvent> <QPointer> <QPushButton> <QSlider> <QTimer>
  <QTreeWidget> <QWidget>)

# The libraries whose usage requirements reach target's compile: what it
# links itself, then what each of those passes on (not what it links only
# privately).
function(_kvl_pch_links_collect target root)
  get_property(seen GLOBAL PROPERTY _KVL_PCH_SEEN)
  if(target IN_LIST seen)
    return()
  endif()
  set_property(GLOBAL APPEND PROPERTY _KVL_PCH_SEEN ${target})
  if(root)
    get_target_property(links ${target} LINK_LIBRARIES)
  else()
    get_target_property(links ${target} INTERFACE_LINK_LIBRARIES)
  endif()
  if(NOT links)
    return()
  endif()
  foreach(item IN LISTS links)
    if(item MATCHES "^Qt6::(Widgets|Gui)$")
      set_property(GLOBAL APPEND PROPERTY _KVL_PCH_QT ${CMAKE_MATCH_1})
    elseif(item MATCHES "^GTest::")
      set_property(GLOBAL PROPERTY _KVL_PCH_GTEST ON)
    elseif(TARGET ${item})
      _kvl_pch_links_collect(${item} OFF)
    endif()
  endforeach()
endfunction()

# The set of headers that fits target: gui, widgets, test, test_gui,
# test_widgets, or empty for none.
function(_kvl_pch_kind out target)
  set_property(GLOBAL PROPERTY _KVL_PCH_SEEN "")
  set_property(GLOBAL PROPERTY _KVL_PCH_QT "")
  set_property(GLOBAL PROPERTY _KVL_PCH_GTEST OFF)
  _kvl_pch_links_collect(${target} ON)
  get_property(qt GLOBAL PROPERTY _KVL_PCH_QT)
  get_property(gtest GLOBAL PROPERTY _KVL_PCH_GTEST)
  set(kind "")
  if("Widgets" IN_LIST qt)
    set(kind widgets)
  elseif("Gui" IN_LIST qt)
    set(kind gui)
  endif()
  if(gtest)
    if(kind)
      set(kind test_${kind})
    else()
      set(kind test)
    endif()
  endif()
  set(${out} "${kind}" PARENT_SCOPE)
endfunction()

# ccache caches a file compiled with a precompiled header only when told the
# header's macros and time stamps do not matter, and when the header is named
# in what it hashes (-fpch-preprocess).
function(_kvl_pch_ccache target)
  get_target_property(launcher ${target} CXX_COMPILER_LAUNCHER)
  if(launcher MATCHES "ccache" AND NOT launcher MATCHES "CCACHE_SLOPPINESS")
    set_target_properties(${target} PROPERTIES CXX_COMPILER_LAUNCHER
      "${CMAKE_COMMAND};-E;env;CCACHE_SLOPPINESS=pch_defines,time_macros;${launcher}")
    if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
      target_compile_options(${target} PRIVATE -fpch-preprocess)
    endif()
  endif()
endfunction()

# The host library of one set, made on first use with the same usage
# requirements as the targets that reuse it.
function(_kvl_pch_host out kind)
  set(host kvl_pch_${kind})
  if(NOT TARGET ${host})
    set(src "${PROJECT_BINARY_DIR}/kvl_pch/${kind}.cpp")
    file(CONFIGURE OUTPUT "${src}" CONTENT "// Host of the precompiled headers (${kind}).\n")
    add_library(${host} STATIC "${src}")
    target_link_libraries(${host} PRIVATE kvl_warnings)
    set(headers ${_kvl_pch_std})
    if(kind MATCHES "gui|widgets")
      find_package(Qt6 REQUIRED COMPONENTS Gui)
      target_link_libraries(${host} PRIVATE Qt6::Gui)
      list(APPEND headers ${_kvl_pch_gui})
    endif()
    if(kind MATCHES "widgets")
      find_package(Qt6 REQUIRED COMPONENTS Widgets)
      target_link_libraries(${host} PRIVATE Qt6::Widgets)
      list(APPEND headers ${_kvl_pch_widgets})
    endif()
    if(kind MATCHES "^test")
      target_link_libraries(${host} PRIVATE GTest::gtest)
      kvl_test_usage(${host})
      list(PREPEND headers <gtest/gtest.h>)
    endif()
    target_precompile_headers(${host} PRIVATE ${headers})
    _kvl_pch_ccache(${host})
  endif()
  set(${out} ${host} PARENT_SCOPE)
endfunction()

# Gives each target of the folders below dir (and of dir itself) the headers
# that fit it. A library takes them only if it uses Qt itself (links it or
# runs moc); a program only if it is a test (kvl_add_test marks them).
function(kvl_apply_pch dir)
  if(NOT KVL_PCH)
    return()
  endif()
  get_property(targets DIRECTORY ${dir} PROPERTY BUILDSYSTEM_TARGETS)
  foreach(t IN LISTS targets)
    get_target_property(type ${t} TYPE)
    get_target_property(is_test ${t} KVL_TEST)
    set(take OFF)
    if(type STREQUAL "STATIC_LIBRARY" AND NOT t MATCHES "^kvl_pch_")
      get_target_property(own ${t} LINK_LIBRARIES)
      get_target_property(moc ${t} AUTOMOC)
      if(own MATCHES "Qt6::" OR moc)
        set(take ON)
      endif()
    elseif(is_test)
      set(take ON)
    endif()
    if(take)
      _kvl_pch_kind(kind ${t})
      if(kind)
        _kvl_pch_host(host ${kind})
        target_precompile_headers(${t} REUSE_FROM ${host})
        _kvl_pch_ccache(${t})
      endif()
    endif()
  endforeach()
  get_property(subdirs DIRECTORY ${dir} PROPERTY SUBDIRECTORIES)
  foreach(sub IN LISTS subdirs)
    kvl_apply_pch(${sub})
  endforeach()
endfunction()
