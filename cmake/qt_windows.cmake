# Qt 6 for the windows build.
#
# The UI is built when a shared Qt 6 for Windows is found:
#  1. one given with CMAKE_PREFIX_PATH (Qt's own Windows kit, or any Qt built
#     for mingw-w64), else
#  2. the project's archive of Qt 6.4.2 for mingw-w64, checked against its
#     sha256 and unpacked into the build folder. It is looked for at
#     ORVO_QT_ARCHIVE (cache or environment variable), else in
#     ../shared/qt6-mingw/ beside the checkout (or beside the main checkout of
#     a worktree, or beside the checkout a scratch clone was made from).
# Qt's host tools (moc, rcc, qmlcachegen, qmltyperegistrar, qmlimportscanner)
# come from the host's Qt of the same version (QT_HOST_PATH, /usr by default).
# Without a Qt the console and the Qt-free parts build as before; a
# find_package(Qt6 ...) then finds nothing, since the toolchain takes packages
# from its find root only.
#
# Sets ORVO_QT_PREFIX (the Qt install prefix, empty without one).

option(ORVO_WINDOWS_QT "Build the Windows UI when a Qt 6 for Windows is found" ON)
set(ORVO_QT_ARCHIVE "" CACHE FILEPATH
    "Archive of Qt for mingw-w64 to unpack (empty: the environment variable ORVO_QT_ARCHIVE, then ../shared/qt6-mingw/)")
set(ORVO_QT_ARCHIVE_SHA256 "cefb07e317f1518fa02378bf740a1d2e9ed98268913c00e1744348c0370cded5"
    CACHE STRING "sha256 the Qt archive must have")
set(ORVO_QT_PREFIX "")

set(_orvo_qt_archive_name qt6-mingw-6.4.2.tar.xz)

