// The HF level tables: records and frame geometry, the fixed generator and
// the per-level frame maps of both table sets.
#pragma once

#include "corvane/modem_dsp/level_generator.hpp"
#include "corvane/modem_dsp/level_geometry.hpp"
#include "corvane/modem_dsp/level_tables.hpp"
