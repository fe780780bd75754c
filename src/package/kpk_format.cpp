#include "package/kpk_format.h"
