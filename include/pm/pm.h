/* The whole platform interface that programs include. */
#ifndef PM_PM_H
#define PM_PM_H

#include "pm/os2def.h"
#include "pm/pmwin.h"
#include "pm/pmstdctl.h"
#include "pm/pmdrag.h"
#include "pm/bsedos.h"
#include "pm/pmres.h"
#include "pm/pmtest.h"

#endif /* PM_PM_H */
