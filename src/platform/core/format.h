#pragma once

// Text conversions of numbers and date-times under the regional settings, for code that needs both.
#include "datetimeformat.h"
#include "formatsettings.h"
#include "numberformat.h"
