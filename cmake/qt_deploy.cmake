# orvo_deploy_qt(target [QML_DIRS dir...] [PLATFORMS plugin...])
#
# Windows build with a Qt: after each link, puts beside the program what it
# needs to run on a machine that has no Qt, as a Windows user receives it:
# the Qt DLLs it loads, the platform plugins (qwindows by default; tests add
# qoffscreen and qminimal), the widget styles when it uses Qt Widgets, the QML
# modules its QML imports (qmlimportscanner over QML_DIRS, by default the
# target's source folder) under qml/, mingw's runtime DLLs, and a qt.conf that
# keeps Qt's search inside that folder. The program links the C++ runtime as
# DLLs, the same ones Qt's DLLs use.
#
# Elsewhere (host builds use the system's Qt) it does nothing.
function(orvo_deploy_qt target)
  if(NOT ORVO_WINDOWS OR NOT ORVO_QT_PREFIX)
    return()
  endif()
  cmake_parse_arguments(ARG "" "" "QML_DIRS;PLATFORMS" ${ARGN})
  if(NOT ARG_QML_DIRS)
    get_target_property(ARG_QML_DIRS ${target} SOURCE_DIR)
  endif()
  if(NOT ARG_PLATFORMS)
    set(ARG_PLATFORMS qwindows)
  endif()
  set_target_properties(${target} PROPERTIES ORVO_SHARED_RUNTIME ON)

  # mingw's runtime DLLs, where this compiler keeps them.
  set(runtime_dirs "")
  foreach(dll libstdc++-6.dll libwinpthread-1.dll)
    execute_process(COMMAND ${CMAKE_CXX_COMPILER} -print-file-name=${dll}
                    OUTPUT_VARIABLE found OUTPUT_STRIP_TRAILING_WHITESPACE)
    if(IS_ABSOLUTE "${found}" AND EXISTS "${found}")
      get_filename_component(dir "${found}" DIRECTORY)
      list(APPEND runtime_dirs "${dir}")
    endif()
  endforeach()
  list(APPEND runtime_dirs /usr/x86_64-w64-mingw32/lib)
  list(REMOVE_DUPLICATES runtime_dirs)

  find_program(ORVO_MINGW_OBJDUMP NAMES x86_64-w64-mingw32-objdump objdump REQUIRED)
  find_program(ORVO_QMLIMPORTSCANNER qmlimportscanner
               HINTS ${QT_HOST_PATH}/lib/qt6/libexec ${QT_HOST_PATH}/libexec
                     ${ORVO_QT_PREFIX}/${QT6_INSTALL_LIBEXECS} REQUIRED)

  string(REPLACE ";" "|" qml_dirs "${ARG_QML_DIRS}")
  string(REPLACE ";" "|" platforms "${ARG_PLATFORMS}")
  string(REPLACE ";" "|" runtime_dirs "${runtime_dirs}")
  set(deploy ${CMAKE_COMMAND}
      "-DPROGRAM=$<TARGET_FILE:${target}>"
      "-DQT_BINS=${ORVO_QT_PREFIX}/${QT6_INSTALL_BINS}"
      "-DQT_PLUGINS=${ORVO_QT_PREFIX}/${QT6_INSTALL_PLUGINS}"
      "-DQT_QML=${ORVO_QT_PREFIX}/${QT6_INSTALL_QML}"
      "-DQML_DIRS=${qml_dirs}"
      "-DPLATFORMS=${platforms}"
      "-DRUNTIME_DIRS=${runtime_dirs}"
      "-DOBJDUMP=${ORVO_MINGW_OBJDUMP}"
      "-DQMLIMPORTSCANNER=${ORVO_QMLIMPORTSCANNER}"
      -P ${PROJECT_SOURCE_DIR}/cmake/qt_deploy_run.cmake)
  get_target_property(target_dir ${target} SOURCE_DIR)
  if(target_dir STREQUAL CMAKE_CURRENT_SOURCE_DIR)
    add_custom_command(TARGET ${target} POST_BUILD COMMAND ${deploy}
      COMMENT "Putting Qt's runtime beside ${target}" VERBATIM)
  else()
    # A program made in another folder (CMake adds build steps only to a
    # folder's own targets): a target of its own, run after each link of the
    # program. Whatever runs the program depends on <target>_qt_runtime.
    set(stamp ${CMAKE_CURRENT_BINARY_DIR}/${target}_qt_runtime.stamp)
    add_custom_command(OUTPUT ${stamp}
      COMMAND ${deploy}
      COMMAND ${CMAKE_COMMAND} -E touch ${stamp}
      DEPENDS ${target} ${PROJECT_SOURCE_DIR}/cmake/qt_deploy_run.cmake
      COMMENT "Putting Qt's runtime beside ${target}" VERBATIM)
    add_custom_target(${target}_qt_runtime ALL DEPENDS ${stamp})
  endif()
endfunction()
