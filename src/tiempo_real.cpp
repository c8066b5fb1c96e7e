#include "tiempo_real.h"
