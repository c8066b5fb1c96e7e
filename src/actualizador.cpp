#include "actualizador.h"
