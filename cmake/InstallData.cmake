# Part of the install script (see Install.cmake): installs the default data
# into VARTOK_DATA_DESTINATION. In a git checkout these are the files under
# data/ that git tracks or would track (tracked, or new and not ignored); in a
# source tree without git, every file under data/ but the ignored ones. The
# save slots are left out in both cases.

set(vartok_data_files "")
if(VARTOK_GIT AND EXISTS "${VARTOK_SOURCE_DIR}/.git")
  execute_process(
    COMMAND "${VARTOK_GIT}" -c core.quotePath=false -C "${VARTOK_SOURCE_DIR}"
            ls-files --cached --others --exclude-standard -- data
    OUTPUT_VARIABLE vartok_listing
    RESULT_VARIABLE vartok_git_result
    ERROR_VARIABLE vartok_git_error)
  if(NOT vartok_git_result EQUAL 0)
    message(FATAL_ERROR "Cannot list the data files with git: ${vartok_git_error}")
  endif()
  string(REGEX REPLACE "\n$" "" vartok_listing "${vartok_listing}")
  if(vartok_listing MATCHES "[;\"\\\\]")
    message(FATAL_ERROR "A file name under data/ holds a character the install cannot handle:\n${vartok_listing}")
  endif()
  if(NOT vartok_listing STREQUAL "")
    string(REPLACE "\n" ";" vartok_data_files "${vartok_listing}")
  endif()
else()
  file(GLOB_RECURSE vartok_data_files RELATIVE "${VARTOK_SOURCE_DIR}"
    "${VARTOK_SOURCE_DIR}/data/*")
  list(FILTER vartok_data_files EXCLUDE REGEX "\\.tmp$")
endif()
list(FILTER vartok_data_files EXCLUDE REGEX "^data/save[1-4]\\.brg$")
list(SORT vartok_data_files)

if(NOT vartok_data_files)
  message(FATAL_ERROR "No data files found under ${VARTOK_SOURCE_DIR}/data")
endif()
foreach(vartok_file IN LISTS vartok_data_files)
  # A file git still lists but that was deleted from the working tree.
  if(NOT EXISTS "${VARTOK_SOURCE_DIR}/${vartok_file}")
    continue()
  endif()
  get_filename_component(vartok_subdir "${vartok_file}" DIRECTORY)
  string(REGEX REPLACE "^data" "${VARTOK_DATA_DESTINATION}" vartok_destination "${vartok_subdir}")
  file(INSTALL "${VARTOK_SOURCE_DIR}/${vartok_file}"
    DESTINATION "${vartok_destination}"
    FILE_PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)
endforeach()
