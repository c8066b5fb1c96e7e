#include "ui/controles.h"
