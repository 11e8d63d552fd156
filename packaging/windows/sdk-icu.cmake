# ICU from the Windows SDK instead of a separately built ICU. Windows 10 1903 and later ship
# the ICU C API in the system's icu.dll; the SDK (10.0.18362 or later) has its import library
# icu.lib and its single header icu.h. The folder sdk-icu/ maps the ICU4C header names that
# the code includes onto icu.h. Included by the top-level CMakeLists.txt when
# INVENTORY_WINDOWS_SDK_ICU is set; defines the targets ICU::uc and ICU::i18n.
include(CheckIncludeFileCXX)
check_include_file_cxx(icu.h INVENTORY_HAVE_SDK_ICU_H)
if(NOT INVENTORY_HAVE_SDK_ICU_H)
  message(FATAL_ERROR
    "icu.h was not found: install the Windows 10 SDK 10.0.18362 or later and configure from "
    "a Visual Studio developer prompt")
endif()
foreach(_component uc i18n)
  add_library(ICU::${_component} INTERFACE IMPORTED)
  target_include_directories(ICU::${_component} INTERFACE ${CMAKE_CURRENT_LIST_DIR}/sdk-icu)
  target_link_libraries(ICU::${_component} INTERFACE icu)
endforeach()
