// Data for the run-control probe: none is read; the module exists so that
// the generator always has at least one.
#include "sampledata.h"

SAMPLEDATA_MODULE("probe") { return sampledata::write_text(dir + "/README.txt", "probe data\n"); }
