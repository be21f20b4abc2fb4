# Included before project(): refuses a source or build folder whose path holds
# a character that CMake or Ninja cannot build in, with one sentence that names
# the path and the character. Without it such a build failed deep in CMake's
# compiler checks or in Ninja with a message that named neither ('"' breaks
# the compiler checks, ";" splits the path into a list, "#", "<" and ">" are
# refused in a custom command's output, "|" and a line break break
# build.ninja). A backslash never gets here: CMake reads it as a folder
# separator and finds no source folder, so the scripts check the path before
# they call CMake (zn_unbuildable_path in scripts/lib/common.sh, which says the
# same sentence).

# zn_refuse_unbuildable_path(path): stops the configuration when `path` holds
# such a character.
function(zn_refuse_unbuildable_path path)
  set(_shown "")
  if(path MATCHES "\n")
    set(_shown "a line break")
  elseif(path MATCHES "\"")
    set(_shown "'\"'")
  elseif(path MATCHES ";")
    set(_shown "';'")
  elseif(path MATCHES "([#<>|])")
    set(_shown "'${CMAKE_MATCH_1}'")
  endif()
  if(_shown)
    # The leading space keeps CMake from re-wrapping the sentence.
    message(FATAL_ERROR " Corvane cannot be built in ${path}: its path holds ${_shown}, which CMake and Ninja "
                        "cannot handle in a build; clone the tree into a folder whose path has none of "
                        "\" ; \\ # < > | and no line break.")
  endif()
endfunction()

zn_refuse_unbuildable_path("${CMAKE_SOURCE_DIR}")
zn_refuse_unbuildable_path("${CMAKE_BINARY_DIR}")
