# Part of the install script (see Install.cmake): installs the default data
# into VARTOK_DATA_DESTINATION: every file under data/ in the source tree but
# what a developer's play wrote there (the save slots data/save1.brg ..
# data/save4.brg, the campaign progress data/progress.txt and a damaged one
# moved aside) and temporary files (a ".tmp" in the name, as the safe writer
# makes them).
# The list is made when installing, from the files themselves, so it is never
# stale and needs no version control.

file(GLOB_RECURSE vartok_data_files LIST_DIRECTORIES false RELATIVE "${VARTOK_SOURCE_DIR}"
  "${VARTOK_SOURCE_DIR}/data/*")
list(FILTER vartok_data_files EXCLUDE REGEX "^data/save[1-4]\\.brg$")
list(FILTER vartok_data_files EXCLUDE REGEX "^data/progress\\.txt(\\.damaged.*)?$")
list(FILTER vartok_data_files EXCLUDE REGEX "\\.tmp")
list(SORT vartok_data_files)

if(NOT vartok_data_files)
  message(FATAL_ERROR "No data files found under ${VARTOK_SOURCE_DIR}/data")
endif()
foreach(vartok_file IN LISTS vartok_data_files)
  get_filename_component(vartok_subdir "${vartok_file}" DIRECTORY)
  string(REGEX REPLACE "^data" "${VARTOK_DATA_DESTINATION}" vartok_destination "${vartok_subdir}")
  file(INSTALL "${VARTOK_SOURCE_DIR}/${vartok_file}"
    DESTINATION "${vartok_destination}"
    FILE_PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)
endforeach()
