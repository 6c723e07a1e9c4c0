// Operating-system layer: everything the programs need from the host.
// This header gathers the layer's modules (temporary files, running
// programs, host queries, byte-order I/O, output and input files, paths and
// strings, sort).
#pragma once

#include "osdep_temp.h"
#include "osdep_exec.h"
#include "osdep_host.h"
#include "osdep_io.h"
#include "osdep_out.h"
#include "osdep_path.h"
#include "osdep_sort.h"
