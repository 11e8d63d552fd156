// <unicode/utf16.h> for a build against the Windows SDK, whose icu.h holds the whole ICU C API.
#pragma once
#include <icu.h>
