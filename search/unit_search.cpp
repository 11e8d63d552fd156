// Unit search (being built).
#include "search/unit_search.h"
