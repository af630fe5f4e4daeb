// The Qt test binaries' precompiled header: the Qt targets' headers and the test headers.
#pragma once

#include "tavik_qt_pch.h"
#include "tavik_test_pch.h"
