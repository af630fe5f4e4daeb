// os/observe is header-only; this unit gives the library target a source.
#include "os/observe/published.h"
