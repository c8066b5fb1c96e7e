#include "state/llavero.h"
