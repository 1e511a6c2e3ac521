#pragma once

// The reports' one public header: what other areas open of them. The till's drawer summary shows
// the Z report of the session it closed.

#include "ui/reports/z_report.h"
