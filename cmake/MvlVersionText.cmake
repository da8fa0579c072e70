# The version and build texts come from the source revision and are read at build time, so that an
# incremental build after a new commit does not carry the previous revision.
#
# Included: mvl_version_text(TARGET RELEASE) gives TARGET the generated header mvl_version_text.h
# (MVL_VERSION_TEXT, MVL_BUILD_TEXT), refreshed by a step that runs on every build.
# Run as a script (cmake -P): writes OUTPUT for the tree at SOURCE_DIR, touching it only when the
# texts changed, so that nothing recompiles when the revision is the same.

if(CMAKE_SCRIPT_MODE_FILE)
  execute_process(COMMAND git rev-parse --abbrev-ref HEAD WORKING_DIRECTORY ${SOURCE_DIR}
    OUTPUT_VARIABLE branch OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
  execute_process(COMMAND git log -1 "--format=%h %ci" WORKING_DIRECTORY ${SOURCE_DIR}
    OUTPUT_VARIABLE build OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
  if(NOT build)
    set(build unknown)
  endif()
  set(text "// Generated on every build from the source revision; do not edit.\n#pragma once\n")
  string(APPEND text "#define MVL_VERSION_TEXT \"${RELEASE}${branch}\"\n#define MVL_BUILD_TEXT \"${build}\"\n")
  set(old "")
  if(EXISTS ${OUTPUT})
    file(READ ${OUTPUT} old)
  endif()
  if(NOT old STREQUAL text)
    file(WRITE ${OUTPUT} "${text}")
  endif()
  return()
endif()

set(MVL_VERSION_TEXT_SCRIPT ${CMAKE_CURRENT_LIST_FILE})

function(mvl_version_text target release)
  set(dir ${CMAKE_CURRENT_BINARY_DIR}/${target}_version)
  set(header ${dir}/mvl_version_text.h)
  # BYPRODUCTS lets Ninja see that the header did not change (restat), so dependents stay built.
  add_custom_target(${target}_version_text
    COMMAND ${CMAKE_COMMAND} -DSOURCE_DIR=${PROJECT_SOURCE_DIR} -DOUTPUT=${header}
            -DRELEASE=${release} -P ${MVL_VERSION_TEXT_SCRIPT}
    BYPRODUCTS ${header}
    COMMENT "Reading the source revision"
    VERBATIM)
  add_dependencies(${target} ${target}_version_text)
  target_include_directories(${target} PRIVATE ${dir})
endfunction()
