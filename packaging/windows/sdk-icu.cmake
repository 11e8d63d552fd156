# ICU from the Windows SDK instead of a separately built ICU. Windows 10 1903 and later ship
# the ICU C API in the system's icu.dll; the SDK (10.0.18362 or later) has its import library
# icu.lib and its single header icu.h. The folder sdk-icu/ maps the ICU4C header names that
# the code includes onto icu.h. Included by the top-level CMakeLists.txt when
# INVENTORY_WINDOWS_SDK_ICU is set; defines the targets ICU::uc and ICU::i18n.
include(CheckCXXSourceCompiles)
include(CMakePushCheckState)

# Windows 10 1903 (19H1): icu.h then declares only what 1903's icu.dll exports, so that no
# newer ICU function can be called by accident.
set(_inventory_icu_definitions _WIN32_WINNT=0x0A00 NTDDI_VERSION=0x0A000007)

# SDKs 10.0.16299 to 10.0.17763 have icu.h but no icu.lib (their header names icucuc.lib and
# icuin.lib instead): compiling and linking the calls the unit search makes finds that now
# rather than at the end of the build.
cmake_push_check_state(RESET)
list(TRANSFORM _inventory_icu_definitions PREPEND "-D" OUTPUT_VARIABLE CMAKE_REQUIRED_DEFINITIONS)
set(CMAKE_REQUIRED_LIBRARIES icu)
check_cxx_source_compiles([[
#include <icu.h>
int main() {
    UErrorCode status = U_ZERO_ERROR;
    const UNormalizer2* nfd = unorm2_getNFDInstance(&status);
    UChar out[4];
    const UChar in[] = {0x00E1, 0};
    unorm2_normalize(nfd, in, 1, out, 4, &status);
    return u_charType(out[1]) == U_NON_SPACING_MARK && !U_FAILURE(status) ? 0 : 1;
}
]] INVENTORY_HAVE_SDK_ICU)
cmake_pop_check_state()
if(NOT INVENTORY_HAVE_SDK_ICU)
  message(FATAL_ERROR
    "ICU of the Windows SDK (icu.h and icu.lib) cannot be compiled and linked against: install "
    "the Windows 10 SDK 10.0.18362 or later and configure from a Visual Studio developer "
    "prompt (CMakeFiles/CMakeConfigureLog.yaml shows the failed attempt)")
endif()
foreach(_component uc i18n)
  add_library(ICU::${_component} INTERFACE IMPORTED)
  target_include_directories(ICU::${_component} INTERFACE ${CMAKE_CURRENT_LIST_DIR}/sdk-icu)
  target_compile_definitions(ICU::${_component} INTERFACE ${_inventory_icu_definitions})
  target_link_libraries(ICU::${_component} INTERFACE icu)
endforeach()
