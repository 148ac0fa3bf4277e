// The annotated mutex lives in base, below the log that uses it; platform's
// callers keep their include line.
#pragma once

#include "corvane/base/mutex.hpp"
