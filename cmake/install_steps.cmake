# What `cmake --install` (and cpack, which runs the same install) does
# beyond copying files, included by the install script:
#   dorvex_install_begin(PREFIX DIRECTORY...)
#   dorvex_configure_installed(SOURCE OUTPUT BINDIR)
#   dorvex_install_end(RECORD)
# The record lists what this install put in place, and the directories it
# made, for the uninstall target (cmake/uninstall.cmake). It is kept apart
# from install_manifest.txt, which the next cpack in the same build
# directory rewrites with the package's paths, and cpack's own installs
# (into its staging directory under _CPack_Packages) leave it alone.

function(dorvex_packaging result)
  set(destdir "$ENV{DESTDIR}")
  string(FIND "${destdir}" "/_CPack_Packages/" at)
  if(at EQUAL -1)
    set(${result} FALSE PARENT_SCOPE)
  else()
    set(${result} TRUE PARENT_SCOPE)
  endif()
endfunction()

# Notes, before anything is copied, which of the directories the files go
# to (and the directories above them) are not there yet; warns when the
# Debian package is installed too.
function(dorvex_install_begin prefix)
  dorvex_packaging(packaging)
  if(packaging)
    return()
  endif()
  set(made)
  foreach(directory ${ARGN})
    set(path "${prefix}/${directory}")
    while(NOT path STREQUAL "/" AND NOT path STREQUAL "")
      if(NOT EXISTS "$ENV{DESTDIR}${path}")
        list(APPEND made "${path}")
      endif()
      get_filename_component(path "${path}" DIRECTORY)
    endwhile()
  endforeach()
  list(REMOVE_DUPLICATES made)
  set_property(GLOBAL PROPERTY DORVEX_MADE_DIRECTORIES "${made}")
  if("$ENV{DESTDIR}" STREQUAL "" AND NOT prefix STREQUAL "/usr")
    execute_process(COMMAND dpkg-query -W -f=\${Status} dorvex
      OUTPUT_VARIABLE status ERROR_QUIET RESULT_VARIABLE failed)
    if(NOT failed AND status MATCHES "install ok installed")
      message(NOTICE "warning: the dorvex package is installed too, in /usr/bin (dpkg -r dorvex)")
    endif()
  endif()
endfunction()

# Writes SOURCE as OUTPUT with @DORVEX_BINDIR@ replaced by BINDIR, the
# directory this install puts the programs in (a man page holds the board's
# @X codes, which configure_file would take for variables).
function(dorvex_configure_installed source output bindir)
  file(READ "${source}" text)
  string(REPLACE "@DORVEX_BINDIR@" "${bindir}" text "${text}")
  file(WRITE "${output}" "${text}")
endfunction()

# Writes the record: every file this install put in place and every
# directory it made, each on a line "DESTDIR<tab>file<tab>PATH" (PATH as the
# install names it, without DESTDIR), added to what earlier installs from
# this build directory recorded.
function(dorvex_install_end record)
  dorvex_packaging(packaging)
  if(packaging)
    return()
  endif()
  set(destdir "$ENV{DESTDIR}")
  string(LENGTH "${destdir}" destdirLength)
  set(lines)
  foreach(file ${CMAKE_INSTALL_MANIFEST_FILES})
    string(FIND "${file}" "${destdir}" at)
    if(destdirLength GREATER 0 AND at EQUAL 0)
      string(SUBSTRING "${file}" ${destdirLength} -1 file)
    endif()
    list(APPEND lines "${destdir}\tfile\t${file}")
  endforeach()
  get_property(made GLOBAL PROPERTY DORVEX_MADE_DIRECTORIES)
  foreach(directory ${made})
    list(APPEND lines "${destdir}\tdirectory\t${directory}")
  endforeach()
  if(EXISTS "${record}")
    file(STRINGS "${record}" earlier)
    list(APPEND lines ${earlier})
  endif()
  list(REMOVE_DUPLICATES lines)
  list(SORT lines)
  list(JOIN lines "\n" text)
  file(WRITE "${record}" "${text}\n")
endfunction()
