// The Satin stage's process-wide tables, built when the library loads, in this order: the
// normaliser tables are computed with the paired logarithm and exponential.
#include "engine/bloom/DoublePair.h"
#include "engine/bloom/SatinNormaliserTable.h"

const DoublePairMath::Tables DoublePairMath::tables;
const SatinNormaliserTables satinNormaliserTables;
