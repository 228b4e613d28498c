# Makes the tests' own installation, <build>/tests/runtime: bin and lib are
# links to the build tree's, and share/vortaq links every entry of the build
# tree's share directory but extension/, which holds links to the shipped
# extensions' files and the fixture extensions of the tests.  A program run
# from its bin finds that share directory by the relocation rule (the path of
# the program is not resolved), so the servers of the tests see the fixtures
# while the build tree itself (the installation a user runs) does not.
#
#   cmake -DBUILD=<build dir> -DFIXTURES=<fixture dir> -P make_test_runtime.cmake
cmake_minimum_required(VERSION 3.25)
set(runtime ${BUILD}/tests/runtime)
set(share ${BUILD}/share/vortaq)
file(MAKE_DIRECTORY ${runtime}/share/vortaq/extension)

function(link_to target link)
  if(IS_SYMLINK ${link})
    file(READ_SYMLINK ${link} current)
    if(current STREQUAL target)
      return()
    endif()
  endif()
  file(REMOVE ${link})
  file(CREATE_LINK ${target} ${link} SYMBOLIC)
endfunction()

link_to(${BUILD}/bin ${runtime}/bin)
link_to(${BUILD}/lib ${runtime}/lib)
file(GLOB entries RELATIVE ${share} ${share}/*)
foreach(entry ${entries})
  if(NOT entry STREQUAL "extension")
    link_to(${share}/${entry} ${runtime}/share/vortaq/${entry})
  endif()
endforeach()
file(GLOB shipped RELATIVE ${share}/extension ${share}/extension/*)
file(GLOB fixtures RELATIVE ${FIXTURES} ${FIXTURES}/*.control ${FIXTURES}/*.sql)
# Links whose file went away (an extension no longer shipped) go too.
file(GLOB present RELATIVE ${runtime}/share/vortaq/extension ${runtime}/share/vortaq/extension/*)
foreach(name ${present})
  if(NOT name IN_LIST shipped AND NOT name IN_LIST fixtures)
    file(REMOVE ${runtime}/share/vortaq/extension/${name})
  endif()
endforeach()
foreach(name ${shipped})
  link_to(${share}/extension/${name} ${runtime}/share/vortaq/extension/${name})
endforeach()
# The fixtures are copied, not linked: the servers' account may not read the
# source tree.
foreach(name ${fixtures})
  if(IS_SYMLINK ${runtime}/share/vortaq/extension/${name})
    file(REMOVE ${runtime}/share/vortaq/extension/${name})
  endif()
  file(COPY_FILE ${FIXTURES}/${name} ${runtime}/share/vortaq/extension/${name} ONLY_IF_DIFFERENT)
endforeach()
