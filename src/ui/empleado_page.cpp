#include "ui/empleado_page.h"
