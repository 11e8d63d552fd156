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

# The main thread runs the unattended mode (collection and submission) and gets the stack of
# the window's run thread, RUN_STACK_SIZE of pipeline/run_stack.h, instead of MSVC's 1 MB.
file(STRINGS ${CMAKE_SOURCE_DIR}/pipeline/run_stack.h _run_stack REGEX "RUN_STACK_SIZE = [0-9]+;")
string(REGEX MATCH "[0-9]+" _run_stack_bytes "${_run_stack}")
if(NOT _run_stack_bytes)
  message(FATAL_ERROR "RUN_STACK_SIZE not found in pipeline/run_stack.h")
endif()

# Qt is told the DPI mode that the manifest declares (system aware), so that it does not try
# to make the process per-monitor aware, which fails and is logged on every start.
foreach(_exe inventory-client inventory-client-cli)
  add_custom_command(TARGET ${_exe} POST_BUILD
    COMMAND ${CMAKE_COMMAND} -E copy_if_different ${CMAKE_CURRENT_LIST_DIR}/qt.conf
            $<TARGET_FILE_DIR:${_exe}>/qt.conf)
endforeach()

if(MSVC)
  target_link_options(inventory-client PRIVATE /STACK:${_run_stack_bytes})
  target_link_options(inventory-client-cli PRIVATE /STACK:${_run_stack_bytes})
  # main() is the entry point of the windowed program too; it reads its arguments from
  # the wide command line, not from the argv that the C runtime hands it.
  target_link_options(inventory-client PRIVATE /ENTRY:mainCRTStartup)
  # The manifest states the execution level; the linker must not add a second one.
  target_link_options(inventory-client PRIVATE /MANIFESTUAC:NO)
  target_link_options(inventory-client-cli PRIVATE /MANIFESTUAC:NO)
endif()
