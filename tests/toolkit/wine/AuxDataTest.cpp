#include "winelib/WineCheck.h"
