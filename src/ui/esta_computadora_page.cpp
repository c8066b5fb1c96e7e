#include "ui/esta_computadora_page.h"
