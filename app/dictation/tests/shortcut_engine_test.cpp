#include "app/dictation/shortcut_engine.h"