# The archive's candidates, in order.
function(_orvo_qt_archive_candidates out)
  if(ORVO_QT_ARCHIVE)
    set(${out} "${ORVO_QT_ARCHIVE}" PARENT_SCOPE)
    return()
  elseif(NOT "$ENV{ORVO_QT_ARCHIVE}" STREQUAL "")
    set(${out} "$ENV{ORVO_QT_ARCHIVE}" PARENT_SCOPE)
    return()
  endif()
  # Beside this checkout; beside the main checkout when this is one of its
  # worktrees; and the same for the checkout this one was cloned from (a
  # scratch clone in a temporary folder).
  set(checkouts "${PROJECT_SOURCE_DIR}")
  find_program(ORVO_GIT git)
  if(ORVO_GIT)
    execute_process(COMMAND ${ORVO_GIT} -C ${PROJECT_SOURCE_DIR} config --get remote.origin.url
                    OUTPUT_VARIABLE origin OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
    if(origin AND IS_DIRECTORY "${origin}")
      list(APPEND checkouts "${origin}")
    endif()
  endif()
  set(candidates "")
  foreach(checkout IN LISTS checkouts)
    list(APPEND candidates "${checkout}/../shared/qt6-mingw/${_orvo_qt_archive_name}")
    if(ORVO_GIT)
      execute_process(COMMAND ${ORVO_GIT} -C ${checkout} rev-parse --path-format=absolute --git-common-dir
                      OUTPUT_VARIABLE common OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
      if(common MATCHES "/\\.git$")
        get_filename_component(main_checkout "${common}" DIRECTORY)
        list(APPEND candidates "${main_checkout}/../shared/qt6-mingw/${_orvo_qt_archive_name}")
      endif()
    endif()
  endforeach()
  list(REMOVE_DUPLICATES candidates)
  set(${out} "${candidates}" PARENT_SCOPE)
endfunction()

# Unpacks the archive into the build folder once per archive content.
function(_orvo_qt_unpack archive out_prefix)
  file(SHA256 "${archive}" sha)
  if(NOT sha STREQUAL ORVO_QT_ARCHIVE_SHA256)
    message(FATAL_ERROR "Qt for Windows: ${archive} has sha256 ${sha}, not the expected "
            "${ORVO_QT_ARCHIVE_SHA256}. Replace the archive, or give the sha256 of another one "
            "with -DORVO_QT_ARCHIVE_SHA256=...")
  endif()
  set_property(DIRECTORY "${PROJECT_SOURCE_DIR}" APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS "${archive}")
  set(prefix "${CMAKE_BINARY_DIR}/qt6-mingw")
  set(stamp "${CMAKE_BINARY_DIR}/qt6-mingw.sha256")
  set(unpacked "")
  if(EXISTS "${stamp}")
    file(READ "${stamp}" unpacked)
  endif()
  if(NOT unpacked STREQUAL sha OR NOT EXISTS "${prefix}/lib/cmake/Qt6/Qt6Config.cmake")
    message(STATUS "Qt for Windows: unpacking ${archive}")
    set(scratch "${CMAKE_BINARY_DIR}/qt6-mingw.unpacking")
    file(REMOVE_RECURSE "${prefix}" "${scratch}" "${stamp}")
    file(ARCHIVE_EXTRACT INPUT "${archive}" DESTINATION "${scratch}")
    if(NOT EXISTS "${scratch}/qt6-mingw/lib/cmake/Qt6/Qt6Config.cmake")
      file(REMOVE_RECURSE "${scratch}")
      message(FATAL_ERROR "Qt for Windows: ${archive} holds no qt6-mingw/lib/cmake/Qt6")
    endif()
    file(RENAME "${scratch}/qt6-mingw" "${prefix}")
    file(REMOVE_RECURSE "${scratch}")
    file(WRITE "${stamp}" "${sha}")
  endif()
  set(${out_prefix} "${prefix}" PARENT_SCOPE)
endfunction()

# Lets find_package see a Qt install prefix despite the toolchain's find root.
macro(_orvo_qt_add_prefix prefix)
  list(PREPEND CMAKE_FIND_ROOT_PATH "${prefix}")
  list(PREPEND CMAKE_PREFIX_PATH "${prefix}/lib/cmake")
endmacro()

if(ORVO_WINDOWS AND ORVO_WINDOWS_QT)
  if(CMAKE_CROSSCOMPILING AND NOT DEFINED QT_HOST_PATH)
    set(QT_HOST_PATH /usr CACHE PATH "Prefix of the host's Qt, whose tools the cross build runs")
  endif()
  if(CMAKE_CROSSCOMPILING AND NOT DEFINED QT_HOST_PATH_CMAKE_DIR)
    file(GLOB _orvo_host_cmake_dirs "${QT_HOST_PATH}/lib/*-linux-gnu/cmake/Qt6CoreTools")
    list(GET _orvo_host_cmake_dirs 0 _orvo_host_cmake_dir)
    if(_orvo_host_cmake_dir)
      get_filename_component(_orvo_host_cmake_dir "${_orvo_host_cmake_dir}" DIRECTORY)
    else()
      set(_orvo_host_cmake_dir "${QT_HOST_PATH}/lib/cmake")
    endif()
    set(QT_HOST_PATH_CMAKE_DIR "${_orvo_host_cmake_dir}" CACHE PATH "CMake folder of the host's Qt")
  endif()

  set(_orvo_qt_source "")
  # 1. A Qt given by the user.
  if(CMAKE_PREFIX_PATH)
    foreach(p IN LISTS CMAKE_PREFIX_PATH)
      if(EXISTS "${p}/lib/cmake/Qt6/Qt6Config.cmake")
        _orvo_qt_add_prefix("${p}")
      elseif(p MATCHES "/lib/cmake/?$" AND EXISTS "${p}/Qt6/Qt6Config.cmake")
        string(REGEX REPLACE "/lib/cmake/?$" "" root "${p}")
        list(PREPEND CMAKE_FIND_ROOT_PATH "${root}")
      endif()
    endforeach()
    find_package(Qt6 6.4 CONFIG QUIET COMPONENTS Core)
    if(Qt6Core_FOUND)
      set(_orvo_qt_source "CMAKE_PREFIX_PATH")
    endif()
  endif()

  # 2. The project's archive.
  if(NOT _orvo_qt_source)
    _orvo_qt_archive_candidates(_orvo_candidates)
    set(_orvo_archive "")
    foreach(c IN LISTS _orvo_candidates)
      if(EXISTS "${c}")
        get_filename_component(_orvo_archive "${c}" REALPATH)
        break()
      endif()
    endforeach()
    if(_orvo_archive)
      _orvo_qt_unpack("${_orvo_archive}" _orvo_prefix)
      _orvo_qt_add_prefix("${_orvo_prefix}")
      find_package(Qt6 6.4 CONFIG QUIET COMPONENTS Core)
      if(Qt6Core_FOUND)
        set(_orvo_qt_source "${_orvo_archive}")
      else()
        message(WARNING "Qt for Windows: the Qt unpacked from ${_orvo_archive} was not usable; "
                "are the host's Qt tools installed (qt6-base-dev-tools, qt6-declarative-dev-tools)? "
                "QT_HOST_PATH=${QT_HOST_PATH}, QT_HOST_PATH_CMAKE_DIR=${QT_HOST_PATH_CMAKE_DIR}")
      endif()
    elseif(ORVO_QT_ARCHIVE OR NOT "$ENV{ORVO_QT_ARCHIVE}" STREQUAL "")
      message(FATAL_ERROR "Qt for Windows: the archive given with ORVO_QT_ARCHIVE does not exist: ${_orvo_candidates}")
    else()
      list(JOIN _orvo_candidates ", " _orvo_looked)
      message(STATUS "Qt for Windows: no archive (looked at ${_orvo_looked})")
    endif()
  endif()

  # Only a shared Qt for Windows will do: Qt stays dynamically linked.
  if(_orvo_qt_source AND NOT EXISTS "${QT6_INSTALL_PREFIX}/${QT6_INSTALL_BINS}/Qt6Core.dll")
    message(WARNING "Qt for Windows: the Qt at ${QT6_INSTALL_PREFIX} has no ${QT6_INSTALL_BINS}/Qt6Core.dll "
            "(not a shared Qt for Windows); building without the UI")
    set(_orvo_qt_source "")
  endif()

  if(_orvo_qt_source)
    set(ORVO_QT_PREFIX "${QT6_INSTALL_PREFIX}")
    message(STATUS "Qt for Windows: Qt ${Qt6Core_VERSION} at ${ORVO_QT_PREFIX} (from ${_orvo_qt_source}); "
            "host tools from ${QT_HOST_PATH}")
  endif()
endif()

if(ORVO_WINDOWS AND NOT ORVO_WINDOWS_QT)
  message(STATUS "Qt for Windows: not looked for (ORVO_WINDOWS_QT is OFF); building the console and the Qt-free parts only")
elseif(ORVO_WINDOWS AND NOT ORVO_QT_PREFIX)
  message(STATUS "Qt for Windows: none found; building the console and the Qt-free parts only. "
          "Give a Qt 6 for Windows with -DCMAKE_PREFIX_PATH=<qt prefix>, or the archive with "
          "-DORVO_QT_ARCHIVE=<path>/qt6-mingw-6.4.2.tar.xz (or the environment variable ORVO_QT_ARCHIVE).")
endif()
