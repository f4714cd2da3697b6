// The Pelvane library: WAV files converted to another sample rate, and a
// streaming converter over the caller's buffers. C++20, standard library
// only. Link with `pkg-config --cflags --libs pelvane` or CMake's
// find_package(Pelvane) and the target Pelvane::pelvane.
#pragma once

#include "pelvane/FileConversion.h"
#include "pelvane/Formats.h"
#include "pelvane/StreamConverter.h"
