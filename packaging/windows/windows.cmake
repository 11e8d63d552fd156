# The Windows executables: a windowed program for operators and a console twin for scripts,
# both from main/main.cpp and both with the application manifest. Included by the top-level
# main/CMakeLists.txt after the program is defined.
set(_inventory_manifest ${CMAKE_CURRENT_LIST_DIR}/inventory-client.manifest)

# Started from a shortcut or Explorer: no console window appears beside the window. Its
# standard streams exist only when redirected; a failure that ends it is shown in a
# message box instead (platform/win32 write_stderr).
set_target_properties(inventory-client PROPERTIES WIN32_EXECUTABLE ON)
target_sources(inventory-client PRIVATE ${_inventory_manifest})

# The same program for the console subsystem: a prompt or script waits for it, sees its
# output and gets its exit status, as --cli-submit needs.
add_executable(inventory-client-cli ${CMAKE_SOURCE_DIR}/main/main.cpp ${_inventory_manifest})
target_link_libraries(inventory-client-cli PRIVATE inventory_ui inventory_app)

if(MSVC)
  # main() is the entry point of the windowed program too; it reads its arguments from
  # the wide command line, not from the argv that the C runtime hands it.
  target_link_options(inventory-client PRIVATE /ENTRY:mainCRTStartup)
  # The manifest states the execution level; the linker must not add a second one.
  target_link_options(inventory-client PRIVATE /MANIFESTUAC:NO)
  target_link_options(inventory-client-cli PRIVATE /MANIFESTUAC:NO)
endif()
