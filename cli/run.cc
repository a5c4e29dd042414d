// Placeholder: the answers file and the install run are being written.
#include "harness.h"

int
harness_run (const char *answers, const char *target, GPtrArray *disks)
{
  fail ("answers", "no --answers file given");
}
