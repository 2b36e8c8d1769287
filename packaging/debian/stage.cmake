# Run by CPack on its staged copy of the install, before the package is made from it.
set(service_menus_dir
  "${CPACK_TEMPORARY_DIRECTORY}${CPACK_PACKAGING_INSTALL_PREFIX}/${CPACK_LUMETRA_SERVICE_MENUS_DIR}")
file(GLOB service_menus "${service_menus_dir}/*.desktop")
if(NOT service_menus)
  message(FATAL_ERROR "No service menu staged in ${service_menus_dir}")
endif()
file(CHMOD ${service_menus} PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)

# Stripped as Debian strips: without the compiler's notes either.
file(GLOB programs "${CPACK_TEMPORARY_DIRECTORY}${CPACK_PACKAGING_INSTALL_PREFIX}/bin/*")
foreach(program IN LISTS programs)
  execute_process(COMMAND "${CPACK_LUMETRA_STRIP}" --remove-section=.comment --remove-section=.note
    --strip-unneeded "${program}" COMMAND_ERROR_IS_FATAL ANY)
endforeach()
